/*
 * Checks the round trip of the setup dialog through Settings. loadSetup builds a SetupState from
 * the stored values, parses the mode line into line parts and fills dialog defaults where nothing
 * is stored; saveSetup compares the shown state with the loaded one, writes the changes, reports
 * each refused value through the UI with a message and a beep, and tells whether a restart is
 * needed. Each test loads, copies, edits the copy and saves it against the original.
 */
#include "base/codepage.h"
#include "base/settings.h"
#include "config/setup_save.h"
#include "config/standard_settings.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace ql;
using namespace ql::config;
using namespace ql::literals;
using ql::test::ScriptedUi;
using ql::test::TempDir;

namespace {

// dir is declared before settings, so the directory exists when Settings is built on its paths.
struct Fixture {
    TempDir dir;
    Settings settings{dir / "Quenlark.ini", dir.path()};
    ScriptedUi ui;
};

} // namespace

TEST(SetupSave, LoadShowsStoredValuesAndDialogDefaults) {
    Fixture f;
    f.dir.write("Quenlark.ini", "[mode]\ncom1=Port:22002 10 TCPIP-HL7 30000 100\n[geraet]\ntimeout=12\n");
    SetupState s = loadSetup(f.settings);
    // Absent keys get the dialog's zero-filled defaults.
    EXPECT_EQ(s.value(Key::P0201), "00000000");
    EXPECT_EQ(s.value(Key::P8312), "000");
    EXPECT_EQ(s.line.protocol, "TCPIP-HL7");
    EXPECT_EQ(s.line.portNumber, "22002");
    EXPECT_EQ(s.line.totalTimeout, "30"); // 12 is not offered
    EXPECT_EQ(s.line.charTimeout, "100");
}

TEST(SetupSave, SavesEveryControlAndCharsetTwo) {
    Fixture f;
    // The stored charset 3 is saved as 2, and the LDT version is written with the other values.
    f.dir.write("Quenlark.ini", "[8220]\n9106=3\n");
    SetupState loaded = loadSetup(f.settings);
    SetupState shown = loaded;
    shown.set(Key::P0203, "Praxis Dr. Müller"_cp);
    shown.set(Key::LDT3_0, "1");
    shown.set(Key::DirLdt, (f.dir / "out/ldt").string());
    shown.line.totalTimeout = "14";
    shown.para2 = true;
    auto outcome = saveSetup(shown, loaded, f.settings, f.ui);
    EXPECT_FALSE(outcome.restartNeeded);
    EXPECT_TRUE(f.ui.messages.empty());
    EXPECT_EQ(f.settings.text(Key::P0203), "Praxis Dr. Müller"_cp);
    EXPECT_TRUE(f.settings.on(Key::LDT3_0));
    EXPECT_EQ(f.settings.text(Key::P9106), "2");
    EXPECT_EQ(f.settings.text(Key::P9212), "LDT1014.01");
    EXPECT_EQ(f.settings.text(Key::Timeout), "14");
    EXPECT_TRUE(f.settings.on(Key::Para2));
    // The saved directory gains a trailing slash and is created on disk.
    EXPECT_EQ(f.settings.text(Key::DirLdt), (f.dir / "out/ldt").string() + "/");
    EXPECT_TRUE(std::filesystem::is_directory(f.dir / "out/ldt"));
    // Unchanged texts are not written.
    EXPECT_FALSE(f.settings.stored(Key::Vortext));
}

TEST(SetupSave, RefusedValuesKeepTheOldOnesWithAMessage) {
    Fixture f;
    f.dir.write("Quenlark.ini", "[geraet]\ntimeout=40\n[stuff]\nclear=10\n");
    SetupState loaded = loadSetup(f.settings);
    SetupState shown = loaded;
    shown.set(Key::Clear, "zehn");
    shown.set(Key::DirXML, "/proc/no-such-place/xml");
    shown.line.totalTimeout = "1001";
    // Three values are refused: a directory that cannot be created, a non-numeric file age and a
    // total timeout of 1001; each keeps its old value and adds one message and one beep, in the
    // order checked below.
    saveSetup(shown, loaded, f.settings, f.ui);
    EXPECT_EQ(f.settings.text(Key::Timeout), "40");
    EXPECT_EQ(f.settings.text(Key::Clear), "10");
    ASSERT_EQ(f.ui.messages.size(), 3u);
    EXPECT_EQ(f.ui.messages[0].text, "Kann Verzeichnis \"/proc/no-such-place/xml/\" nicht erstellen !(?)\r\n"
                                     "Altes Verzeichnis \"" +
                                         f.dir.path().string() + "/export/XML/\" wird beibehalten.");
    EXPECT_EQ(f.ui.messages[1].text, "Wert für Dateialter ist ungültig !\r\nDer Wert von 10 wird beibehalten."_cp);
    EXPECT_EQ(f.ui.messages[2].text, "Wert für Timeout TOTAL ist ungültig !\r\nDer Wert von 40 wird beibehalten."_cp);
    EXPECT_EQ(f.ui.messages[2].kind, MessageKind::PlainBox);
    EXPECT_EQ(f.ui.beeps, 3);
}

TEST(SetupSave, PortOrParameterLineChangeNeedsRestart) {
    Fixture f;
    SetupState loaded = loadSetup(f.settings);
    SetupState shown = loaded;
    // A changed port alone is enough for a restart.
    shown.set(Key::Port1, "2");
    EXPECT_TRUE(saveSetup(shown, loaded, f.settings, f.ui).restartNeeded);
    EXPECT_EQ(f.settings.integer(Key::Port1), 2);

    loaded = loadSetup(f.settings);
    shown = loaded;
    // The row changes the parameter line, which also needs a restart.
    ASSERT_TRUE(applyStandardSettings("COULTER_ACT", shown, f.dir.path()));
    EXPECT_TRUE(saveSetup(shown, loaded, f.settings, f.ui).restartNeeded);
    EXPECT_EQ(f.settings.text(Key::ModeCom1), "9600,n,8,1,x 10 STXETX 30000 100");
    EXPECT_TRUE(f.settings.on(Key::Norm1));

    loaded = loadSetup(f.settings);
    // Saving a state equal to the loaded one needs no restart.
    EXPECT_FALSE(saveSetup(loaded, loaded, f.settings, f.ui).restartNeeded);
}

// A relative export directory is created below the data directory, whatever the working directory is; the setting
// keeps the value as typed.
TEST(SetupSave, RelativeDirectoryLiesBelowTheDataDirectory) {
    Fixture f;
    SetupState loaded = loadSetup(f.settings);
    SetupState shown = loaded;
    shown.set(Key::DirLdt, "relativ/ldt");
    // The extra argument gives the data directory that a relative path is resolved against.
    saveSetup(shown, loaded, f.settings, f.ui, f.dir.path());
    EXPECT_TRUE(f.ui.messages.empty());
    EXPECT_EQ(f.settings.text(Key::DirLdt), "relativ/ldt/");
    EXPECT_TRUE(std::filesystem::is_directory(f.dir / "relativ/ldt"));
    EXPECT_EQ(belowDataDir(f.dir.path(), "relativ/ldt/"), f.dir.path() / "relativ/ldt/");
    EXPECT_EQ(belowDataDir(f.dir.path(), "/abs/ldt/"), std::filesystem::path("/abs/ldt/"));
    // An empty setting gives an empty path, not the data directory.
    EXPECT_EQ(belowDataDir(f.dir.path(), ""), std::filesystem::path());
}
