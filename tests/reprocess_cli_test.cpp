// quenlark --reprocess through the real binary: packets of error/ and notest/ go back into the data directory under
// new names from the counter, the monthly log records them, and a file that is not such a packet moves nothing.

#include "evaluation/packet_names.h"
#include "evaluation/pending_packets.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ql::test {
namespace {

// Path of the built program in the build's binary directory; every run in this file execs it
// directly.
const std::string kBinary = std::string(QL_BIN_DIR) + "/quenlark";

// Exit code of the child, or -1 when it did not exit normally (for example when killed by a
// signal), plus the whole captured standard output and error.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the binary with an argument vector (no shell) in `cwd`; standard output and error into files of `tmp`.
Result runBinary(const TempDir& tmp, const std::filesystem::path& cwd, const std::vector<std::string>& args) {
    // Fixed capture names: freopen with "w" truncates them, so each run overwrites the previous
    // run's output.
    auto outPath = tmp.path() / "stdout.txt";
    auto errPath = tmp.path() / "stderr.txt";
    // In the child, any failed redirection, chdir or exec ends it with _exit(127), so the parent
    // sees status 127 and gtest's code never runs twice.
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen(outPath.c_str(), "w", stdout) || !std::freopen(errPath.c_str(), "w", stderr) ||
            ::chdir(cwd.c_str()) != 0)
            ::_exit(127);
        // argv[0] is the binary itself; the pointers stay valid because `args` outlives execv, and
        // execv needs the trailing null.
        std::vector<char*> argv{const_cast<char*>(kBinary.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        ::execv(kBinary.c_str(), argv.data());
        ::_exit(127);
    }
    // Blocks until the child has ended, so both capture files are complete before they are read.
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    return Result{WIFEXITED(ws) ? WEXITSTATUS(ws) : -1, tmp.read("stdout.txt"), tmp.read("stderr.txt")};
}

// Returns the first file in data/ whose name starts with "LL", or an empty string if there is
// none; an expected "" therefore means either no log or an empty log.
std::string monthlyLog(const TempDir& tmp) {
    for (const auto& e : std::filesystem::directory_iterator(tmp / "data"))
        if (e.path().filename().string().starts_with("LL"))
            return tmp.read("data/" + e.path().filename().string());
    return {};
}

class ReprocessCli : public ::testing::Test {
protected:
    // Packet 3 has lowercase extensions; packet 4's reference file is spelled .TX1. The counter
    // holds 5 with a CR LF ending, as a file written by the program would.
    void SetUp() override {
        tmp.write("data/error/X0100003.rd1", "rd of 3");
        tmp.write("data/error/X0100003.tx1", "tx of 3");
        tmp.write("data/notest/X0100004.rd1", "rd of 4");
        tmp.write("data/notest/X0100004.TX1", "tx of 4");
        tmp.write("data/Quenlark.last", "5\r\n");
        // A data file already using the next number: it must be skipped, not overwritten.
        tmp.write("data/X0100006.rd1", "already here");
    }
    // `files` is taken by value, so prepending the options leaves the caller's list alone; the
    // working directory is the temp root, so "data/error/..." resolves there.
    Result reprocess(std::vector<std::string> files) {
        files.insert(files.begin(), {"--data-dir", (tmp / "data").string(), "--reprocess"});
        return runBinary(tmp, tmp.path(), files);
    }
    void expectNothingMoved() const {
        EXPECT_EQ(tmp.read("data/error/X0100003.rd1"), "rd of 3");
        EXPECT_EQ(tmp.read("data/error/X0100003.tx1"), "tx of 3");
        EXPECT_EQ(tmp.read("data/notest/X0100004.rd1"), "rd of 4");
        EXPECT_EQ(tmp.read("data/Quenlark.last"), "5\r\n");
        EXPECT_TRUE(eval::pendingPackets(tmp / "data").empty());
    }
    TempDir tmp;
};

TEST_F(ReprocessCli, PairsNamedByEitherFileGetNewNamesAndWaitForTheCycle) {
    // The error packet by its data file (relative to the working directory), the no-test one by its reference file.
    Result r = reprocess({"data/error/X0100003.rd1", (tmp / "data/notest/X0100004.TX1").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Counter 5 gives 6, which is taken by an existing data file, so packet 3 gets 7 and packet 4
    // gets 8, and the counter ends at 8.
    EXPECT_EQ(tmp.read("data/X0100007.rd1"), "rd of 3");
    EXPECT_EQ(tmp.read("data/X0100007.tx1"), "tx of 3");
    EXPECT_EQ(tmp.read("data/X0100008.rd1"), "rd of 4");
    // The reference file given as .TX1 arrives with a lowercase extension.
    EXPECT_EQ(tmp.read("data/X0100008.tx1"), "tx of 4");
    EXPECT_EQ(tmp.read("data/X0100006.rd1"), "already here");
    EXPECT_EQ(eval::readNameCounter(tmp / "data"), 8);
    // Both files of each pair leave error/ and notest/, whichever one was named.
    for (const char* gone :
         {"data/error/X0100003.rd1", "data/error/X0100003.tx1", "data/notest/X0100004.rd1", "data/notest/X0100004.TX1"})
        EXPECT_FALSE(tmp.exists(gone)) << gone;
    // The moved packets are found by their reference files, in numeric order.
    const auto pending = eval::pendingPackets(tmp / "data");
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].filename(), "X0100007.tx1");
    EXPECT_EQ(pending[1].filename(), "X0100008.tx1");
    // Each log line is two spaces, the absolute path of the source data file (even when the
    // reference file or a relative path was given), then CR LF.
    const std::string log = monthlyLog(tmp);
    EXPECT_NE(
        log.find("  " + (tmp / "data/error/X0100003.rd1").string() + " > erneut verarbeitet als X0100007.rd1\r\n"),
        std::string::npos)
        << log;
    EXPECT_NE(
        log.find("  " + (tmp / "data/notest/X0100004.rd1").string() + " > erneut verarbeitet als X0100008.rd1\r\n"),
        std::string::npos)
        << log;
}

TEST_F(ReprocessCli, AFileThatIsNotAPacketPairThereMovesNothing) {
    tmp.write("data/error/X0100009.rd1", "data file without reference file");
    tmp.write("data/error/notes.txt", "not a packet");
    tmp.write("elsewhere/X0100003.rd1", "outside");
    tmp.write("elsewhere/X0100003.tx1", "outside");
    // Each case gives a file and the start of the reason it is refused: outside the data
    // directory, escaping it through "..", directly in data/, a data file without a reference
    // file, a missing reference file, and a name that is not a packet name.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"elsewhere/X0100003.rd1", "not in "},
        {"data/error/../../elsewhere/X0100003.tx1", "not in "},
        {"data/X0100006.rd1", "not in "},
        {"data/error/X0100009.rd1", "no packet pair X0100009.rd1/.tx1 in "},
        {"data/error/X0100010.tx1", "no packet pair X0100010.rd1/.tx1 in "},
        {"data/error/notes.txt", "not a packet file"},
    };
    for (const auto& [file, why] : cases) {
        SCOPED_TRACE(file);
        // A good packet beside the bad one stays where it is too.
        Result r = reprocess({"data/error/X0100003.rd1", file});
        EXPECT_EQ(r.status, 1);
        // rfind at position 0 returns 0 only when stderr starts with this text.
        EXPECT_EQ(r.err.rfind("quenlark: cannot reprocess " + file + ": " + why, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
        expectNothingMoved();
    }
    EXPECT_EQ(tmp.read("elsewhere/X0100003.rd1"), "outside");
    // A refused command writes no log line.
    EXPECT_EQ(monthlyLog(tmp), "");
}

// An empty list is refused with the same exit code as a bad file.
TEST_F(ReprocessCli, WithoutAFileTheCommandLineIsRefused) {
    Result r = reprocess({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("quenlark: --reprocess needs at least one packet file\n", 0), 0u) << r.err;
    expectNothingMoved();
}

} // namespace
} // namespace ql::test
