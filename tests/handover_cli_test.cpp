// Handover mode through the real program: `quenlark --headless --once --data-dir D PATIENTFILE RETURNFILE`.

#include "base/text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    // The packet is gone with its record of done jobs, the probe file too.
    EXPECT_TRUE(fs::exists(data / "ablage/X0100001.dat")) << "the stage file stays in the archive";
    EXPECT_FALSE(fs::exists(data / "ablage/X0100001.jobs"));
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

// The LDT file the run wrote into export/ldt/ (the only file there).
std::string writtenLdt(const fs::path& data) {
    std::vector<fs::path> files;
    if (fs::is_directory(data / "export/ldt"))
        for (const auto& e : fs::directory_iterator(data / "export/ldt"))
            files.push_back(e.path());
    if (files.size() != 1) {
        ADD_FAILURE() << files.size() << " files in export/ldt";
        return {};
    }
    std::ifstream in(files.front(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Contents of the lines with the given field identifier, in order.
std::vector<std::string> contentsOf(const std::string& bytes, const std::string& fk) {
    std::vector<std::string> out;
    for (const auto& line : text::splitLines(bytes))
        if (line.size() >= 7 && line.substr(3, 4) == fk)
            out.push_back(line.substr(7));
    return out;
}

// One handover run with LDT output besides BDT and the patient id check on (LDT 2, or LDT 3.0 with the real checksum
// tool); the analyser sends the patient number `sentId`. Returns the written LDT file.
std::string handoverLdtRun(HandoverCli& t, const std::string& sentId, bool ldt3) {
    static const std::string ini = readFixture("datadirs/handover_hb/Quenlark.ini");
    static const std::string packet = readFixture("datadirs/handover_hb/X0100001.rd1");
    static const std::string reference = readFixture("datadirs/handover_hb/X0100001.tx1");
    fs::remove_all(t.data / "export");
    fs::remove_all(t.data / "ablage");
    fs::remove_all(t.pvs / "IN.001");
    t.tmp.write("data/X0100001.rd1", text::replaceAll(packet, "P|1||4711|", "P|1||" + sentId + "|"));
    t.tmp.write("data/X0100001.tx1", reference);
    t.tmp.write("data/Quenlark.ini",
                text::replaceAll(ini, "LDT1=0", std::string("LDT1=1\r\nbeides=1\r\nLDT3_0=") + (ldt3 ? "1" : "0")) +
                    "PIDKontrolle=1\r\n");
    Outcome r = t.run((t.pvs / "IN.*").string());
    EXPECT_EQ(r.status, 0) << r.err;
    return writtenLdt(t.data);
}

// The patient lines of the LDT file name the practice's patient only when the analyser sent that patient's number.
// The interpretation has already put the practice number into the packet model by then, so only the number the
// analyser sent can tell.
TEST_F(HandoverCli, LdtPatientIdCheckComparesWithTheNumberTheAnalyserSent) {
    struct Case {
        const char* name;
        bool ldt3;
        const char* sentId;
        std::vector<std::string> surname, firstName;
    };
    const Case cases[] = {
        {"LDT 2, other patient", false, "999", {"Pat-Nr"}, {"falsch"}},
        {"LDT 2, same patient", false, "4711", {"Muster"}, {"Max"}},
        {"LDT 3.0, other patient", true, "999", {"Pat-Nr"}, {"falsch"}},
        {"LDT 3.0, same patient", true, "4711", {"Muster"}, {"Max"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ldt = handoverLdtRun(*this, c.sentId, c.ldt3);
        EXPECT_EQ(contentsOf(ldt, "3101"), c.surname) << ldt;
        EXPECT_EQ(contentsOf(ldt, "3102"), c.firstName);
    }
}

// LDT 3.0 carries the practice patient's address: street words and house number apart, the whole city name.
TEST_F(HandoverCli, Ldt3AddressKeepsHouseNumberAndWholeCity) {
    tmp.write("pvs/patient.bdt", readFixture("handover/patient_4711.bdt") + "0263107Lange Strasse 12a\r\n" +
                                     "032310660311 Frankfurt am Main\r\n");
    const std::string ldt = handoverLdtRun(*this, "4711", true);
    EXPECT_EQ(contentsOf(ldt, "3107"), (std::vector<std::string>{"Hauptstr. 1", "Lange Strasse"})) << ldt;
    EXPECT_EQ(contentsOf(ldt, "3109"), (std::vector<std::string>{"0", "12a"}));
    EXPECT_EQ(contentsOf(ldt, "3112"), (std::vector<std::string>{"12345", "60311"}));
    EXPECT_EQ(contentsOf(ldt, "3113"), (std::vector<std::string>{"Musterstadt", "Frankfurt am Main"}));
}

} // namespace
} // namespace ql::test
