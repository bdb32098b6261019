// Whole runs of the headless service in-process: prepared data directories under tests/data/datadirs/, the exit
// status, the messages on standard error and the files left behind.

#include "base/codepage.h"
#include "base/ini.h"
#include "base/text.h"
#include "platform/instance_lock.h"
#include "program/headless.h"
#include "support/app_fixture.h"
#include "support/headless_run.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

namespace ql::test {
namespace {

using namespace ql::literals;

// Runs on an empty program directory beside the data directory.
using HeadlessRun = HeadlessDataDir;

TEST_F(HeadlessRun, EmptyDataDirectoryGetsSettingsDirectoriesAndShutdownFiles) {
    prepare("");
    ASSERT_EQ(run(), app::kExitOk) << stderrText;
    IniFile ini(data() / "Quenlark.ini");
    EXPECT_EQ(ini.read("geraet", "count"), "89");
    EXPECT_EQ(ini.read("geraet", "item1"), "ABL");
    EXPECT_EQ(ini.read("geraet", "com1"), "nil");
    EXPECT_EQ(ini.read("bdt", "FK8000"), "6310");
    EXPECT_EQ(ini.read("bdt", "item"), "6228");
    EXPECT_EQ(ini.read("bdt", "ident"), "3000");
    EXPECT_EQ(ini.read("settings", "kom13LDT"), "1");
    EXPECT_EQ(ini.read("settings", "vortext"),
              "{Geraet1}: Messung vom {BDatum} um {BZeit} Uhr - Patient Nr.: {PNummer}");
    EXPECT_EQ(ini.read("8220", "9212"), "LDT1014.01");
    EXPECT_EQ(ini.read("verwaltung", "lastFname"), "1");
    EXPECT_EQ(ini.read("last", "com1"), "0");
    EXPECT_EQ(ini.read("stuff", "firstbig"), "1");
    for (const char* dir : {"data", "error", "ablage", "notest", "export/ldt", "export/XML"})
        EXPECT_TRUE(std::filesystem::is_directory(data() / dir)) << dir;
    EXPECT_EQ(read("param.num"), "");
    EXPECT_EQ(read("kill1.job"), "wm_quit\r\n");
    EXPECT_EQ(read("results.log"), "com1_1: 0\r\ncom1_2: 0\r\ncom1_3: 0\r\ncom1_4: 0\r\ncom1_5: 0\r\ncom1_6: 0\r\n"
                                   "com1_7: 0\r\ncom1_8: 0\r\ncom1_9: 0\r\ncom1_10: 0\r\ncom1_11: 0\r\n");
    EXPECT_TRUE(saidLine("Im Setup fehlen noch Angaben (hellblaue Felder)."));
}

TEST_F(HeadlessRun, NoDeviceClassPausesWithExitStatus3AndThePacketStays) {
    prepare("no_device_class");
    EXPECT_EQ(run(), app::kExitPaused);
    EXPECT_TRUE(saidLine("Für Port1 wurde keine Geräteklasse festgelegt !"));
    EXPECT_TRUE(saidLine("[list] Verarbeitung unterbrochen !"));
    EXPECT_TRUE(saidLine("Verarbeitung unterbrochen: Für Port1 wurde keine Geräteklasse festgelegt !"));
    EXPECT_TRUE(exists("X0100001.rd1"));
    EXPECT_TRUE(exists("X0100001.tx1"));
    // The shutdown runs all the same.
    EXPECT_EQ(read("kill1.job"), "wm_quit\r\n");
    EXPECT_TRUE(exists("results.log"));
}

// A port without output options pauses the same way and also leaves both packet files in place.
TEST_F(HeadlessRun, NoOutputOptionPausesWithExitStatus3) {
    prepare("no_output_option");
    EXPECT_EQ(run(), app::kExitPaused);
    EXPECT_TRUE(saidLine("Für Port1 wurden keine Ausgabeoptionen festgelegt oder BDT-Ausgabe wurde ohne "
                         "BDT-Datei(en) gestartet !"));
    EXPECT_TRUE(exists("X0100001.rd1"));
    EXPECT_TRUE(exists("X0100001.tx1"));
}

// A reference file without its data file is moved to the error directory and pauses the run.
// LL202405.log gets one line with the time, the path of the missing data file and the reason.
TEST_F(HeadlessRun, ReferenceWithoutDataGoesToTheErrorDirectoryAndPauses) {
    prepare("tx_without_rd");
    EXPECT_EQ(run(), app::kExitPaused);
    EXPECT_EQ(read("error/X0100001.tx1"), "\x02raw\x03\r\n");
    EXPECT_FALSE(exists("X0100001.tx1"));
    EXPECT_TRUE(saidLine("Fehler: Referenz vorhanden,  / Daten X0100001.rd1 fehlen !"));
    EXPECT_TRUE(saidLine("[list] ->ERROR X0100001.rd1 TXi vorhanden, RDi fehlt ! " + now()));
    EXPECT_EQ(read("LL202405.log"),
              now() + "  " + (data() / "X0100001.rd1").string() + " > TXi vorhanden, RDi fehlt !\r\n");
}

// An empty data file ends its packet without pausing: both files go to the error directory and
// abc.txt is not created. RB202405.buf keeps the reference file name directly followed by its
// content.
TEST_F(HeadlessRun, EmptyDataFileEndsInTheErrorDirectoryWithItsLogLine) {
    prepare("empty_data_file");
    EXPECT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_FALSE(exists("abc.txt"));
    EXPECT_EQ(read("error/X0100001.rd1"), "");
    EXPECT_EQ(read("error/X0100001.tx1"), "\x02raw\x03\r\n");
    EXPECT_FALSE(exists("X0100001.rd1"));
    EXPECT_FALSE(exists("X0100001.tx1"));
    EXPECT_EQ(read("LL202405.log"), now() + "  " + (data() / "X0100001.rd1").string() + " > Datei ist leer !\r\n");
    EXPECT_EQ(read("data/RB202405.buf"), "X0100001.tx1\x02raw\x03\r\n");
    EXPECT_TRUE(saidLine("[list] ->ERROR X0100001.rd1 Datei ist leer ! " + now()));
    EXPECT_TRUE(saidLine("Fehler bei X0100001 ! / Port1: DATEI-QNK / Datenpaket ungültig ! / Senden wiederholen !"));
}

// Temporary files are named file.pid_x_y.part. At start, those whose writer process no longer runs
// are deleted in the data directory, export/ldt and ablage. One from the running test process
// stays, and so does a .part name without that pattern.
TEST_F(HeadlessRun, TemporaryFilesOfAStoppedWriterAreRemovedAtStart) {
    prepare("");
    // 99999999 is above any process id: that writer is gone. Our own process still runs: its file stays.
    const std::string ownPid = std::to_string(::getpid());
    tmp.write("data/X0100001.tx1.99999999_12_0.part", "half");
    tmp.write("data/export/ldt/X0100001.LDT.99999999_3_1.part", "half");
    tmp.write("data/ablage/X0100001.jobs.99999999_4_2.part", "half");
    tmp.write("data/X0100002.rd1." + ownPid + "_1_1.part", "in flight");
    tmp.write("data/export/ldt/notes.part", "not ours");
    EXPECT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_FALSE(exists("X0100001.tx1.99999999_12_0.part"));
    EXPECT_FALSE(exists("export/ldt/X0100001.LDT.99999999_3_1.part"));
    EXPECT_FALSE(exists("ablage/X0100001.jobs.99999999_4_2.part"));
    EXPECT_EQ(read("X0100002.rd1." + ownPid + "_1_1.part"), "in flight");
    EXPECT_EQ(read("export/ldt/notes.part"), "not ours");
}

// Leftover packet and acknowledgement files from the prepared directory end up in error, not in
// the data directory.
TEST_F(HeadlessRun, XclearMovesLeftoversBeforeTheFirstCycle) {
    prepare("xclear_leftovers");
    EXPECT_EQ(run(), app::kExitOk) << stderrText;
    for (const char* name : {"X0100007.rd1", "X0100007.tx1", "CLINITEK_STATUS.ack"}) {
        EXPECT_FALSE(exists(name)) << name;
        EXPECT_TRUE(exists(std::string("error/") + name)) << name;
    }
}

// Lines of param.num older than 100 days are dropped. The kept lines show that both a date with a
// time and a bare date are read.
TEST_F(HeadlessRun, ParamNumLosesLinesOlderThan100Days) {
    prepare("param_num_old_lines");
    EXPECT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_EQ(read("param.num"), "1|HB|14.2|03.02.2024 10:00:00|x\r\n4|HK|40|13.05.2024|y\r\n");
}

// Ages are set against the fake clock. A file aged 21 * 86400 + 60 seconds, a minute past 21 days,
// is removed, while one exactly 20 days old stays.
TEST_F(HeadlessRun, OldFilesAreRemovedByAge) {
    prepare("empty_data_file");
    tmp.write("data/error/old.rd1", "x");
    tmp.write("data/error/young.rd1", "x");
    setModificationTime(data() / "error/old.rd1", unixSeconds(clock) - 21 * 86400 - 60);
    setModificationTime(data() / "error/young.rd1", unixSeconds(clock) - 20 * 86400);
    EXPECT_EQ(run(), app::kExitOk) << stderrText;
    EXPECT_FALSE(exists("error/old.rd1"));
    EXPECT_TRUE(exists("error/young.rd1"));
}

// The program directory holds aver.zei, which names the practice directory. The run moves the ini
// files and param.num from the program directory into praxis/Quenlark and runs there, leaving
// aver.zei where it was.
TEST_F(HeadlessRun, MigrationWithAverZeiMovesTheOldFiles) {
    std::filesystem::copy(fixture("datadirs/migration/prog"), tmp.path() / "prog",
                          std::filesystem::copy_options::recursive);
    tmp.write("prog/aver.zei", (tmp.path() / "praxis").string() + "\r\n");
    app::Options options;
    options.headless = true;
    options.once = true;
    options.programDir = tmp.path() / "prog";
    EXPECT_EQ(runWith(options), app::kExitOk) << stderrText;
    EXPECT_EQ(tmp.read("praxis/Quenlark/QuenCom1.ini"), "[items]\r\nitem1=HB\r\n");
    EXPECT_EQ(tmp.read("praxis/Quenlark/param.num"), "4|HK|40|13.05.2024|y\r\n");
    EXPECT_EQ(IniFile(tmp.path() / "praxis/Quenlark/Quenlark.ini").read("8220", "0216"), "Musterstadt");
    EXPECT_TRUE(tmp.exists("praxis/Quenlark/kill1.job"));
    for (const char* name : {"prog/Quenlark.ini", "prog/QuenCom1.ini", "prog/param.num"})
        EXPECT_FALSE(tmp.exists(name)) << name;
    EXPECT_TRUE(tmp.exists("prog/aver.zei"));
}

// A regular file stands where a parent of the data directory should be, so creating it fails. The
// run ends with kExitStartFailed and names the param.num it could not create.
TEST_F(HeadlessRun, DataDirectoryThatCannotBeCreatedEndsWithStatus1) {
    tmp.write("blocker", "a file, not a directory");
    app::Options options;
    options.headless = true;
    options.once = true;
    options.dataDir = tmp.path() / "blocker" / "data";
    options.programDir = tmp.path();
    EXPECT_EQ(runWith(options), app::kExitStartFailed);
    EXPECT_TRUE(saidLine("Fehler ! / Kann " + (tmp.path() / "blocker/data/param.num").string() + " / nicht anlegen !"))
        << stderrText;
}

// While the test holds the instance lock on the data directory, the run reports that one is
// already running and ends with kExitOk. It writes no shutdown file and leaves the packet where it
// was.
TEST_F(HeadlessRun, ASecondInstanceReportsAndLeavesNoTrace) {
    prepare("no_device_class");
    platform::InstanceLock first;
    ASSERT_EQ(first.acquire(data()), platform::InstanceLock::Result::Acquired);
    EXPECT_EQ(run(), app::kExitOk);
    EXPECT_NE(stderrText.find("läuft bereits"), std::string::npos) << stderrText;
    EXPECT_FALSE(exists("kill1.job"));
    EXPECT_FALSE(exists("error/X0100001.rd1"));
    EXPECT_TRUE(exists("X0100001.rd1"));
}

// Without options.once the service keeps cycling until a stop is requested. requestHeadlessStop
// from inside the clock's wait ends the loop, and the normal shutdown still writes kill1.job and
// results.log.
TEST_F(HeadlessRun, TheLoopEndsOnAStopRequestThroughTheNormalShutdown) {
    prepare("");
    app::Options options;
    options.headless = true;
    options.dataDir = data();
    options.programDir = tmp.path();
    // Waiting moves the fake time on; after 50 waits (5 s) the stop is requested, as SIGTERM would.
    class StoppingClock : public FakeClock {
    public:
        // Each wait first advances the fake time and then counts, so the 50th wait asks for the
        // stop.
        void wait(std::chrono::milliseconds d) override {
            FakeClock::wait(d);
            if (++m_waits == 50)
                app::requestHeadlessStop();
        }

    private:
        // Counts the waits of this one run, starting from zero.
        int m_waits = 0;
    } stoppingClock;
    std::ostringstream err;
    EXPECT_EQ(app::runHeadless(options, err, stoppingClock), app::kExitOk);
    EXPECT_EQ(read("kill1.job"), "wm_quit\r\n");
    EXPECT_TRUE(exists("results.log"));
}

} // namespace
} // namespace ql::test
