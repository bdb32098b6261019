/*
 * Tests the service backup and restore of the settings file and the test list. runBackupCommand
 * and runRestoreCommand ask a question through ScriptedUi, copy the files to or from their .cfg
 * backups, set a caption through the callback, and add a line stamped by the fake clock to the
 * monthly log. Fixture puts every path into a temp directory and records each caption.
 * backupFiles, monthlyLogPath and restoreSettings are also checked directly.
 */
#include "config/settings_backup.h"

#include "base/codepage.h"
#include "support/fake_clock.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace ql::config {
namespace {

using namespace ql::literals;
using test::FakeClock;
using test::ScriptedUi;
using test::TempDir;

// Bytes that a text-mode copy would change: CR LF, a lone LF, Windows-1252 umlauts and a NUL.
const std::string kSettings = std::string("[last]\r\ncom1=1\r\n[stuff]\nfirstbig=0\r\nName=M\xfcller\r\n\0end", 44);
const std::string kTestList = "[com1]\r\nitem1=WBC|Leukozyten\r\n";

// ui, clock, paths and captions are declared before env, so they are constructed before env's
// initializer uses them.
struct Fixture {
    TempDir dir;
    Paths paths;
    FakeClock clock; // 13.05.2024
    ScriptedUi ui;
    std::vector<std::string> captions;
    BackupCommandEnv env{ui, clock, paths, [this](std::string_view c) { captions.emplace_back(c); }};

    Fixture() {
        paths.dataDir = dir.path();
        paths.iniPath = dir / "Quenlark.ini";
        paths.testListPath = dir / "quencom1.ini";
        paths.logPath = dir / "quenlark.log";
    }
    // LL202405.log, because the fake clock stands in May 2024.
    std::string monthlyLog() const { return dir.read("LL202405.log"); }
    // The expected prefix is built with the same formatting functions and clock, so the log check
    // does not depend on the date format.
    std::string stamp() const { return formatDateTime(toLocal(clock.now())); }
};

// The settings backup keeps the settings file's stem, while the test-list backup is the lowercase
// quencom1.cfg even for QuenCom1.INI; the monthly log is LL plus year plus two-digit month, in the
// directory of the log path.
TEST(SettingsBackup, FileNamesFollowTheSettingsFileAndTheDataDirectory) {
    Paths p;
    p.dataDir = "/data";
    p.iniPath = "/data/Quenlark.ini";
    p.testListPath = "/data/QuenCom1.INI";
    const BackupFiles f = backupFiles(p);
    EXPECT_EQ(f.settingsBackup, std::filesystem::path("/data/Quenlark.cfg"));
    EXPECT_EQ(f.testListFile, std::filesystem::path("/data/QuenCom1.INI"));
    EXPECT_EQ(f.testListBackup, std::filesystem::path("/data/quencom1.cfg"));
    EXPECT_EQ(monthlyLogPath("/data/quenlark.log", DateTime{2024, 5, 13, 0, 0, 0}),
              std::filesystem::path("/data/LL202405.log"));
}

// An older Quenlark.cfg is overwritten; kAnswerLeft answers "Ja".
TEST(SettingsBackup, BackupCopiesBothFilesByteForByteAndLogs) {
    Fixture fx;
    fx.dir.write("Quenlark.ini", kSettings);
    fx.dir.write("quencom1.ini", kTestList);
    fx.dir.write("Quenlark.cfg", "old generation");
    fx.ui.answers = {kAnswerLeft};

    EXPECT_TRUE(runBackupCommand(fx.env));

    EXPECT_EQ(fx.dir.read("Quenlark.cfg"), kSettings);
    EXPECT_EQ(fx.dir.read("quencom1.cfg"), kTestList);
    ASSERT_EQ(fx.ui.messages.size(), 2u);
    EXPECT_EQ(fx.ui.messages[0].text, "Einstellungen für Servicezwecke sichern ?"_cp);
    EXPECT_EQ(fx.ui.messages[0].leftCaption, "Ja");
    EXPECT_EQ(fx.ui.messages[0].rightCaption, "Nein");
    EXPECT_EQ(fx.ui.messages[1].text, "Einstellungen gesichert !");
    EXPECT_EQ(fx.ui.messages[1].leftCaption, "ok");
    // The caption announces the backup and ends empty.
    EXPECT_EQ(fx.captions, (std::vector<std::string>{"! Einstellungen wurden gesichert", ""}));
    EXPECT_EQ(fx.monthlyLog(), fx.stamp() + "  ! Einstellungen wurden gesichert\r\n");
}

// Escape counts as yes. "Nein" returns false, shows only the question and sets no caption.
TEST(SettingsBackup, EscapeMakesTheBackupAndNeinDoesNot) {
    {
        Fixture fx;
        fx.dir.write("Quenlark.ini", kSettings);
        fx.ui.answers = {kAnswerEscape};
        EXPECT_TRUE(runBackupCommand(fx.env));
        EXPECT_EQ(fx.dir.read("Quenlark.cfg"), kSettings);
    }
    {
        Fixture fx;
        fx.dir.write("Quenlark.ini", kSettings);
        fx.ui.answers = {kAnswerRight};
        EXPECT_FALSE(runBackupCommand(fx.env));
        EXPECT_FALSE(fx.dir.exists("Quenlark.cfg"));
        EXPECT_EQ(fx.ui.messages.size(), 1u);
        EXPECT_TRUE(fx.captions.empty());
    }
}

// A missing test list is not an error.
TEST(SettingsBackup, BackupWithoutTestListWritesOnlyTheSettingsBackup) {
    Fixture fx;
    fx.dir.write("Quenlark.ini", kSettings);
    fx.ui.answers = {kAnswerLeft};
    EXPECT_TRUE(runBackupCommand(fx.env));
    EXPECT_EQ(fx.dir.read("Quenlark.cfg"), kSettings);
    EXPECT_FALSE(fx.dir.exists("quencom1.cfg"));
    EXPECT_EQ(fx.ui.messages.back().text, "Einstellungen gesichert !");
}

// The settings copy comes first; when it fails, the command stops before the test list, so the old
// quencom1.cfg survives and there is no caption or log line.
TEST(SettingsBackup, BackupWhoseFirstCopyFailsLeavesTheTestListBackupAlone) {
    Fixture fx; // no settings file: the first copy fails
    fx.dir.write("quencom1.ini", kTestList);
    fx.dir.write("quencom1.cfg", "previous");
    fx.ui.answers = {kAnswerLeft};
    EXPECT_FALSE(runBackupCommand(fx.env));
    EXPECT_EQ(fx.dir.read("quencom1.cfg"), "previous");
    EXPECT_EQ(fx.ui.messages.back().text, "Problem beim Sichern der Einstellungen !");
    EXPECT_EQ(fx.ui.messages.back().leftCaption, "ok");
    EXPECT_TRUE(fx.captions.empty());
    EXPECT_FALSE(fx.dir.exists("LL202405.log"));
}

// portOn follows com1 in the restored file: the current file has com1=0, the backup has com1=1, so
// the result is true.
TEST(SettingsBackup, RestoreCopiesBackAndReportsThePortSwitchOfTheRestoredFile) {
    Fixture fx;
    fx.dir.write("Quenlark.ini", "[last]\r\ncom1=0\r\n");
    fx.dir.write("quencom1.ini", "changed");
    fx.dir.write("Quenlark.cfg", kSettings);
    fx.dir.write("quencom1.cfg", kTestList);
    fx.ui.answers = {kAnswerEscape}; // every answer but "Nein" restores

    const RestoreCommandOutcome out = runRestoreCommand(fx.env);

    EXPECT_EQ(out.result, RestoreCommandResult::Restored);
    EXPECT_TRUE(out.portOn);
    EXPECT_EQ(fx.dir.read("Quenlark.ini"), kSettings);
    EXPECT_EQ(fx.dir.read("quencom1.ini"), kTestList);
    ASSERT_EQ(fx.ui.messages.size(), 2u);
    EXPECT_EQ(fx.ui.messages[0].text, "Wollen Sie wirklich die\r\nEinstellungen rücksichern ?"_cp);
    EXPECT_EQ(
        fx.ui.messages[1].text,
        "Die Einstellungen wurden neu geladen !\r\nDie Anwendung wird jetzt beendet\r\nund muß neu gestartet werden."_cp);
    EXPECT_EQ(fx.captions, (std::vector<std::string>{"! Einstellungen wurden zurückgesichert"_cp}));
    EXPECT_EQ(fx.monthlyLog(), fx.stamp() + "  ! Einstellungen wurden zurückgesichert"_cp + "\r\n");
}

// With no settings backup, portOn comes from the current file's com1=1.
TEST(SettingsBackup, RestoreWithOnlyTheTestListBackupLeavesTheSettingsFileUntouched) {
    Fixture fx;
    fx.dir.write("Quenlark.ini", "[last]\r\ncom1=1\r\n");
    fx.dir.write("quencom1.ini", "changed");
    fx.dir.write("quencom1.cfg", kTestList);
    fx.ui.answers = {kAnswerLeft};
    const RestoreCommandOutcome out = runRestoreCommand(fx.env);
    EXPECT_EQ(out.result, RestoreCommandResult::Restored);
    EXPECT_TRUE(out.portOn);
    EXPECT_EQ(fx.dir.read("Quenlark.ini"), "[last]\r\ncom1=1\r\n");
    EXPECT_EQ(fx.dir.read("quencom1.ini"), kTestList);
}

// Nothing to restore is a problem, not a success: the program keeps running with its settings.
TEST(SettingsBackup, RestoreWithNoBackupReportsAProblemAndKeepsRunning) {
    Fixture fx;
    fx.dir.write("Quenlark.ini", "[last]\r\ncom1=1\r\n");
    fx.ui.answers = {kAnswerLeft};
    const RestoreCommandOutcome out = runRestoreCommand(fx.env);
    EXPECT_EQ(out.result, RestoreCommandResult::Failed);
    EXPECT_EQ(fx.ui.messages.back().text, "Problem beim Rücksichern der Einstellungen !"_cp);
    EXPECT_TRUE(fx.captions.empty());
    EXPECT_FALSE(fx.dir.exists("LL202405.log"));
    EXPECT_EQ(fx.dir.read("Quenlark.ini"), "[last]\r\ncom1=1\r\n");
}

// "Nein" gives Declined after the one question.
TEST(SettingsBackup, RestoreAnsweredNeinCopiesNothing) {
    Fixture fx;
    fx.dir.write("Quenlark.ini", "mine");
    fx.dir.write("Quenlark.cfg", kSettings);
    fx.ui.answers = {kAnswerRight};
    EXPECT_EQ(runRestoreCommand(fx.env).result, RestoreCommandResult::Declined);
    EXPECT_EQ(fx.dir.read("Quenlark.ini"), "mine");
    EXPECT_EQ(fx.ui.messages.size(), 1u);
}

// A non-empty directory where the settings file belongs cannot be replaced, so the restore fails
// before the test list is copied.
TEST(SettingsBackup, RestoreWhoseFirstCopyFailsLeavesTheTestListFileAlone) {
    Fixture fx;
    fx.dir.write("Quenlark.cfg", kSettings);
    fx.dir.write("quencom1.cfg", kTestList);
    fx.dir.write("quencom1.ini", "current");
    // The settings file's place is taken by a directory: it cannot be replaced.
    std::filesystem::create_directory(fx.dir / "Quenlark.ini");
    fx.dir.write("Quenlark.ini/keep", "x");
    EXPECT_EQ(restoreSettings(backupFiles(fx.paths)), RestoreResult::CopyFailed);
    EXPECT_EQ(fx.dir.read("quencom1.ini"), "current");
    // None of the four paths exists, so the result is NoBackup.
    EXPECT_EQ(restoreSettings(BackupFiles{fx.dir / "a", fx.dir / "b", fx.dir / "c", fx.dir / "d"}),
              RestoreResult::NoBackup);
}

} // namespace
} // namespace ql::config
