// The real program binary, run the way an installation or CI runs it: exit statuses, standard error and the files
// of the data directory.

#include "base/ini.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ql::test {
namespace {

const std::string kBinary = std::string(QL_BIN_DIR) + "/quenlark";

// status stays -1 when the child did not end through exit, for example when a signal ended it.
struct Result {
    int status = -1;
    std::string err;
    std::string out;
};

// Runs the binary with an argument vector (no shell), standard output and error into files.
Result runBinary(const TempDir& tmp, const std::vector<std::string>& args) {
    auto outPath = tmp.path() / "stdout.txt";
    auto errPath = tmp.path() / "stderr.txt";
    // The child redirects its output to files, then replaces itself with the binary. _exit(127) on
    // failure skips the test runner's exit handlers inside the forked copy and shows up as status
    // 127.
    pid_t pid = ::fork();
    if (pid == 0) {
        FILE* out = std::freopen(outPath.c_str(), "w", stdout);
        FILE* err = std::freopen(errPath.c_str(), "w", stderr);
        if (!out || !err)
            ::_exit(127);
        std::vector<char*> argv;
        // argv[0] is the binary path, followed by the arguments one word each, with no shell
        // involved.
        argv.push_back(const_cast<char*>(kBinary.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        ::execv(kBinary.c_str(), argv.data());
        ::_exit(127);
    }
    Result r;
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    // The files are read only after waitpid, when the child has finished writing them.
    r.err = tmp.read("stderr.txt");
    r.out = tmp.read("stdout.txt");
    return r;
}

TEST(Cli, EmptyDataDirectoryStartsAndShutsDownWithStatus0) {
    TempDir tmp;
    // The space in the directory name checks that the path reaches the program as one argument.
    auto data = tmp.path() / "quenlark data";
    Result r = runBinary(tmp, {"--headless", "--once", "--data-dir", data.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(IniFile(data / "Quenlark.ini").read("geraet", "count"), "89");
    // The shutdown writes kill1.job with a CRLF line ending.
    EXPECT_EQ(tmp.read("quenlark data/kill1.job"), "wm_quit\r\n");
    EXPECT_TRUE(tmp.exists("quenlark data/results.log"));
    EXPECT_TRUE(tmp.exists("quenlark data/export/ldt"));
    // Missing setup information only produces a message on standard error; the status is still 0.
    EXPECT_NE(r.err.find("quenlark: Im Setup fehlen noch Angaben (hellblaue Felder).\n"), std::string::npos) << r.err;
}

TEST(Cli, PausedProcessingEndsWithStatus3) {
    TempDir tmp;
    // The fixture is copied so the run cannot change the checked-in data directory.
    std::filesystem::copy(fixture("datadirs/no_device_class"), tmp.path() / "d",
                          std::filesystem::copy_options::recursive);
    Result r = runBinary(tmp, {"--once", "--data-dir", (tmp.path() / "d").string()});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("quenlark: Verarbeitung unterbrochen: Für Port1 wurde keine Geräteklasse festgelegt !\n"),
              std::string::npos)
        << r.err;
    // On a pause the packet file stays in the data directory.
    EXPECT_TRUE(tmp.exists("d/X0100001.rd1"));
}

TEST(Cli, DataDirectoryThatCannotBeCreatedEndsWithStatus1) {
    TempDir tmp;
    tmp.write("blocker", "x");
    // blocker is a regular file, so no directory can be created below it.
    Result r = runBinary(tmp, {"--headless", "--once", "--data-dir", (tmp.path() / "blocker/d").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nicht anlegen !"), std::string::npos) << r.err;
}

TEST(Cli, CommandLineMistakesEndWithStatus1AndHelpWith0) {
    TempDir tmp;
    Result bad = runBinary(tmp, {"--headless", "--bogus"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("unknown option: --bogus"), std::string::npos) << bad.err;
    // An option that lacks its value also ends with status 1.
    Result missing = runBinary(tmp, {"--data-dir"});
    EXPECT_EQ(missing.status, 1);
    Result help = runBinary(tmp, {"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 checks that the output starts with the usage line.
    EXPECT_EQ(help.out.rfind("usage: quenlark", 0), 0u) << help.out;
}

TEST(Cli, SigtermRunsTheNormalShutdown) {
    TempDir tmp;
    auto data = tmp.path() / "d";
    // Without --once the service keeps running until the signal arrives.
    pid_t pid = ::fork();
    if (pid == 0) {
        std::string dir = data.string();
        FILE* err = std::freopen((tmp.path() / "stderr.txt").c_str(), "w", stderr);
        if (!err)
            ::_exit(127);
        ::execl(kBinary.c_str(), kBinary.c_str(), "--headless", "--data-dir", dir.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The service is up once its working directories exist (they are made after the signal handlers are in place).
    bool up = false;
    // The polling gives up after 200 tries of 50 ms, that is about 10 s.
    for (int i = 0; i < 200 && !up; ++i) {
        up = tmp.exists("d/ablage") && tmp.exists("d/export/XML");
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(up);
    ::kill(pid, SIGTERM);
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    // WIFEXITED shows that the program ended through its own exit, not through the default action
    // of SIGTERM.
    ASSERT_TRUE(WIFEXITED(ws)) << tmp.read("stderr.txt");
    EXPECT_EQ(WEXITSTATUS(ws), 0);
    // A SIGTERM shutdown leaves the same files as a --once run.
    EXPECT_EQ(tmp.read("d/kill1.job"), "wm_quit\r\n");
    EXPECT_TRUE(tmp.exists("d/results.log"));
}

} // namespace
} // namespace ql::test
