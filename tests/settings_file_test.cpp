// The settings file under damaged input: garbage, missing sections, mixed line ends, unknown keys.

#include "base/ini.h"
#include "base/settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

// Binary junk, an unterminated section header, lines without "=", a key before any section, a lone CR line end.
const char kGarbage[] = "\x00\xff\xfe junk\r\n"
                        "orphan=1\r\n"
                        "[settings\r\n"
                        "F1=1\r\n"
                        "[geraet]\n"
                        "no equals sign here\n"
                        "=no key\n"
                        "GN1=zwei\r"
                        "com1=K-1000\r\n"
                        "[unbekannt]\r\nschluessel=wert\r\n";

// GN1 holds the text "zwei", which is not a number, so integer() falls back to its when-missing
// value of 1, as Clear and ModeCom1 do when absent; com1 follows "GN1=zwei" after a lone CR and is
// still read, so a CR on its own ends a line.
TEST(SettingsFile, GarbageGivesDefaultsAndReadsWhatIsReadable) {
    TempDir dir;
    // The length is passed explicitly because kGarbage begins with a NUL byte; building the string
    // from the pointer alone would stop there and write an empty file.
    dir.write("Quenlark.ini", std::string(kGarbage, sizeof kGarbage - 1));
    Settings s(dir / "Quenlark.ini", dir.path());
    // The broken header does not open [settings]; "F1" belongs to no readable section.
    EXPECT_FALSE(s.on(Key::F1));
    EXPECT_EQ(s.integer(Key::GN1), 1);
    EXPECT_EQ(s.text(Key::GeraetCom1), "K-1000");
    EXPECT_EQ(s.integer(Key::Clear), 21);
    EXPECT_EQ(s.text(Key::ModeCom1), "4800,n,8,1,x 10 STXETX 30000 100");
    // Keys that Settings does not know stay readable through a plain IniFile opened on the same
    // path.
    EXPECT_EQ(IniFile(s.iniPath()).read("unbekannt", "schluessel"), "wert");
}

TEST(SettingsFile, WritingIntoGarbageKeepsEveryOtherLine) {
    TempDir dir;
    const std::string original(kGarbage, sizeof kGarbage - 1);
    dir.write("Quenlark.ini", original);
    Settings s(dir / "Quenlark.ini", dir.path());
    // Only the GN1 line may change: every other line, broken or not, must survive the rewrite.
    ASSERT_TRUE(s.set(Key::GN1, "3"));
    EXPECT_EQ(s.integer(Key::GN1), 3);
    std::string after = dir.read("Quenlark.ini");
    // The first fragment starts after the leading NUL, which a C string literal cannot carry.
    for (const char* kept : {"\xff\xfe junk", "orphan=1", "[settings", "no equals sign here", "=no key", "com1=K-1000",
                             "[unbekannt]", "schluessel=wert"})
        EXPECT_NE(after.find(kept), std::string::npos) << kept;
    // The old GN1 line is replaced rather than kept beside a new one.
    EXPECT_EQ(after.find("GN1=zwei"), std::string::npos);
}

TEST(SettingsFile, FirstStartOnAFileWithoutSectionsAddsThem) {
    TempDir dir;
    dir.write("Quenlark.ini", "nur Text ohne Abschnitte\n");
    Settings s(dir / "Quenlark.ini", dir.path());
    // A file with text but no section still counts as a first start, so the defaults are added
    // after the existing text.
    ASSERT_TRUE(s.writeFirstStartDefaults(89, {{1, "ABL"}}));
    EXPECT_EQ(s.text(Key::GeraetCount), "89");
    EXPECT_EQ(s.text(Key::FK8000), "6310");
    // rfind with position 0 checks that the file still begins with the original line, now ending
    // in CR LF.
    EXPECT_EQ(dir.read("Quenlark.ini").rfind("nur Text ohne Abschnitte\r\n", 0), 0u);
}

TEST(SettingsFile, LfAndCrLfFilesReadAlike) {
    TempDir dir;
    for (const char* eol : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(eol));
        dir.write("Quenlark.ini", std::string("[stuff]") + eol + "clear=7" + eol + "[bdt]" + eol + "gdt=1" + eol);
        // A fresh Settings is built on each pass, so every line-end style is read from scratch.
        Settings s(dir / "Quenlark.ini", dir.path());
        EXPECT_EQ(s.integer(Key::Clear), 7);
        EXPECT_TRUE(s.on(Key::Gdt));
    }
}

TEST(SettingsFile, EmptyFileBehavesLikeAMissingOne) {
    TempDir dir;
    dir.write("Quenlark.ini", "");
    Settings s(dir / "Quenlark.ini", dir.path());
    // "nil" is the when-missing text of both keys.
    EXPECT_EQ(s.text(Key::GeraetCom1), "nil");
    EXPECT_EQ(s.text(Key::GeraetCount), "nil");
    // A directory key with no stored value lies below the data directory given as the second
    // constructor argument and ends in a slash.
    EXPECT_EQ(s.text(Key::DirLdt), dir.path().string() + "/export/ldt/");
}

} // namespace
} // namespace ql::test
