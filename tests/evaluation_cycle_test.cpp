/*
 * Tests the evaluation cycle, driven through the app fixture's evaluationTick, from picking a
 * packet to its end: processing it, moving it to error or notest through the exits, or pausing
 * with the packet kept. A packet is a reference file .tx<port> with its data file .rd<port>; a
 * tick handles at most one of them and also clears away text files. Further tests cover the
 * pending-packet rule and queue, splitting of reference names, the due-job check driven by the job
 * table, splitting of packets with several patients under a name lock, and the text round trip of
 * the packet journal. CycleTest starts the app from an ini text and clears the start's UI output,
 * so the checks see only what a tick produced.
 */
#include "base/codepage.h"
#include "base/file_list.h"
#include "base/record.h"
#include "base/text.h"
#include "evaluation/cycle.h"
#include "evaluation/dispatch.h"
#include "evaluation/packet_journal.h"
#include "evaluation/packet_names.h"
#include "evaluation/pending_packets.h"
#include "evaluation/split.h"
#include "platform/fs.h"
#include "platform/name_lock.h"
#include "support/app_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ql::test {
namespace {

using namespace ql::literals;
using eval::CycleOutcome;

// A normalized record set with one patient, as a device class without converter passes it on.
const char kPacket[] = "H|\\^&|||DATEI-QNK^1|||||||P|1|20240513101112\r\n"
                       "P|1||4711||Muster^Max||19700101|M\r\n"
                       "O|1|12345||^^^HB\r\n"
                       "R|1|^^^HB|14.2|g/dl|||N||F||||20240513101000\r\n"
                       "L|1|N\r\n";

// Shared base: holds the app fixture f, with a data directory, a UI and a clock, plus helpers that
// build expected file names and log lines from f.
class CycleTest : public ::testing::Test {
protected:
    // The ASSERT leaves only this helper on failure, and the test goes on. Messages and list lines
    // from the start are cleared so that counts in the tests start at zero.
    void startWith(const std::string& ini) {
        f.write("Quenlark.ini", ini);
        ASSERT_EQ(f.start(), app::StartStatus::Running);
        f.ui.messages.clear();
        f.ui.list.clear();
    }
    // Writes a packet as its data file and its reference file; by default the reference holds "raw
    // bytes\r\n".
    void packet(const std::string& base, std::string_view data, std::string_view ref = "raw bytes\r\n") {
        f.write(base + ".rd1", data);
        f.write(base + ".tx1", ref);
    }
    std::string now() const { return formatDateTime(toLocal(f.clock.now())); }
    std::string monthlyLog() const {
        // mid(…, 1, 6) takes the first six characters of the compact stamp, year and month (for
        // 20240513101112 that is 202405), which gives LL202405.log.
        return f.read("LL" + text::mid(formatCompact(toLocal(f.clock.now())), 1, 6) + ".log");
    }
    std::string path(std::string_view name) const { return (f.dataDir() / name).string(); }

    AppFixture f;
};

// With no packet the tick returns NoPacket and leaves processing and its timer on.
TEST_F(CycleTest, EmptyDirectoryHasNoPacketAndKeepsTheTimerRunning) {
    startWith(readyIni());
    EXPECT_EQ(f.app().evaluationTick(), CycleOutcome::NoPacket);
    EXPECT_TRUE(f.app().running().processingOn);
    EXPECT_TRUE(f.app().running().evaluationTimerOn);
    EXPECT_EQ(f.ui.labels["LabelVerarbeitung"], "Verarbeitung aktiv");
    EXPECT_EQ(f.ui.lamps["lampeauswertung"], Colour::ButtonFace);
    EXPECT_EQ(f.ui.labels["Label11"], "Sammeldatei LDT erzeugen");
    EXPECT_TRUE(f.ui.messages.empty());
}

TEST_F(CycleTest, TextFilesDisappearAtEveryTick) {
    startWith(readyIni());
    // Files ending in .txt go at every tick whatever their case (abc.txt, HASH.TXT); other files
    // such as keep.dat stay.
    f.write("abc.txt", "x");
    f.write("HASH.TXT", "x");
    f.write("keep.dat", "x");
    EXPECT_EQ(f.app().evaluationTick(), CycleOutcome::NoPacket);
    EXPECT_FALSE(f.exists("abc.txt"));
    EXPECT_FALSE(f.exists("HASH.TXT"));
    EXPECT_TRUE(f.exists("keep.dat"));
}

// A reference file without its data file goes through the error exit, but the tick still returns
// Paused: only the .tx1 file is moved to error, the user gets a beep and the window is brought to
// the front, and processing, its timer and the machweiter box are switched off.
TEST_F(CycleTest, ReferenceWithoutDataPausesAfterTheErrorExit) {
    startWith(readyIni());
    f.write("X0100001.tx1", "ref");
    EXPECT_EQ(f.app().evaluationTick(), CycleOutcome::Paused);
    EXPECT_FALSE(f.exists("X0100001.tx1"));
    EXPECT_EQ(f.read("error/X0100001.tx1"), "ref");
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.messages[0].text, "Fehler: Referenz vorhanden, \r\nDaten X0100001.rd1 fehlen !");
    EXPECT_EQ(f.ui.messages[0].leftCaption, "Abbruch");
    ASSERT_EQ(f.ui.list.size(), 1u);
    EXPECT_EQ(f.ui.list[0], "->ERROR X0100001.rd1 TXi vorhanden, RDi fehlt ! " + now());
    EXPECT_EQ(monthlyLog(), now() + "  " + path("X0100001.rd1") + " > TXi vorhanden, RDi fehlt !\r\n");
    EXPECT_EQ(f.ui.beeps, 1);
    EXPECT_EQ(f.ui.fronts, 1);
    EXPECT_FALSE(f.app().running().processingOn);
    EXPECT_FALSE(f.app().running().evaluationTimerOn);
    EXPECT_EQ(f.ui.labels["LabelVerarbeitung"], "Verarbeitung unterbrochen");
    EXPECT_FALSE(f.ui.checks["machweiter"]);
    EXPECT_EQ(f.ui.lamps["lampeauswertung"], Colour::ButtonFace);
}

// An empty data file moves both files to error and the tick returns Handled; the message offers
// "weiter" and processing stays on, unlike the missing-data case above.
TEST_F(CycleTest, EmptyDataFileEndsThroughTheErrorExit) {
    startWith(readyIni());
    packet("X0100001", "");
    EXPECT_EQ(f.app().evaluationTick(), CycleOutcome::Handled);
    EXPECT_FALSE(f.exists("X0100001.rd1"));
    EXPECT_FALSE(f.exists("X0100001.tx1"));
    EXPECT_TRUE(f.exists("error/X0100001.rd1"));
    EXPECT_TRUE(f.exists("error/X0100001.tx1"));
    ASSERT_EQ(f.ui.list.size(), 1u);
    EXPECT_EQ(f.ui.list[0], "->ERROR X0100001.rd1 Datei ist leer ! " + now());
    EXPECT_EQ(monthlyLog(), now() + "  " + path("X0100001.rd1") + " > Datei ist leer !\r\n");
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.messages[0].text,
              "Fehler bei X0100001 !\r\nPort1: DATEI-QNK\r\nDatenpaket ungültig !\r\nSenden wiederholen !"_cp);
    EXPECT_EQ(f.ui.messages[0].leftCaption, "weiter");
    EXPECT_TRUE(f.app().running().processingOn);
    EXPECT_TRUE(f.app().running().evaluationTimerOn);
}

TEST_F(CycleTest, WithoutFMeldungAnInvalidPacketStillMovesAndIsLogged) {
    // FMeldung=0 hides the list line and the message box, but the packet is still moved and the
    // log line still written.
    startWith(readyIni("FMeldung=0\r\n"));
    packet("X0100001", "");
    EXPECT_EQ(f.app().evaluationTick(), CycleOutcome::Handled);
    EXPECT_TRUE(f.exists("error/X0100001.rd1"));
    EXPECT_TRUE(f.ui.list.empty());
    EXPECT_TRUE(f.ui.messages.empty());
    EXPECT_EQ(monthlyLog(), now() + "  " + path("X0100001.rd1") + " > Datei ist leer !\r\n");
}

TEST_F(CycleTest, AnExistingFileOfTheSameNameInTheErrorDirectoryIsReplaced) {
    startWith(readyIni());
    f.write("error/X0100001.rd1", "old");
    packet("X0100001", "");
    f.app().evaluationTick();
    // The empty new data file replaces the old file of the same name in error.
    EXPECT_EQ(f.read("error/X0100001.rd1"), "");
}

TEST_F(CycleTest, OnlyTheFirstPacketInFileSystemOrderIsProcessedPerTick) {
    startWith(readyIni());
    // The lower-case name is written second but handled first, and each tick takes exactly one
    // packet; the third tick finds none.
    packet("X0100002", "");
    packet("x0100001", "");
    EXPECT_EQ(f.app().evaluationTick(), CycleOutcome::Handled);
    EXPECT_TRUE(f.exists("error/x0100001.rd1"));
    EXPECT_TRUE(f.exists("X0100002.tx1"));
    EXPECT_EQ(f.app().evaluationTick(), CycleOutcome::Handled);
    EXPECT_TRUE(f.exists("error/X0100002.tx1"));
    EXPECT_EQ(f.app().evaluationTick(), CycleOutcome::NoPacket);
}

TEST_F(CycleTest, TheReferenceFileGoesToTheRawBuffer) {
    startWith(readyIni());
    // The raw buffer file data/RB<yyyymm>.buf gets each reference file's name followed by its
    // content, with no separator, in tick order.
    packet("X0100001", "", "\x02raw\x03");
    packet("X0100002", "", "second");
    f.app().evaluationTick();
    f.app().evaluationTick();
    EXPECT_EQ(f.read("data/RB" + text::mid(formatCompact(toLocal(f.clock.now())), 1, 6) + ".buf"),
              "X0100001.tx1\x02raw\x03X0100002.tx1second");
}

TEST_F(CycleTest, NoDeviceClassPausesAndTheSecondTickTouchesNothing) {
    // The device class "nil" leaves port 1 without a class: the tick pauses and keeps both files.
    startWith(readyIni("", "nil"));
    packet("X0100001", kPacket);
    EXPECT_EQ(f.app().evaluationTick(), CycleOutcome::Paused);
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.messages[0].text, "Für Port1 wurde keine Geräteklasse festgelegt !"_cp);
    EXPECT_EQ(f.ui.messages[0].leftCaption, "Abbruch");
    EXPECT_EQ(f.ui.list, std::vector<std::string>{"Verarbeitung unterbrochen !"});
    EXPECT_EQ(f.ui.beeps, 1);
    EXPECT_TRUE(f.exists("X0100001.rd1"));
    EXPECT_TRUE(f.exists("X0100001.tx1"));
    EXPECT_FALSE(f.app().running().evaluationTimerOn);

    // While paused, a tick is Skipped and shows no new message.
    EXPECT_EQ(f.app().evaluationTick(), CycleOutcome::Skipped);
    EXPECT_EQ(f.ui.messages.size(), 1u);

    // Activation does not re-arm the timer while processing is paused.
    f.app().activate();
    EXPECT_FALSE(f.app().running().evaluationTimerOn);

    // After resuming the packet is picked up again.
    eval::Env env = f.app().env();
    // After resumeProcessing the same packet is picked up again and pauses a second time, adding
    // one message.
    eval::resumeProcessing(env);
    EXPECT_EQ(f.ui.labels["LabelVerarbeitung"], "Verarbeitung aktiv");
    EXPECT_EQ(f.app().evaluationTick(), CycleOutcome::Paused);
    EXPECT_EQ(f.ui.messages.size(), 2u);
}

// message is UTF-8; the test converts it to cp1252 because the UI texts compare in that code page.
// name becomes the test's name.
struct OutputCase {
    const char* name;
    const char* settings;
    const char* more;
    const char* message; // UTF-8
};

class OutputCheckTest : public CycleTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputCheckTest, MissingOutputOptionPausesAndThePacketStays) {
    // readyIni takes the settings lines, the port's device and extra ini text, in that order.
    f.write("Quenlark.ini", readyIni(GetParam().settings, "DATEI-QNK", GetParam().more));
    ASSERT_EQ(f.start(), app::StartStatus::Running);
    f.ui.messages.clear();
    packet("X0100001", kPacket);
    EXPECT_EQ(f.app().evaluationTick(), CycleOutcome::Paused);
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.messages[0].text, codepage::utf8ToCp1252(GetParam().message));
    EXPECT_TRUE(f.exists("X0100001.rd1"));
    EXPECT_TRUE(f.exists("X0100001.tx1"));
    EXPECT_FALSE(f.app().running().processingOn);
    EXPECT_EQ(f.app().running().pauseReason, codepage::utf8ToCp1252(GetParam().message));
}

// Without any output and with BDT output but no BDT files, the long message is expected; with
// BDTnurSenden set and no output option, only the first sentence remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputCheckTest,
    ::testing::Values(
        OutputCase{"NoOutput", "LDT1=0\r\n", "",
                   "Für Port1 wurden keine Ausgabeoptionen festgelegt oder BDT-Ausgabe wurde ohne BDT-Datei(en) "
                   "gestartet !"},
        OutputCase{"BdtWithoutHandover", "LDT1=0\r\nBDT1=1\r\n", "",
                   "Für Port1 wurden keine Ausgabeoptionen festgelegt oder BDT-Ausgabe wurde ohne BDT-Datei(en) "
                   "gestartet !"},
        OutputCase{"SendOnlyWithoutOutput", "LDT1=0\r\n", "[bdt]\r\nBDTnurSenden=1\r\n",
                   "Für Port1 wurden keine Ausgabeoptionen festgelegt !"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CycleTest, ADueJobThatWasNotRunKeepsThePacket) {
    // BDT output without handover mode and without send-only: the BDT job is due but never runs.
    f.write("Quenlark.ini", readyIni("BDT1=1\r\n"));
    ASSERT_EQ(f.start(), app::StartStatus::Running);
    f.ui.messages.clear();
    packet("X0100001", kPacket);
    EXPECT_EQ(f.app().evaluationTick(), CycleOutcome::Paused);
    EXPECT_TRUE(f.exists("X0100001.rd1"));
    EXPECT_TRUE(f.exists("X0100001.tx1"));
    ASSERT_FALSE(f.ui.messages.empty());
    EXPECT_EQ(f.ui.messages.back().text, "Job Ausgabe BDT wurde nicht erledigt !");
    EXPECT_EQ(f.ui.messages.back().leftCaption, "Abbruch");
    EXPECT_FALSE(f.app().running().processingOn);
}

// Either outcome is accepted, but the rule must hold: the data file is gone only if an LDT file
// exists, and a packet that stays comes with a pause.
TEST_F(CycleTest, APacketIsDeletedOnlyWhenItsLdtJobIsDone) {
    startWith(readyIni());
    packet("X0100001", kPacket);
    auto outcome = f.app().evaluationTick();
    auto ldtFiles = files::listFiles(f.dataDir() / "export/ldt", [](std::string_view) { return true; });
    if (f.exists("X0100001.rd1")) {
        // Not exported: the packet stays and processing is paused.
        EXPECT_EQ(outcome, CycleOutcome::Paused);
        EXPECT_TRUE(f.exists("X0100001.tx1"));
        // Either no LDT file was written, or one was written and processing is still paused.
        EXPECT_TRUE(ldtFiles.empty() || !f.app().running().processingOn);
    } else {
        // Deleted: only after the LDT file was written.
        EXPECT_FALSE(ldtFiles.empty());
        EXPECT_FALSE(f.exists("X0100001.tx1"));
    }
}

// The stage file is written before the packet's export is (here the test filter is off: no filter writes it).
TEST_F(CycleTest, TheStageFileIsWrittenBeforeTheExport) {
    startWith(readyIni());
    packet("X0100001", kPacket);
    // The pointer is static so that the lambda, which captures nothing, can still reach ops.
    static std::vector<std::string>* seen = nullptr;
    std::vector<std::string> ops;
    seen = &ops;
    // Each file operation is recorded as "op name", with the name cut to 12 characters, so a
    // temporary file such as X0100001.LDT.<suffix> shows as "X0100001.LDT".
    platform::setFileOperationHook([](std::string_view op, const std::filesystem::path& p) {
        seen->push_back(std::string(op) + " " + p.filename().string().substr(0, 12));
    });
    const CycleOutcome outcome = f.app().evaluationTick();
    // The hook is reset before any ASSERT can return, so it never points at ops after ops is gone.
    platform::setFileOperationHook(nullptr);
    ASSERT_EQ(outcome, CycleOutcome::Handled) << f.ui.messages.size();
    ASSERT_FALSE(f.exists("X0100001.rd1"));
    const auto stage = std::find(ops.begin(), ops.end(), "write X0100001.dat");
    const auto exported = std::find(ops.begin(), ops.end(), "create X0100001.LDT");
    ASSERT_NE(exported, ops.end());
    // If the stage file was never written, stage equals ops.end(), which is not before exported,
    // and the test fails.
    EXPECT_LT(stage, exported);
}

TEST_F(CycleTest, APacketOfAnotherPortEndsThroughTheErrorExit) {
    startWith(readyIni());
    // The .rd2/.tx2 pair belongs to port 2, which readyIni does not set up, so both files go to
    // error with a log line that names the port.
    f.write("X0100001.rd2", kPacket);
    f.write("X0100001.tx2", "ref");
    EXPECT_EQ(f.app().evaluationTick(), CycleOutcome::Handled);
    EXPECT_TRUE(f.exists("error/X0100001.rd2"));
    EXPECT_TRUE(f.exists("error/X0100001.tx2"));
    EXPECT_EQ(monthlyLog(), now() + "  " + path("X0100001.rd2") + " > Port 2 ist nicht eingerichtet !\r\n");
}

TEST_F(CycleTest, TemporaryFilesOfAtomicWritesAreNoPackets) {
    startWith(readyIni());
    // A .part file left by an atomic write is not a packet and stays untouched.
    f.write("X0100001.tx1.123_4_0.part", "half");
    EXPECT_EQ(f.app().evaluationTick(), CycleOutcome::NoPacket);
    EXPECT_TRUE(f.exists("X0100001.tx1.123_4_0.part"));
}

// The one rule the cycle, the headless run and the main window share for what counts as a packet still to process.
TEST(PendingPackets, ReferenceFilesWithoutRegardToCaseButNoTemporaryFiles) {
    // A reference file ends in .tx plus a port digit, in any case; a further .part suffix, in any
    // case, excludes it.
    EXPECT_TRUE(eval::isPendingPacket("X0100001.tx1"));
    EXPECT_TRUE(eval::isPendingPacket("x0100001.TX1"));
    EXPECT_FALSE(eval::isPendingPacket("X0100001.rd1"));
    EXPECT_FALSE(eval::isPendingPacket("X0100001.tx1.123_4_0.part"));
    EXPECT_FALSE(eval::isPendingPacket("X0100001.tx1.123_4_0.PART"));
    TempDir dir;
    dir.write("X0100002.tx1", "ref");
    dir.write("x0100001.tx1", "ref");
    dir.write("X0100003.tx1.1_2_0.part", "half");
    dir.write("X0100003.rd1", "data");
    // X0100003 counts neither through its .part file nor through its data file. The order found
    // ignores case: x0100001 comes before X0100002.
    const auto found = eval::pendingPackets(dir.path());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].filename().string(), "x0100001.tx1");
    EXPECT_EQ(found[1].filename().string(), "X0100002.tx1");
}

TEST(PendingPackets, ReferenceNameGivesBaseNameAndPort) {
    // Base and port split at the last ".tx" in any case; the port is the single character after
    // it. So "a.tx.tx3" keeps "a.tx" as its base, "C.tx12" gives port "1" and "B.tx" gives an
    // empty port.
    const struct {
        const char* name;
        const char* base;
        const char* port;
    } cases[] = {
        {"X0100001.tx1", "X0100001", "1"},
        {"x0100001.TX2", "x0100001", "2"},
        {"a.tx.tx3", "a.tx", "3"},
        {"B.tx", "B", ""},
        {"C.tx12", "C", "1"},
    };
    for (const auto& c : cases) {
        const eval::ReferenceName ref = eval::splitReferenceName(c.name);
        EXPECT_EQ(ref.baseName, c.base) << c.name;
        EXPECT_EQ(ref.port, c.port) << c.name;
    }
}

// What the queue's listing tells the cycle about the packet it hands out: its data file and the absence of a journal
// only at the first hand-out (a paused packet's earlier cycle may have written a journal), the reference file's time
// whenever the check before the hand-out saw it.
TEST(PendingPackets, TheListingTellsDataFileAndJournalAtTheFirstHandOut) {
    TempDir dir;
    dir.write("X0100001.tx1", "ref");
    dir.write("X0100001.rd1", "data");
    dir.write("X0100002.tx1", "ref");
    dir.write("X0100002.jobs", "");
    dir.write("X0100003.tx2", "ref");
    dir.write("x0100003.RD2", "data"); // another case: looked up by the cycle
    // For the packet it last handed out, the queue's known() tells what the listing showed: a data
    // file of the same name, no journal, and the reference file's time once it has checked it.
    eval::PendingQueue queue;

    // First hand-out of X0100001: the listing showed its data file and no journal, and the time
    // stays unset.
    auto next = queue.next(dir.path());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->filename(), "X0100001.tx1");
    EXPECT_TRUE(queue.known().dataListed);
    EXPECT_TRUE(queue.known().noJournal);
    EXPECT_FALSE(queue.known().modified); // listed just now, not looked at

    // Handed out again (its cycle paused): nothing is taken from the listing any more.
    next = queue.next(dir.path());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->filename(), "X0100001.tx1");
    EXPECT_FALSE(queue.known().dataListed);
    EXPECT_FALSE(queue.known().noJournal);
    EXPECT_EQ(queue.known().modified, platform::modificationTimeSeconds(dir / "X0100001.tx1"));

    // With X0100001 gone the queue moves on. X0100002 has no data file and does have a journal, so
    // both flags are false, though this is its first hand-out.
    std::filesystem::remove(dir / "X0100001.tx1");
    next = queue.next(dir.path());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->filename(), "X0100002.tx1");
    EXPECT_FALSE(queue.known().dataListed);
    EXPECT_FALSE(queue.known().noJournal);
    EXPECT_TRUE(queue.known().modified);

    // After dropFront the queue hands out X0100003.tx2 even though X0100002.tx1 is still on disk.
    // Its data file is named in another case, so dataListed is false and the cycle must look it
    // up; there is no journal.
    queue.dropFront();
    next = queue.next(dir.path());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->filename(), "X0100003.tx2");
    EXPECT_FALSE(queue.known().dataListed);
    EXPECT_TRUE(queue.known().noJournal);
}

TEST_F(CycleTest, NothingIsTouchedWhileTheSetupDialogIsOpenButTheListIsTrimmed) {
    startWith(readyIni());
    for (int i = 0; i < 51; ++i)
        f.ui.list.push_back("line " + std::to_string(i));
    packet("X0100001", "");
    // While the setup dialog is open the tick returns Skipped and leaves the packet on disk.
    f.app().running().setupOpen = true;
    EXPECT_EQ(f.app().evaluationTick(), CycleOutcome::Skipped);
    EXPECT_TRUE(f.exists("X0100001.rd1"));
    ASSERT_EQ(f.ui.list.size(), 10u);
    EXPECT_EQ(f.ui.list.front(), "line 41");
}

TEST_F(CycleTest, AReenteredCycleReturnsAtOnce) {
    startWith(readyIni());
    packet("X0100001", "");
    // cycleRunning acts as a guard against re-entry: with it set, the tick returns at once without
    // touching the packet.
    f.app().running().cycleRunning = true;
    EXPECT_EQ(f.app().evaluationTick(), CycleOutcome::Skipped);
    EXPECT_TRUE(f.exists("X0100001.rd1"));
}

class ExitTest : public CycleTest {
protected:
    // Only the two paths are set; all flags start false, so each exit test sees only the flags
    // that the exit sets or clears.
    eval::CycleState state() {
        eval::CycleState s;
        s.dataPath = f.dataDir() / "X0100001.rd1";
        s.refPath = f.dataDir() / "X0100001.tx1";
        return s;
    }
};

TEST_F(ExitTest, NoTestExitGoesToTheNoTestDirectoryWithoutListLine) {
    startWith(readyIni());
    packet("X0100001", kPacket);
    auto s = state();
    eval::Env env = f.app().env();
    // The no-test exit returns true, moves both files to notest, adds no list line, logs "kein
    // Test" and sets both noTest and aborted.
    EXPECT_TRUE(eval::noTestExit(s, env, "Datei ist keine Messung !"));
    EXPECT_TRUE(f.exists("notest/X0100001.rd1"));
    EXPECT_TRUE(f.exists("notest/X0100001.tx1"));
    EXPECT_TRUE(f.ui.list.empty());
    EXPECT_EQ(monthlyLog(), now() + "  " + path("X0100001.rd1") + " > kein Test\r\n");
    EXPECT_TRUE(s.noTest);
    EXPECT_TRUE(s.aborted);
}

TEST_F(ExitTest, QuietErrorExitLogsButShowsNothingAndClearsTheFlags) {
    startWith(readyIni());
    packet("X0100001", kPacket);
    auto s = state();
    s.aborted = true;
    s.structureError = true;
    eval::Env env = f.app().env();
    // The quiet exit moves the packet to error and logs it, shows nothing, and clears aborted and
    // structureError.
    EXPECT_TRUE(eval::quietErrorExit(s, env, "Datei hat ungültiges Format !"_cp));
    EXPECT_TRUE(f.exists("error/X0100001.rd1"));
    EXPECT_TRUE(f.exists("error/X0100001.tx1"));
    EXPECT_TRUE(f.ui.list.empty());
    EXPECT_TRUE(f.ui.messages.empty());
    EXPECT_FALSE(s.aborted);
    EXPECT_FALSE(s.structureError);
    EXPECT_EQ(monthlyLog(), now() + "  " + path("X0100001.rd1") + " > Datei hat ungültiges Format !\r\n"_cp);
}

TEST_F(ExitTest, AnErrorExitThatCannotMoveThePacketPausesProcessing) {
    startWith(readyIni());
    packet("X0100001", kPacket);
    // A regular file where the error directory should be: the move cannot succeed.
    std::filesystem::remove_all(f.dataDir() / "error");
    // A regular file named error stands where the directory should be, so the move cannot succeed.
    f.write("error", "not a directory");
    auto s = state();
    eval::Env env = f.app().env();
    // errorExit returns false when it cannot move the packet; the packet stays and processing
    // pauses.
    EXPECT_FALSE(eval::errorExit(s, env, "Datei ist leer !"));
    EXPECT_TRUE(f.exists("X0100001.rd1"));
    EXPECT_FALSE(f.app().running().processingOn);
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_NE(f.ui.messages[0].text.find("nicht nach"), std::string::npos);
}

TEST(DueJobs, EveryDueJobMustBeDone) {
    AppFixture f;
    f.write("Quenlark.ini", readyIni("Orvel=1\r\n"));
    ASSERT_EQ(f.start(), app::StartStatus::Running);
    eval::Env env = f.app().env();
    struct Case {
        bool ldt, bdt, ldtDone, xmlDone, bdtDone, expected;
    };
    // Orvel is on, so the XML job is always due.
    const Case cases[] = {
        {false, false, false, true, false, true}, {false, false, false, false, false, false},
        {true, false, false, true, false, false}, {true, false, true, true, false, true},
        {true, true, true, true, false, false},   {true, true, true, true, true, true},
        {false, true, false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ldt << c.bdt << c.ldtDone << c.xmlDone << c.bdtDone);
        eval::CycleState s;
        s.snap.ldt = c.ldt;
        s.snap.bdt = c.bdt;
        s.ldtDone = c.ldtDone;
        s.xmlDone = c.xmlDone;
        s.bdtDone = c.bdtDone;
        EXPECT_EQ(eval::allDueJobsDone(s, env), c.expected);
    }
}

// The check asks the job table: marking each job done through the table's own flag leaves the others missing until
// the last one, in table order.
TEST(DueJobs, TheJobTableDrivesTheCheck) {
    AppFixture f;
    f.write("Quenlark.ini", readyIni("Orvel=1\r\n"));
    ASSERT_EQ(f.start(), app::StartStatus::Running);
    eval::Env env = f.app().env();
    // The job table's order is LDT, XML, BDT, and dueJobsNotDone reports the missing jobs in that
    // order.
    const auto& jobs = eval::jobTable();
    std::vector<std::string> names;
    for (const auto& job : jobs)
        names.push_back(job.name);
    EXPECT_EQ(names, (std::vector<std::string>{"LDT", "XML", "BDT"}));

    eval::CycleState s;
    s.snap.ldt = true;
    s.snap.bdt = false;
    auto missingNames = [&] {
        std::vector<std::string> out;
        for (const eval::JobDef* job : eval::dueJobsNotDone(s, env))
            out.push_back(job->name);
        return out;
    };
    EXPECT_EQ(missingNames(), (std::vector<std::string>{"LDT", "XML"}));
    s.snap.bdt = true;
    EXPECT_EQ(missingNames(), (std::vector<std::string>{"LDT", "XML", "BDT"}));
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_FALSE(eval::allDueJobsDone(s, env));
        // done is a pointer to a bool member of CycleState, and .* sets that flag in s. With all
        // three jobs due, each pass leaves one fewer missing: 2, then 1, then 0.
        s.*jobs[i].done = true;
        EXPECT_EQ(eval::dueJobsNotDone(s, env).size(), jobs.size() - i - 1);
    }
    EXPECT_TRUE(eval::allDueJobsDone(s, env));
    EXPECT_TRUE(s.ldtDone && s.xmlDone && s.bdtDone);
}

} // namespace
} // namespace ql::test

namespace ql::test {
namespace {

// Two patients in one received packet.
const char kTwoPatients[] = "H|\\^&|||DATEI-QNK^1|||||||P|1|20240513101112\r\n"
                            "P|1||4711||Muster^Max||19700101|M\r\n"
                            "O|1|12345||^^^HB\r\n"
                            "R|1|^^^HB|14.2|g/dl|||N||F||||20240513101000\r\n"
                            "P|2||4712||Muster^Erika||19720202|F\r\n"
                            "O|1|12346||^^^HB\r\n"
                            "R|1|^^^HB|12.9|g/dl|||N||F||||20240513101000\r\n"
                            "L|1|N\r\n";

TEST_F(CycleTest, APacketWithTwoPatientsIsSplitIntoNewlyNamedPackets) {
    startWith(readyIni());
    // The name counter starts at 0x41, so the two new packets get the next names, X0100042 and
    // X0100043, and the counter ends at 0x43.
    eval::writeNameCounter(f.dataDir(), 0x41);
    packet("X0100041", kTwoPatients);
    EXPECT_EQ(f.app().evaluationTick(), CycleOutcome::Handled);
    EXPECT_FALSE(f.exists("X0100041.rd1"));
    EXPECT_FALSE(f.exists("X0100041.tx1"));
    // Each new packet has H first, L last and exactly one P record, a reference file equal to its
    // data file, and a mark as a split part of a packet; the packet that was split is gone.
    for (const char* base : {"X0100042", "X0100043"}) {
        SCOPED_TRACE(base);
        auto lines = text::splitLines(f.read(std::string(base) + ".rd1"));
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(rec::recordType(lines.front()), 'H');
        EXPECT_EQ(rec::recordType(lines.back()), 'L');
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return rec::recordType(l) == 'P'; }),
                  1);
        EXPECT_EQ(f.read(std::string(base) + ".tx1"), f.read(std::string(base) + ".rd1"));
        EXPECT_TRUE(eval::isSplitSubPacket(f.dataDir(), base));
    }
    EXPECT_EQ(eval::readNameCounter(f.dataDir()), 0x43);
}

TEST_F(CycleTest, ANameLockHeldElsewhereKeepsTheUnsplitPacket) {
    startWith(readyIni());
    // Another owner holds the name lock, so the packet cannot be split: the tick pauses, keeps the
    // packet whole and creates no new name.
    platform::NameLock receiver(f.dataDir());
    ASSERT_TRUE(receiver.acquire(f.clock, "2"));
    packet("X0100001", kTwoPatients);
    EXPECT_EQ(f.app().evaluationTick(), CycleOutcome::Paused);
    EXPECT_TRUE(f.exists("X0100001.rd1"));
    EXPECT_TRUE(f.exists("X0100001.tx1"));
    EXPECT_FALSE(f.exists("X0100002.rd1"));
    ASSERT_FALSE(f.ui.messages.empty());
    EXPECT_EQ(f.ui.messages.back().text, eval::nameLockFailedMessage());
    EXPECT_EQ(f.app().running().pauseReason, eval::nameLockFailedMessage());
}

TEST_F(CycleTest, AnUnexpectedFailurePausesAndKeepsThePacket) {
    startWith(readyIni());
    // A directory where the data file should be: it exists but cannot be read.
    std::filesystem::create_directories(f.dataDir() / "X0100001.rd1");
    f.write("X0100001.tx1", "ref");
    EXPECT_EQ(f.app().evaluationTick(), CycleOutcome::Paused);
    EXPECT_TRUE(f.exists("X0100001.tx1"));
    EXPECT_TRUE(std::filesystem::is_directory(f.dataDir() / "X0100001.rd1"));
    EXPECT_FALSE(f.app().running().processingOn);
    // cycleRunning is cleared even after the unexpected failure; a flag left set would make every
    // later tick return Skipped.
    EXPECT_FALSE(f.app().running().cycleRunning);
    ASSERT_EQ(f.ui.list.size(), 1u);
    // The list line has to start with the unexpected-error prefix; the exception's own text
    // follows and is not fixed.
    EXPECT_EQ(f.ui.list[0].rfind("->ERROR X0100001.rd1 Unerwarteter Fehler: ", 0), 0u) << f.ui.list[0];
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_NE(f.ui.messages[0].text.find("Verarbeitung unterbrochen !"), std::string::npos);
    EXPECT_NE(monthlyLog().find(path("X0100001.rd1") + " > Unerwarteter Fehler: "), std::string::npos);
}

// A journal's log lines come back whole, tabs in the line included, beside the other records and inside a group's
// journal; a journal written before log lines were recorded reads as before.
TEST(PacketJournal, LogLinesSurviveTheJournalText) {
    eval::PacketJournal j;
    j.staged.push_back({"LDT", "/d/export/X.LDT.1_2_3.part", "/d/export/X.LDT"});
    j.doneJobs.push_back("XML");
    // The second log line holds a tab, which must survive text() and parse unchanged.
    j.logLines.push_back({"/d/LL202405.log", "13.05.2024 10:11:12  K-1000|P-77|Muster, Max|/d/export/X.LDT - 4 Tests"});
    j.logLines.push_back({"/d/LL202405.log", "X.LDT: Hinweis\tmit Tab"});
    j.packetDone = true;
    // An ASSERT in this lambda leaves only the lambda on failure, which is why the sizes are
    // checked before the elements are indexed.
    const auto same = [](const eval::PacketJournal& a, const eval::PacketJournal& b) {
        ASSERT_EQ(a.logLines.size(), b.logLines.size());
        for (std::size_t i = 0; i < a.logLines.size(); ++i) {
            EXPECT_EQ(a.logLines[i].file, b.logLines[i].file);
            EXPECT_EQ(a.logLines[i].line, b.logLines[i].line);
        }
        EXPECT_EQ(a.doneJobs, b.doneJobs);
        ASSERT_EQ(a.staged.size(), b.staged.size());
        EXPECT_EQ(a.staged[0].target, b.staged[0].target);
        EXPECT_EQ(a.packetDone, b.packetDone);
    };
    same(j, eval::PacketJournal::parse(j.text()));
    eval::GroupJournal g;
    g.packets.emplace_back("X0100001", j);
    g.packets.emplace_back("X0100002", eval::PacketJournal{});
    // The group journal writes each packet's journal under its base name, and parse returns them
    // in order, an empty journal included.
    const eval::GroupJournal back = eval::GroupJournal::parse(g.text());
    ASSERT_EQ(2u, back.packets.size());
    same(j, back.packets[0].second);
    // An older journal with no log line records still parses, giving an empty logLines.
    EXPECT_TRUE(eval::PacketJournal::parse("LDT\r\ndone\r\n").logLines.empty());
}

} // namespace
} // namespace ql::test
