#include "base/codepage.h"
#include "base/ini.h"
#include "base/text.h"
#include "program/application.h"
#include "support/app_fixture.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ql::test {
namespace {

using namespace ql::literals;
using app::StartStatus;

constexpr std::int64_t kDay = 86400;

std::string crlf(std::initializer_list<std::string> lines) {
    return text::joinLines(std::vector<std::string>(lines));
}

TEST(Startup, FirstStartWritesDefaultsDirectoriesAndAsksForPracticeData) {
    AppFixture f;
    ASSERT_EQ(f.start(), StartStatus::Running);
    for (const char* dir : {"data", "error", "ablage", "notest", "export/ldt", "export/XML"})
        EXPECT_TRUE(std::filesystem::is_directory(f.dataDir() / dir)) << dir;
    EXPECT_TRUE(f.exists("param.num"));
    IniFile ini(f.dataDir() / "Quenlark.ini");
    EXPECT_EQ(ini.read("geraet", "count"), "89");
    EXPECT_EQ(ini.read("geraet", "com1"), "nil");
    EXPECT_EQ(ini.read("bdt", "fk8000"), "6310");
    EXPECT_EQ(ini.read("bdt", "gdt"), "1");
    EXPECT_EQ(ini.read("settings", "abstand2"), "8");
    EXPECT_EQ(ini.read("8220", "9212"), "LDT1014.01");
    EXPECT_EQ(ini.read("dir", "ldtSD"), (f.dataDir() / "export/Sammeldat.LDT").string());
    EXPECT_FALSE(ini.read("8220", "0201"));
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.messages[0].text, "Im Setup fehlen noch Angaben (hellblaue Felder).");
    EXPECT_EQ(f.ui.messages[0].leftCaption, "ok");
    EXPECT_TRUE(f.app().running().evaluationTimerOn);
    EXPECT_TRUE(f.app().running().supervisionTimerOn);
}

TEST(Startup, LdtVersionIsRewrittenAtEveryStart) {
    AppFixture f;
    f.write("Quenlark.ini", readyIni("LDT_aD=1\r\n", "DATEI-QNK", "[8220]\r\n9212=falsch\r\n"));
    ASSERT_EQ(f.start(), StartStatus::Running);
    EXPECT_EQ(IniFile(f.dataDir() / "Quenlark.ini").read("8220", "9212"), "LDT1001.02");
    EXPECT_TRUE(f.ui.messages.empty());
}

TEST(Startup, KillJobOfTheLastRunIsDeletedAtStart) {
    AppFixture f;
    f.write("kill1.job", "wm_quit\r\n");
    ASSERT_EQ(f.start(), StartStatus::Running);
    EXPECT_FALSE(f.exists("kill1.job"));
}

TEST(Startup, OldFilesAreCleanedUpByAge) {
    AppFixture f;
    f.write("Quenlark.ini", readyIni("", "DATEI-QNK", "[stuff]\r\nclear=10\r\n"));
    std::int64_t now = unixSeconds(f.clock);
    struct Case {
        const char* file;
        std::int64_t age;
        bool stays;
    };
    const Case cases[] = {
        {"error/old.rd1", 10 * kDay + 1, false}, {"error/exact.rd1", 10 * kDay, true},
        {"ablage/old.dat", 11 * kDay, false},    {"ablage/new.dat", 9 * kDay, true},
        {"notest/old.tx1", 30 * kDay, false},    {"export/ldt/old.LDT", 30 * kDay, true},
    };
    for (const auto& c : cases) {
        f.write(c.file, "x");
        setModificationTime(f.dataDir() / c.file, now - c.age);
    }
    ASSERT_EQ(f.start(), StartStatus::Running);
    for (const auto& c : cases)
        EXPECT_EQ(f.exists(c.file), c.stays) << c.file;
}

TEST(Startup, ParamNumKeepsLinesOfTheLast100Days) {
    AppFixture f;
    f.write("Quenlark.ini", readyIni());
    // The fake clock stands at 13.05.2024; 100 days before is 03.02.2024.
    f.write("param.num", crlf({"a|b|c|03.02.2024 10:00|x", "a|b|c|02.02.2024|x", "a|b|c| 13.05.2024 |x",
                               "a|b|c|kein Datum|x", "a|b|c|31.02.2024|x", "ohne Felder", "a|b|c|1.3.2024"}));
    ASSERT_EQ(f.start(), StartStatus::Running);
    EXPECT_EQ(f.read("param.num"), crlf({"a|b|c|03.02.2024 10:00|x", "a|b|c| 13.05.2024 |x", "a|b|c|1.3.2024"}));
}

TEST(Startup, XclearMovesLeftoverPacketsAndAcknowledgementsToTheErrorDirectory) {
    AppFixture f;
    f.write("Quenlark.ini", readyIni("xclear=1\r\n"));
    for (const char* name : {"X0100001.rd1", "x0100001.TX1", "K-1000.ack", "Y0100001.rd1", "X0100002.dat", "Xa.rd"})
        f.write(name, "x");
    ASSERT_EQ(f.start(), StartStatus::Running);
    for (const char* moved : {"X0100001.rd1", "x0100001.TX1", "K-1000.ack"}) {
        EXPECT_FALSE(f.exists(moved)) << moved;
        EXPECT_TRUE(f.exists(std::string("error/") + moved)) << moved;
    }
    for (const char* stays : {"Y0100001.rd1", "X0100002.dat", "Xa.rd"})
        EXPECT_TRUE(f.exists(stays)) << stays;
}

TEST(Startup, WithoutXclearLeftoverPacketsStay) {
    AppFixture f;
    f.write("Quenlark.ini", readyIni());
    f.write("X0100001.rd1", "x");
    ASSERT_EQ(f.start(), StartStatus::Running);
    EXPECT_TRUE(f.exists("X0100001.rd1"));
}

TEST(Startup, ExportDirectoryThatCannotBeCreatedEndsTheStart) {
    AppFixture f;
    f.tmp.write("blocker", "a file");
    std::string dir = (f.tmp.path() / "blocker" / "ldt").string();
    f.write("Quenlark.ini", readyIni("", "DATEI-QNK", "[dir]\r\nldt=" + dir + "\r\n"));
    EXPECT_EQ(f.start(), StartStatus::Failed);
    ASSERT_FALSE(f.ui.messages.empty());
    EXPECT_EQ(f.ui.messages.back().text, "Kann " + dir + "/ nicht finden/anlegen !");
    EXPECT_EQ(f.ui.messages.back().leftCaption, "Abbruch");
    EXPECT_TRUE(f.app().quitRequested());
}

TEST(Startup, ExportGroupOwnsTheExportDirectoriesAndPassesOnToNewFiles) {
    // The process's own group: a group every user may hand its files to.
    const struct group* own = ::getgrgid(::getgid());
    ASSERT_NE(own, nullptr);
    AppFixture f;
    f.write("Quenlark.ini", readyIni(std::string("exportgroup=") + own->gr_name + "\r\n"));
    ASSERT_EQ(f.start(), StartStatus::Running);
    for (const char* dir : {"export/ldt", "export/XML"}) {
        struct stat st {};
        ASSERT_EQ(::stat((f.dataDir() / dir).c_str(), &st), 0) << dir;
        EXPECT_EQ(st.st_gid, own->gr_gid) << dir;
        EXPECT_NE(st.st_mode & S_ISGID, 0u) << dir;
    }
}

TEST(Startup, UnknownExportGroupEndsTheStart) {
    AppFixture f;
    f.write("Quenlark.ini", readyIni("exportgroup=keine-solche-gruppe\r\n"));
    EXPECT_EQ(f.start(), StartStatus::Failed);
    ASSERT_FALSE(f.ui.messages.empty());
    EXPECT_EQ(f.ui.messages.back().text,
              "Kann " + (f.dataDir() / "export/ldt/").string() + " nicht der Gruppe keine-solche-gruppe zuordnen !");
}

TEST(Startup, ExportPathsGetTheirDefaultsAndFileNames) {
    AppFixture f;
    f.write("Quenlark.ini", readyIni("", "DATEI-QNK",
                                     "[dir]\r\nldt=" + (f.tmp.path() / "out\\ldt").string() +
                                         "\r\nldtSD=" + (f.tmp.path() / "sd/").string() +
                                         "\r\nPfadDatei=" + (f.tmp.path() / "in/").string() + "\r\n"));
    ASSERT_EQ(f.start(), StartStatus::Running);
    const auto& p = f.app().running().paths;
    EXPECT_EQ(p.ldtDir.string(), (f.tmp.path() / "out/ldt/").string());
    EXPECT_EQ(p.xmlDir.string(), (f.dataDir() / "export/XML/").string());
    EXPECT_EQ(p.ldtSdPath.string(), (f.tmp.path() / "sd/Sammeldat.LDT").string());
    EXPECT_EQ(p.fileDevicePath.string(), (f.tmp.path() / "in/Test.*").string());
    EXPECT_EQ(p.bdtSendPath.string(), (f.dataDir() / "BDTIN.BDT").string());
    EXPECT_TRUE(std::filesystem::is_directory(f.tmp.path() / "out/ldt"));
}

TEST(Startup, DataDirectoryThatCannotBeCreatedFailsWithTheParamNumMessage) {
    AppFixture f;
    f.tmp.write("blocker", "a file");
    f.options.dataDir = f.tmp.path() / "blocker" / "data";
    EXPECT_EQ(f.start(), StartStatus::Failed);
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.messages[0].text,
              "Fehler !\r\nKann " + (f.tmp.path() / "blocker/data/param.num").string() + "\r\nnicht anlegen !");
    EXPECT_EQ(f.ui.messages[0].leftCaption, "Abbruch");
}

TEST(Startup, ASecondInstanceOnTheSameDataDirectoryEndsQuietly) {
    AppFixture first;
    ASSERT_EQ(first.start(), StartStatus::Running);
    ScriptedUi ui;
    app::Application second(first.options, first.clock, ui, first.hooks);
    EXPECT_EQ(second.start(), StartStatus::SecondInstance);
    EXPECT_TRUE(ui.messages.empty());
    // The second start leaves no trace.
    second.shutdown();
    EXPECT_FALSE(first.exists("kill1.job"));
}

TEST(Startup, MigrationMovesTheFilesOfTheProgramDirectoryIntoTheDataDirectory) {
    AppFixture f;
    f.options.dataDir.reset();
    f.tmp.write("prog/aver.zei", (f.tmp.path() / "praxis").string() + " weitere Worte\r\n");
    f.tmp.write("prog/Quenlark.ini", readyIni());
    f.tmp.write("prog/QuenCom1.ini", "[items]\r\n");
    f.tmp.write("prog/param.num", "a|b|c|13.05.2024|d\r\n");
    ASSERT_EQ(f.start(), StartStatus::Running);
    auto data = f.tmp.path() / "praxis/Quenlark";
    EXPECT_EQ(f.app().running().paths.dataDir.string(), data.string() + "/");
    EXPECT_TRUE(f.app().running().dataDirFromAverZei);
    EXPECT_EQ(f.tmp.read("praxis/Quenlark/QuenCom1.ini"), "[items]\r\n");
    EXPECT_EQ(f.tmp.read("praxis/Quenlark/param.num"), "a|b|c|13.05.2024|d\r\n");
    EXPECT_EQ(IniFile(data / "Quenlark.ini").read("8220", "0203"), "Praxis Dr. Muster");
    for (const char* name : {"prog/Quenlark.ini", "prog/QuenCom1.ini", "prog/param.num"})
        EXPECT_FALSE(f.tmp.exists(name)) << name;
    EXPECT_EQ(f.app().running().paths.testListPath, data / "QuenCom1.ini");
}

TEST(Startup, MigrationKeepsBothFilesWhenTheTargetExists) {
    AppFixture f;
    f.options.dataDir.reset();
    f.tmp.write("prog/aver.zei", (f.tmp.path() / "praxis/").string() + "\r\n");
    f.tmp.write("prog/Quenlark.ini", "[geraet]\r\ncom1=alt\r\n");
    f.tmp.write("praxis/Quenlark/Quenlark.ini", readyIni());
    ASSERT_EQ(f.start(), StartStatus::Running);
    EXPECT_EQ(f.tmp.read("prog/Quenlark.ini"), "[geraet]\r\ncom1=alt\r\n");
    EXPECT_EQ(IniFile(f.tmp.path() / "praxis/Quenlark/Quenlark.ini").read("geraet", "com1"), "DATEI-QNK");
    std::string log = f.tmp.read("praxis/Quenlark/LL202405.log");
    EXPECT_NE(log.find((f.tmp.path() / "prog/Quenlark.ini").string() + " nicht übernommen, "_cp), std::string::npos)
        << log;
}

TEST(Activation, LowDiskSpaceStopsTheProgram) {
    AppFixture f;
    f.write("Quenlark.ini", readyIni());
    f.hooks.freeSpace = [](const std::filesystem::path&) {
        return std::optional<std::uint64_t>(app::kMinFreeSpace - 1);
    };
    ASSERT_EQ(f.start(), StartStatus::Running);
    EXPECT_TRUE(f.app().quitRequested());
    EXPECT_FALSE(f.app().running().evaluationTimerOn);
    EXPECT_EQ(f.ui.beeps, 1);
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.messages[0].text,
              "Die Kapazität des Mediums hat die Grenze von 100 MByte unterschritten. QUENLARK wird nicht gestartet, "
              "weil die Datensicherheit nicht gewährleistet ist.\r\nLöschen Sie Dateien bzw. informieren Sie Ihren "
              "Service."_cp);
    EXPECT_EQ(f.ui.messages[0].leftCaption, "Abbruch");
}

TEST(Activation, ExactlyTheLimitIsEnough) {
    AppFixture f;
    f.write("Quenlark.ini", readyIni());
    f.hooks.freeSpace = [](const std::filesystem::path&) { return std::optional<std::uint64_t>(app::kMinFreeSpace); };
    ASSERT_EQ(f.start(), StartStatus::Running);
    EXPECT_FALSE(f.app().quitRequested());
    EXPECT_TRUE(f.app().running().evaluationTimerOn);
}

TEST(Activation, ReadsTextsPortsAndProtocol) {
    AppFixture f;
    f.write("Quenlark.ini", "[mode]\r\ncom1=9600,n,8,1,x 10 ASTM2 30000 100\r\n" +
                                readyIni("port1=3\r\nvortext=vor {BDatum}\r\nnachtext=nach\r\n"));
    std::vector<int> asked;
    f.hooks.portPresent = [&](int n, std::string_view, std::string_view protocol) {
        asked.push_back(n);
        EXPECT_EQ(protocol, "ASTM2");
        return n == 3;
    };
    ASSERT_EQ(f.start(), StartStatus::Running);
    const auto& run = f.app().running();
    EXPECT_EQ(run.preText, "vor {BDatum}");
    EXPECT_EQ(run.postText, "nach");
    EXPECT_EQ(asked.size(), 20u);
    EXPECT_TRUE(run.portPresent[2]);
    EXPECT_FALSE(run.portPresent[0]);
    EXPECT_EQ(f.ui.labels["labelp1"], "ASTM2");
    EXPECT_EQ(f.ui.labels["LabelCom"], "com3");
    EXPECT_EQ(f.ui.labels["Label1"], "DATEI-QNK");
}

TEST(Shutdown, WritesJobFileSettingsAndEventCounters) {
    AppFixture f;
    f.write("Quenlark.ini", readyIni("", "DATEI-QNK", "[last]\r\ncom1=0\r\n"));
    ASSERT_EQ(f.start(), StartStatus::Running);
    auto& run = f.app().running();
    for (std::size_t i = 0; i < run.eventCounters.size(); ++i)
        run.eventCounters[i] = static_cast<long long>(i + 1) * 10;
    run.portSwitchedOn = true;
    run.firstBig = false;
    f.app().shutdown();
    EXPECT_EQ(f.read("kill1.job"), "wm_quit\r\n");
    EXPECT_EQ(f.read("results.log"),
              crlf({"com1_1: 10", "com1_2: 20", "com1_3: 30", "com1_4: 40", "com1_5: 50", "com1_6: 60", "com1_7: 70",
                    "com1_8: 80", "com1_9: 90", "com1_10: 100", "com1_11: 110"}));
    IniFile ini(f.dataDir() / "Quenlark.ini");
    EXPECT_EQ(ini.read("last", "com1"), "1");
    EXPECT_EQ(ini.read("stuff", "firstbig"), "0");
}

TEST(ParamDates, OnlyRealDatesAreRead) {
    EXPECT_TRUE(app::parseDate("29.02.2024"));
    EXPECT_FALSE(app::parseDate("29.02.2023"));
    EXPECT_TRUE(app::parseDate("1.2.2024"));
    EXPECT_FALSE(app::parseDate("01.02.24"));
    EXPECT_FALSE(app::parseDate("01-02-2024"));
    EXPECT_FALSE(app::parseDate(""));
    auto d = app::parseDate(" 07.11.2023 ");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->day, 7);
    EXPECT_EQ(d->month, 11);
    EXPECT_EQ(d->year, 2023);
}

} // namespace
} // namespace ql::test

namespace ql::test {
namespace {

TEST(Shutdown, WaitsForARunningCycleToReturn) {
    AppFixture f;
    f.write("Quenlark.ini", readyIni());
    ASSERT_EQ(f.start(), app::StartStatus::Running);
    f.app().running().cycleRunning = true;
    EXPECT_FALSE(f.app().shutdown());
    EXPECT_TRUE(f.app().quitRequested());
    EXPECT_FALSE(f.exists("kill1.job"));
    // The cycle returns; the next timer call runs no new cycle but the pending shutdown.
    f.app().running().cycleRunning = false;
    f.write("X0100001.rd1", "");
    f.write("X0100001.tx1", "");
    EXPECT_EQ(f.app().evaluationTick(), eval::CycleOutcome::Skipped);
    EXPECT_TRUE(f.app().shutDown());
    EXPECT_EQ(f.read("kill1.job"), "wm_quit\r\n");
    EXPECT_TRUE(f.exists("X0100001.rd1"));
    EXPECT_TRUE(f.app().shutdown());
}

TEST(SetupSaved, TheRunningProgramTakesOverTheSavedSettings) {
    AppFixture f;
    std::filesystem::copy(fixture("datadirs/ldt2_packet"), f.dataDir(), std::filesystem::copy_options::recursive);
    ASSERT_EQ(f.start(), StartStatus::Running);
    auto& run = f.app().running();
    f.app().running().firstBig = false;
    const long long highest = run.highestLdtNumber;

    // What saving the setup wrote: another LDT directory, send-only, date order, file age.
    const auto newLdt = f.tmp.path() / "neu" / "ldt";
    std::filesystem::create_directories(newLdt);
    IniFile ini(f.dataDir() / "Quenlark.ini");
    ASSERT_TRUE(ini.write("dir", "ldt", newLdt.string() + "/"));
    ASSERT_TRUE(ini.write("bdt", "BDTnurSenden", "1"));
    ASSERT_TRUE(ini.write("geraet", "rfdatum1", "y/m/d"));
    ASSERT_TRUE(ini.write("stuff", "clear", "9"));
    f.app().takeOverSavedSetup();

    EXPECT_EQ(run.paths.ldtDir.string(), newLdt.string() + "/");
    EXPECT_TRUE(run.sendOnly);
    EXPECT_EQ(run.clearDays, 9);
    EXPECT_EQ(run.highestLdtNumber, highest);
    EXPECT_FALSE(run.firstBig); // the patient form's check box stays as the user left it
    EXPECT_EQ(f.ui.labels["rd1"], "y/m/d");
    // The next packet goes to the new directory without a restart.
    ASSERT_TRUE(ini.write("bdt", "BDTnurSenden", "0"));
    f.app().takeOverSavedSetup();
    EXPECT_EQ(f.app().evaluationTick(), eval::CycleOutcome::Handled);
    EXPECT_TRUE(std::filesystem::exists(newLdt / "X0100001.LDT"));
}

TEST(CollectiveLabel, AClickMergesTheWaitingLdtFilesOnDemand) {
    AppFixture f;
    std::filesystem::copy(fixture("datadirs/ldt2_packet"), f.dataDir(), std::filesystem::copy_options::recursive);
    IniFile ini(f.dataDir() / "Quenlark.ini");
    ASSERT_TRUE(ini.write("settings", "LDT_SD", "1"));
    ASSERT_EQ(f.start(), StartStatus::Running);
    ASSERT_EQ(f.app().evaluationTick(), eval::CycleOutcome::Handled);
    const std::string ldt = f.read("export/ldt/X0100001.LDT");
    ASSERT_FALSE(ldt.empty());

    // While a cycle is inside its tick the click does nothing.
    f.app().running().cycleRunning = true;
    f.app().collectiveFileCommand();
    EXPECT_TRUE(f.exists("export/ldt/X0100001.LDT"));
    f.app().running().cycleRunning = false;

    f.ui.messages.clear();
    f.ui.answers = {kAnswerLeft}; // "JA": the last data were read by the practice software
    f.app().collectiveFileCommand();
    EXPECT_EQ(f.ui.texts(), (std::vector<std::string>{"Haben Sie die zuletzt bereitgestellten Daten in Ihre "
                                                      "Praxisverwaltungssoftware eingelesen?"}));
    EXPECT_EQ(f.read("export/SD/Sammeldat.LDT"), ldt);
    EXPECT_FALSE(f.exists("export/ldt/X0100001.LDT"));
    EXPECT_EQ(f.ui.labels["Label11"], "Sammeldatei LDT erzeugen");

    // Switched off, the click explains the function and merges nothing.
    ASSERT_TRUE(ini.write("settings", "LDT_SD", "0"));
    f.ui.messages.clear();
    f.app().collectiveFileCommand();
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.texts()[0].rfind("Diese Funktion fasst die bisher erstellten LDTs", 0), 0u);
}

} // namespace
} // namespace ql::test
