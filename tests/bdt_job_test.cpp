/*
 * Runs the BDT job on a prepared evaluation cycle and checks what it leaves behind: the written
 * file's bytes, the list line, messages, the packet files and the outcome. The fixture writes a
 * settings file, points the data and send paths into a temporary directory and fills the packet
 * model and result list. runJob bundles settings, scripted UI, fake clock and running state into
 * an environment, calls runBdtJob and keeps the outcome for the checks. Tests choose send-only or
 * handover mode before calling runJob, and a paused outcome means nothing was delivered.
 */
#include "evaluation/bdt_job.h"

#include "export/bdt.h"

#include "base/codepage.h"
#include "base/text.h"
#include "support/bytes.h"
#include "support/fake_clock.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ql::bdt {
namespace {

using namespace ql::literals;

struct BdtJobTest : ::testing::Test {
    test::TempDir dir;
    test::ScriptedUi ui;
    test::FakeClock clock;
    RunningState run;
    std::unique_ptr<Settings> settings;
    eval::CycleState state;
    eval::StageOutcome outcome;

    BdtJobTest() {
        // These settings give record type 6200 for field 8000 and put the items under field 6228,
        // which is why the expected files carry 0196228 lines instead of 8480.
        dir.write("Quenlark.ini", "[bdt]\r\nFK8000=6200\r\nitem=6228\r\n");
        settings = std::make_unique<Settings>(dir / "Quenlark.ini", dir.path());
        run.paths.dataDir = dir.path();
        run.paths.logPath = dir / "quenlark.log";
        // The star is replaced by the first free three-digit number, so the first run writes
        // IN.001 and the second IN.002.
        run.paths.bdtSendPath = dir / "pvs/IN.*";
        state.dataPath = dir / "X0100001.rd1";
        state.refPath = dir / "X0100001.tx1";
        // Both packet files must exist so the tests can tell whether the job deletes or keeps
        // them.
        dir.write("X0100001.rd1", "x");
        dir.write("X0100001.tx1", "x");
        state.model.patientId = "4711";
        state.model.name = "Muster";
        state.model.firstName = "Max";
        state.model.resultDate = "13052024";
        state.resultList = {"P|1||4711||Muster^Max|", "R|1|HB|14|g/dl|"};
    }
    // True when the output was delivered.
    bool runJob() {
        eval::Env env{*settings, ui, clock, run};
        outcome = runBdtJob(state, env);
        return !outcome.paused();
    }
};

TEST_F(BdtJobTest, SendOnlyWritesNumberedFilesWithListLine) {
    run.sendOnly = true;
    ASSERT_TRUE(runJob());
    ASSERT_TRUE(runJob());
    // Each line starts with its byte count including CRLF, then the field id: 0196228HB=14 g/dl is
    // 7 prefix characters, 10 of content and 2 for CRLF, giving 19. The 8100 value 76 is 27 for
    // the 8000 and 8100 lines plus the 13, 17 and 19 bytes after them.
    EXPECT_BYTES_EQ("01380006200\r\n014810000076\r\n01336004711\r\n017620013052024\r\n0196228HB=14 g/dl\r\n",
                    dir.read("pvs/IN.001"));
    EXPECT_TRUE(dir.exists("pvs/IN.002"));
    ASSERT_EQ(ui.list.size(), 2u);
    // The first five characters of the list line are not compared.
    EXPECT_EQ(ui.list[0].substr(5), " - Muster, Max - 1 Tests > BDT gesendet");
    EXPECT_TRUE(dir.exists("X0100001.rd1")); // the cycle deletes the packet after the job check
    EXPECT_FALSE(run.quitRequested);
    EXPECT_NE(outcome.kind, eval::StageOutcome::Kind::Quit);
}

TEST_F(BdtJobTest, SendOnlyKeepsThePacketWhenAllNumbersAreTaken) {
    run.sendOnly = true;
    // With all 999 numbers taken, numbering reports every name as used and points at IN.999.
    for (int i = 1; i <= 999; ++i)
        dir.write("pvs/IN." + text::padZero(std::to_string(i), 3), "alt");
    EXPECT_FALSE(runJob());
    EXPECT_TRUE(outcome.paused());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, allNumbersTakenMessage("IN.999"));
    // The existing file keeps its content because the job pauses instead of writing.
    EXPECT_EQ(dir.read("pvs/IN.999"), "alt");
}

TEST_F(BdtJobTest, HandoverWritesTheReturnFileDeletesThePacketAndEndsTheProgram) {
    run.handover.active = true;
    run.handover.patientNumber = "4711";
    run.handover.returnFile = dir / "IN.BDT";
    run.handover.returnRecord = {"0133000"
                                 "4711",
                                 "01380006200", "@014810000097"};
    // Lines from index 3 on are the job's own; the @ line marks where the record length goes.
    run.handover.returnAppendFrom = 3;
    ASSERT_TRUE(runJob());
    // The @ line becomes 014810000063: 27 for the 8000 and 8100 lines plus 17 and 19 for the two
    // appended lines. The patient line comes from the record and is not written again.
    EXPECT_BYTES_EQ("01330004711\r\n01380006200\r\n014810000063\r\n017620013052024\r\n0196228HB=14 g/dl\r\n",
                    dir.read("IN.BDT"));
    EXPECT_TRUE(run.handover.returnWritten);
    EXPECT_FALSE(dir.exists("X0100001.rd1"));
    EXPECT_FALSE(dir.exists("X0100001.tx1"));
    // The program ends once the cycle takes this outcome.
    EXPECT_EQ(outcome.kind, eval::StageOutcome::Kind::Quit);
}

TEST_F(BdtJobTest, HandoverWriteFailureKeepsPacketAndRecord) {
    run.handover.active = true;
    // The directory does not exist, so the return file cannot be created.
    run.handover.returnFile = dir / "missing/IN.BDT";
    run.handover.returnRecord = {"01380006200", "@014810000097"};
    run.handover.returnAppendFrom = 2;
    EXPECT_FALSE(runJob());
    EXPECT_TRUE(outcome.paused());
    // A failed write leaves the record without appended lines.
    EXPECT_EQ(run.handover.returnRecord.size(), 2u);
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Fehler !\r\nKann BDT-Rückgabedatei\r\n"_cp +
                                                   (dir / "missing/IN.BDT").string() + "\r\nnicht anlegen !"});
    EXPECT_TRUE(dir.exists("X0100001.rd1"));
    EXPECT_FALSE(run.quitRequested);
    EXPECT_NE(outcome.kind, eval::StageOutcome::Kind::Quit);
}

} // namespace
} // namespace ql::bdt
