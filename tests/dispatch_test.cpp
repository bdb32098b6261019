/*
 * Tests dispatch, which carries out a packet's due output jobs (LDT, LDT3 with its checksum tool,
 * XML, BDT and the collective LDT file) and reports them in the UI list, the message boxes, the
 * monthly log and the packet's journal. World builds one complete environment in a temporary
 * directory: settings read from an ini text written there, a scripted UI, a fake clock, run paths
 * and a sample packet. dispatchNow runs one dispatch and keeps its outcome for the checks. List
 * and log lines carry the fake clock's time, so hhmm, stamp and logLines rebuild the expected text
 * and the log file's name from that same clock rather than from fixed values.
 */
#include "converters/registry.h"
#include "evaluation/collective_step.h"
#include "evaluation/dispatch.h"

#include "base/codepage.h"
#include "base/text.h"
#include "evaluation/ldt3_checksum.h"
#include "export/ldt3.h"
#include "platform/fs.h"
#include "support/bytes.h"
#include "support/export_packet.h"
#include "support/fake_clock.h"
#include "support/ldt_check.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ql;
using namespace ql::eval;
using namespace ql::literals;
namespace fs = std::filesystem;

namespace {

// Process runner for the checksum step: each run counts itself, writes a fixed hash.txt into the
// request's work directory and reports a normal exit with code 0, so no real tool is started.
class FakeRunner : public platform::ProcessRunner {
public:
    // Read by the LDT3 tests: 1 when the tool file exists in bin, 0 when dispatch pauses before
    // starting it.
    int runs = 0;
    platform::ProcessResult run(const platform::ProcessRequest& r, Clock&) override {
        ++runs;
        platform::writeFileAtomic(r.workDir / "hash.txt", "a9993e364706816aba3e25717850c26c9cd0d89d");
        return {platform::ProcessOutcome::Exited, 0};
    }
};

// Member order matters: dir must exist before settings reads the ini written into it, and env is
// built from settings, ui, clock and run, so all four are declared before it.
struct World {
    test::TempDir dir;
    test::ScriptedUi ui;
    test::FakeClock clock;
    RunningState run;
    Settings settings;
    Env env;
    CycleState state;
    StageOutcome outcome;
    FakeRunner runner;

    // The comma expression writes Quenlark.ini first and then yields its path, so the file exists
    // when the settings constructor reads it.
    explicit World(const std::string& ini)
        : settings((dir.write("Quenlark.ini", ini), dir / "Quenlark.ini"), dir.path()), env{settings, ui, clock, run} {
        // Every path points into the temporary directory. Only the archive and LDT directories are
        // created; the XML directory and ldtSdPath are left to the tests that need them, and a
        // missing directory is how some tests make a job fail.
        run.paths.dataDir = dir.path();
        run.paths.programDir = dir / "bin";
        run.paths.logPath = dir / "quenlark.log";
        run.paths.archiveDir = dir / "ablage";
        run.paths.ldtDir = dir / "export/ldt";
        run.paths.xmlDir = dir / "export/XML";
        fs::create_directories(run.paths.archiveDir);
        fs::create_directories(run.paths.ldtDir);
        // The base name gives the output names (X0100A2F.LDT, X0100A2F.jobs), and snap.ldt = true
        // makes the LDT job due.
        state.baseName = "X0100A2F";
        state.snap.deviceClass = "K-1000";
        state.snap.facts = conv::classFacts("K-1000");
        state.snap.deviceNumber = 1;
        state.snap.ldt = true;
        state.model = test::samplePacketModel();
        state.resultList = test::sampleResults();
    }
    void dispatchNow() { outcome = dispatch(state, env, runner); }
    // Local hour and minute, each padded to two digits (9:05 gives "09:05"), as they open every UI
    // list line.
    std::string hhmm() {
        DateTime now = toLocal(clock.now());
        return text::padZero(std::to_string(now.hour), 2) + ":" + text::padZero(std::to_string(now.minute), 2);
    }
    // The monthly log is "LL" + year + two-digit month + ".log", for example LL202405.log in May
    // 2024; a missing or empty file gives no lines.
    std::vector<std::string> logLines() {
        DateTime now = toLocal(clock.now());
        std::string name = "LL" + std::to_string(now.year) + text::padZero(std::to_string(now.month), 2) + ".log";
        return text::splitLines(dir.read(name));
    }
    std::string stamp() { return formatDateTime(toLocal(clock.now())); }
};

// Ini with LDT output switched on and one entry in the [8220] section; most tests start from it.
const char* kLdtOn = "[settings]\r\nLDT1=1\r\n[8220]\r\n9106=2\r\n";

} // namespace

// One LDT job: the file must pass the LDT consistency check and produce exactly one list line and
// one log line, and no message box may appear.
TEST(Dispatch, LdtJobWritesFileListAndLogLines) {
    World w(kLdtOn);
    w.dispatchNow();
    EXPECT_FALSE(w.outcome.paused());
    EXPECT_TRUE(w.state.ldtDone);
    const std::string file = w.dir.read("export/ldt/X0100A2F.LDT");
    EXPECT_TRUE(test::ldt2Consistent(file));
    EXPECT_EQ((std::vector<std::string>{w.hhmm() + " - Muster, Max - 4 Tests > LDT bereitgestellt"}), w.ui.list);
    EXPECT_EQ(
        (std::vector<std::string>{w.stamp() + "  K-1000 SN4711|13.05.2024 10:11:12|P-77|Muster, Max|" +
                                  (w.dir / "export/ldt/X0100A2F.LDT").string() + " - 4 Tests > LDT bereitgestellt"}),
        w.logLines());
    EXPECT_TRUE(w.ui.messages.empty());
    // The packet's journal records the job as done (the cycle removes it after the packet files), no temporary file.
    EXPECT_EQ("LDT\r\n", w.dir.read("X0100A2F.jobs"));
    EXPECT_FALSE(w.dir.exists("ablage/X0100A2F.jobs"));
    // Exactly one entry in the LDT directory: no temporary file from the atomic write is left
    // beside X0100A2F.LDT.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(w.run.paths.ldtDir), fs::directory_iterator()));
}

TEST(Dispatch, WhoTextForQcAndAnonymousPackets) {
    {
        World w(kLdtOn);
        // A QC packet is listed as a quality report, not under the patient's name, and its model
        // name becomes K-1000-1.
        w.state.model.qc = {true, "K-1000", "LOT", "2"};
        w.dispatchNow();
        EXPECT_EQ((std::vector<std::string>{w.hhmm() + " - Quali-Report-L2 - 4 Tests > LDT bereitgestellt"}),
                  w.ui.list);
        EXPECT_EQ("K-1000-1", w.state.model.name);
    }
    {
        World w(kLdtOn);
        w.state.model.name = "";
        w.state.model.firstName = " ";
        w.state.model.patientId = "";
        w.dispatchNow();
        EXPECT_EQ((std::vector<std::string>{w.hhmm() + " - ??? - 4 Tests > LDT bereitgestellt"}), w.ui.list);
    }
    // With nothing but a patient ID set, whoText returns the ID alone.
    PacketModel m;
    m.patientId = "4711";
    EXPECT_EQ("4711", whoText(m));
}

// BDT is due because snap.bdt is set, but this ini gives the BDT job no way to run. Dispatch
// checks all jobs before any writer starts, so no LDT file appears even though LDT1=1, and the
// pause message offers "Abbruch".
TEST(Dispatch, JobThatCannotRunPausesBeforeAnyWriter) {
    World w("[settings]\r\nLDT1=1\r\nBDT1=1\r\n");
    w.state.snap.bdt = true;
    w.dispatchNow();
    EXPECT_TRUE(w.outcome.paused());
    EXPECT_EQ((std::vector<std::string>{"Job Ausgabe BDT wurde nicht erledigt !"}), w.ui.texts());
    EXPECT_EQ("Abbruch", w.ui.messages.at(0).leftCaption);
    EXPECT_FALSE(w.dir.exists("export/ldt/X0100A2F.LDT"));
    EXPECT_TRUE(w.ui.list.empty());
}

TEST(Dispatch, WriteFailurePausesAndKeepsPacket) {
    World w(kLdtOn);
    // Removing the LDT directory makes the write fail: dispatch pauses, ldtDone stays false, and
    // neither the list nor the log gets a line.
    fs::remove_all(w.run.paths.ldtDir);
    w.dispatchNow();
    EXPECT_TRUE(w.outcome.paused());
    EXPECT_FALSE(w.state.ldtDone);
    ASSERT_EQ(1u, w.ui.messages.size());
    EXPECT_EQ("Datei kann nicht geschrieben werden:\r\n" + (w.run.paths.ldtDir / "X0100A2F.LDT").string(),
              w.ui.messages[0].text);
    EXPECT_TRUE(w.ui.list.empty());
    EXPECT_TRUE(w.logLines().empty());
}

// A file the writer cannot vouch for is checked before delivery: a record type of three characters makes a line
// whose length is wrong, and the job pauses without delivering.
TEST(Dispatch, LdtFileFailingTheCheckIsNotDelivered) {
    // SatzartLDT=820 has three characters, so the line built from it has the wrong length. The
    // check message must start with that line (rfind at position 0 tests for a prefix), and no
    // file is delivered.
    World w("[settings]\r\nLDT1=1\r\n[8220]\r\n9106=2\r\nSatzartLDT=820\r\n");
    w.dispatchNow();
    EXPECT_TRUE(w.outcome.paused());
    EXPECT_FALSE(w.state.ldtDone);
    ASSERT_EQ(1u, w.ui.messages.size());
    EXPECT_EQ(0u, w.ui.messages[0].text.rfind("Zeilenlaenge falsch: 0138000820", 0)) << w.ui.messages[0].text;
    EXPECT_FALSE(w.dir.exists("export/ldt/X0100A2F.LDT"));
    EXPECT_TRUE(w.ui.list.empty());
}

TEST(Dispatch, ResumedPacketDoesNotDeliverTwice) {
    // Orvel=1 makes the XML job due; without an XML directory that job fails after the LDT job has
    // succeeded.
    World w("[settings]\r\nLDT1=1\r\nOrvel=1\r\n");
    // First attempt: LDT written, XML directory missing.
    w.dispatchNow();
    EXPECT_TRUE(w.outcome.paused());
    EXPECT_TRUE(w.dir.exists("export/ldt/X0100A2F.LDT"));
    EXPECT_EQ("LDT\r\n", w.dir.read("X0100A2F.jobs"));
    // The practice software took the LDT file; the user made the XML directory and resumed.
    fs::remove(w.dir / "export/ldt/X0100A2F.LDT");
    fs::create_directories(w.run.paths.xmlDir);
    // A fresh CycleState has ldtDone false, as after a resume, so only the journal on disk can
    // stop the LDT job from running again.
    CycleState again;
    again.baseName = w.state.baseName;
    again.snap = w.state.snap;
    again.model = test::samplePacketModel();
    again.resultList = test::sampleResults();
    w.state = again;
    w.ui.list.clear();
    w.dispatchNow();
    EXPECT_FALSE(w.outcome.paused());
    EXPECT_TRUE(w.state.ldtDone);
    EXPECT_TRUE(w.state.xmlDone);
    // The LDT file removed above is not written again, and only the XML job produces a list line;
    // the journal now lists both jobs in the order they finished.
    EXPECT_FALSE(w.dir.exists("export/ldt/X0100A2F.LDT"));
    EXPECT_TRUE(w.dir.exists("export/XML/X0100A2F.XML"));
    EXPECT_EQ((std::vector<std::string>{w.hhmm() + " - Muster, Max - 4 Tests > XML bereitgestellt"}), w.ui.list);
    EXPECT_EQ("LDT\r\nXML\r\n", w.dir.read("X0100A2F.jobs"));
}

TEST(Dispatch, Ldt3JobRunsChecksumTool) {
    World w("[settings]\r\nLDT1=1\r\nLDT3_0=1\r\n");
    // An empty file with the tool's name in bin is enough for dispatch to start the runner.
    w.dir.write(std::string("bin/") + eval::kChecksumToolName, "");
    w.dispatchNow();
    EXPECT_FALSE(w.outcome.paused());
    EXPECT_EQ(1, w.runner.runs);
    auto lines = text::splitLines(w.dir.read("export/ldt/Z01X0100A2F.LDT"));
    ASSERT_GE(lines.size(), 2u);
    // The checksum record is the line before the last one, and it ends with the hash that the
    // runner wrote.
    EXPECT_EQ("0499300a9993e364706816aba3e25717850c26c9cd0d89d", lines[lines.size() - 2]);
    // hash.txt and testfile.ldt must not stay behind in the data directory.
    EXPECT_FALSE(w.dir.exists("hash.txt"));
    EXPECT_FALSE(w.dir.exists("testfile.ldt"));
}

TEST(Dispatch, Ldt3WithoutChecksumToolPauses) {
    World w("[settings]\r\nLDT1=1\r\nLDT3_0=1\r\n");
    w.dispatchNow();
    EXPECT_TRUE(w.outcome.paused());
    EXPECT_EQ(0, w.runner.runs);
    EXPECT_FALSE(w.dir.exists("export/ldt/Z01X0100A2F.LDT"));
    // Two messages come up; the second says the checksum is missing, and no Z01 file is written.
    ASSERT_EQ(2u, w.ui.messages.size());
    EXPECT_EQ("Die Prüfsumme ist nicht vorhanden.\r\nhash.txt fehlt !"_cp, w.ui.messages[1].text);
}

TEST(Dispatch, CumulativeCollectiveFileAfterEachLdt) {
    // LDT_SD with LDT_SDkum: the collective file at ldtSdPath is written after the LDT job, and no
    // single file stays in the LDT directory; the list gets two lines.
    World w("[settings]\r\nLDT1=1\r\nLDT_SD=1\r\nLDT_SDkum=1\r\n");
    w.run.paths.ldtSdPath = w.dir / "export/SD/Sammeldat.LDT";
    w.dispatchNow();
    EXPECT_FALSE(w.outcome.paused());
    EXPECT_FALSE(w.dir.exists("export/ldt/X0100A2F.LDT"));
    const std::string sd = w.dir.read("export/SD/Sammeldat.LDT");
    EXPECT_TRUE(test::ldt2Consistent(sd));
    EXPECT_EQ(2u, w.ui.list.size());
}

// The collective file's lines in the monthly log: the first after the date and time like every log line, the
// archive line below it indented by their width, the line of a run without files without them.
TEST(Dispatch, CollectiveFileLogLines) {
    const char* kCollective = "[settings]\r\nLDT1=1\r\nLDT_SD=1\r\n";
    {
        World w(kCollective);
        w.run.paths.ldtSdPath = w.dir / "export/SD/Sammeldat.LDT";
        // With no LDT file to collect, the log gets one line without a time stamp, indented by two
        // blanks.
        writeCollectiveFile(w.env, false);
        EXPECT_EQ((std::vector<std::string>{"  Start Sammeldatei ohne LDT-Datei!"}), w.logLines());
    }
    {
        World w(kCollective);
        w.run.paths.ldtSdPath = w.dir / "export/SD/Sammeldat.LDT";
        w.dispatchNow();
        const DateTime now = toLocal(w.clock.now());
        // Pads a date part to two digits, building the archive name yyyymmddhhmmss_Sammeldat.LDT
        // in ablage.
        auto two = [](int n) { return text::padZero(std::to_string(n), 2); };
        const std::string archived = (w.dir / "ablage" /
                                      (std::to_string(now.year) + two(now.month) + two(now.day) + two(now.hour) +
                                       two(now.minute) + two(now.second) + "_Sammeldat.LDT"))
                                         .string();
        writeCollectiveFile(w.env, false);
        const auto lines = w.logLines();
        ASSERT_EQ(3u, lines.size()); // the LDT job's line first
        EXPECT_EQ(w.stamp() + "  Sammeldatei bereitgestellt (" + w.run.paths.ldtSdPath.string() + " mit 1 LDT-Dateien)",
                  lines[1]);
        // The indent is 21: a stamp such as "13.05.2024 10:11:12" is 19 characters, plus the two
        // blanks that follow every stamp.
        EXPECT_EQ(std::string(21, ' ') + "und gesichert (" + archived + ")", lines[2]);
    }
}
