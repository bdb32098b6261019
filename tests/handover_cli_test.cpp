// Handover mode through the real program: `quenlark --headless --once --data-dir D PATIENTFILE RETURNFILE`.

#include "base/text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ql::test {
namespace {

namespace fs = std::filesystem;

const std::string kBinary = std::string(QL_BIN_DIR) + "/quenlark";

struct Outcome {
    int status = -1;
    std::string err;
};

Outcome runQuenlark(const TempDir& tmp, const std::vector<std::string>& args) {
    auto errPath = tmp.path() / "stderr.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen(errPath.c_str(), "w", stderr))
            ::_exit(127);
        std::vector<char*> argv{const_cast<char*>(kBinary.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(kBinary.c_str(), argv.data());
        ::_exit(127);
    }
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    return {WIFEXITED(ws) ? WEXITSTATUS(ws) : -1, tmp.read("stderr.txt")};
}

struct HandoverCli : ::testing::Test {
    TempDir tmp;
    fs::path data;
    fs::path pvs;

    HandoverCli() : data(tmp.path() / "data"), pvs(tmp.path() / "pvs") {
        fs::copy(fixture("datadirs/handover_hb"), data, fs::copy_options::recursive);
        fs::create_directories(pvs);
        fs::copy_file(fixture("handover/patient_4711.bdt"), pvs / "patient.bdt");
    }
    Outcome run(const std::string& returnFile) {
        return runQuenlark(
            tmp, {"--headless", "--once", "--data-dir", data.string(), (pvs / "patient.bdt").string(), returnFile});
    }
};

TEST_F(HandoverCli, WithoutAPacketNoReturnFileIsLeftAndTheProbeFileIsGone) {
    fs::remove(data / "X0100001.rd1");
    fs::remove(data / "X0100001.tx1");
    Outcome r = run((pvs / "IN.*").string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(pvs / "IN.001"));
    EXPECT_FALSE(fs::exists(pvs / "Test.qnk"));
    // Send-only mode is off for a handover run.
    EXPECT_NE(r.err.find("Die Funktion: / \"BDT nur Senden\" / wird deaktiviert !"), std::string::npos) << r.err;
}

TEST_F(HandoverCli, UnwritableReturnDirectoryEndsTheStart) {
    Outcome r = run((tmp.path() / "no/such/dir/IN.BDT").string());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Fehler ! / Kann BDT-R\xC3\xBC"
                         "ckgabedatei / " +
                         (tmp.path() / "no/such/dir/Test.qnk").string() + " / nicht anlegen !"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(data / "X0100001.rd1")); // nothing was processed
}

TEST_F(HandoverCli, AllNumberedReturnFilesTakenEndsWithoutProbeOrReturnFile) {
    for (int i = 1; i <= 999; ++i)
        tmp.write("pvs/IN." + text::padZero(std::to_string(i), 3), "alt");
    Outcome r = run((pvs / "IN.*").string());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("IN.999 / wird \xC3\xBC"
                         "berschrieben !"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(tmp.read("pvs/IN.999"), "alt");
    EXPECT_FALSE(fs::exists(pvs / "Test.qnk"));
    EXPECT_TRUE(fs::exists(data / "X0100001.rd1"));
}

// The 8100 value of the record that begins at `from` equals the bytes of that record.
void expectRecordLength(const std::vector<std::string>& lines, std::size_t from) {
    ASSERT_LT(from + 1, lines.size());
    std::size_t bytes = 0;
    for (std::size_t i = from; i < lines.size(); ++i)
        bytes += lines[i].size() + 2;
    EXPECT_EQ(lines[from + 1], "0148100" + text::padZero(std::to_string(bytes), 5));
}

TEST_F(HandoverCli, APacketEndsTheProgramAndLeavesTheReturnFileWithItsResults) {
    Outcome r = run((pvs / "IN.*").string());
    EXPECT_EQ(r.status, 0) << r.err;
    auto returned = tmp.read("pvs/IN.001");
    auto lines = text::splitLines(returned);
    auto patient = text::splitLines(readFixture("handover/patient_4711.bdt"));
    ASSERT_GT(lines.size(), patient.size() + 3) << returned;
    // The practice's own lines stay as they were; the new record follows.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7), patient);
    EXPECT_EQ(lines[7], "01380006200");
    expectRecordLength(lines, 7);
    EXPECT_NE(returned.find("6228HB=14.2 g/dl"), std::string::npos) << returned;
    EXPECT_EQ(returned.substr(returned.size() - 2), "\r\n");
    // The packet is gone, the probe file too.
    EXPECT_FALSE(fs::exists(data / "X0100001.rd1"));
    EXPECT_FALSE(fs::exists(data / "X0100001.tx1"));
    EXPECT_FALSE(fs::exists(pvs / "Test.qnk"));
}

TEST_F(HandoverCli, SendOnlyWritesEveryPacketUnderTheNextNumber) {
    fs::copy_file(data / "X0100001.rd1", data / "X0100002.rd1");
    fs::copy_file(data / "X0100001.tx1", data / "X0100002.tx1");
    tmp.write("data/Quenlark.ini",
              tmp.read("data/Quenlark.ini") + "[dir]\r\nBDTSenden=" + (pvs / "IN.*").string() + "\r\n");
    Outcome r = runQuenlark(tmp, {"--headless", "--once", "--data-dir", data.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* name : {"pvs/IN.001", "pvs/IN.002"}) {
        SCOPED_TRACE(name);
        auto bytes = tmp.read(name);
        auto lines = text::splitLines(bytes);
        ASSERT_GE(lines.size(), 4u) << bytes;
        EXPECT_EQ(lines[0], "01380006200");
        EXPECT_EQ(lines[2], "01336004711");
        expectRecordLength(lines, 0);
        EXPECT_NE(bytes.find("6228HB=14.2 g/dl"), std::string::npos) << bytes;
    }
    EXPECT_FALSE(fs::exists(pvs / "IN.003"));
    EXPECT_FALSE(fs::exists(data / "X0100002.rd1"));
}

} // namespace
} // namespace ql::test
