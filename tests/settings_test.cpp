/*
 * Checks IniFile reading and writing and the Settings layer built on it. Reading matches sections
 * and keys without regard to case, takes the first match, trims spaces and strips quotes; writing
 * keeps every other line and ends each line in CR LF. Settings gives when-missing values until
 * writeFirstStartDefaults stores a different set, falls back on unusable integers, and treats a
 * switch as on only for "1". Each test writes its file into a TempDir and reads it through a new
 * object.
 */
#include "base/ini.h"
#include "base/settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace ql;
using ql::test::TempDir;

TEST(Ini, CaseInsensitiveFirstMatchQuotesComments) {
    TempDir dir;
    // The value is trimmed and unquoted to 6310; the second fk8000 in the same section is never
    // reached because the first match wins.
    dir.write("a.ini", "; comment\r\n[BDT]\nFK8000 = \"6310\" \r\n fk8000=9999\n[bdt]\ngdt=1\n");
    IniFile ini(dir / "a.ini");
    EXPECT_EQ(ini.read("bdt", "fk8000"), "6310");
    // A second section of the same name is not read.
    EXPECT_FALSE(ini.read("bdt", "gdt"));
    // The three-argument read returns its default when the section or key is absent.
    EXPECT_EQ(ini.read("nope", "x", "dflt"), "dflt");
}

// Key names match without regard to case, also for the Windows-1252 letters that have a case, and only those.
TEST(Ini, KeyLookupFoldsCaseLikeTheTextHelpers) {
    TempDir dir;
    dir.write("a.ini", "[S]\n\xE4pfel=1\n\x9A"
                       "a=2\nKey_1=3\n\xDF=4\n@=5\nx y=6\n\xF7=7\n\xFF=8\n");
    IniFile ini(dir / "a.ini");
    struct Case {
        std::string_view key;
        std::optional<std::string> value;
    };
    // Each case names a lookup and the value it must find, or nullopt where no key may match; a
    // prefix ("key_") and the empty key must match nothing.
    const Case cases[] = {
        {"\xE4pfel", "1"},
        {"\xC4PFEL", "1"},
        {"\xC4pFeL", "1"},
        {"\x8A"
         "A",
         "2"},
        {"KEY_1", "3"},
        {"key_1", "3"},
        {"\xDF", "4"},
        {"@", "5"},
        {"`", std::nullopt},
        {"X Y", "6"},
        {"\xD7", std::nullopt},
        {"\xF7", "7"},
        {"\x9F", "8"},
        {"key_", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ini.read("s", c.key), c.value) << c.key;
        // holds gives nullopt for an absent key and otherwise whether the stored value equals the
        // given one; the check after the loop covers the false case.
        EXPECT_EQ(ini.holds("s", c.key, c.value.value_or("")), c.value ? std::optional<bool>(true) : std::nullopt);
    }
    EXPECT_EQ(ini.holds("s", "key_1", "4"), false);
}

TEST(Ini, WriteKeepsEveryOtherLine) {
    TempDir dir;
    dir.write("a.ini", "; keep me\n[one]\nA=1\nunknown line\n\n[two]\nB=2\n");
    IniFile ini(dir / "a.ini");
    // "ONE" finds [one] regardless of case, so A=1 is rewritten in place and the key keeps its
    // stored case.
    ASSERT_TRUE(ini.write("ONE", "a", "9"));
    // A new key in an existing section goes after the section's last non-blank line, before the
    // blank line that precedes [two].
    ASSERT_TRUE(ini.write("one", "C", "3"));
    // A missing section is appended at the end after a blank line; the expected text shows every
    // line rewritten with CR LF.
    ASSERT_TRUE(ini.write("three", "D", "4"));
    EXPECT_EQ(dir.read("a.ini"), "; keep me\r\n[one]\r\nA=9\r\nunknown line\r\nC=3\r\n\r\n[two]\r\nB=2\r\n\r\n"
                                 "[three]\r\nD=4\r\n");
}

TEST(Ini, MissingFileHasNoKeysAndFirstWriteCreatesIt) {
    TempDir dir;
    IniFile ini(dir / "new.ini");
    EXPECT_FALSE(ini.read("a", "b"));
    EXPECT_TRUE(ini.write("a", "b", "c"));
    // A file created by the first write has no blank line before its first section.
    EXPECT_EQ(dir.read("new.ini"), "[a]\r\nb=c\r\n");
}

TEST(Ini, UnwritableDirectoryReportsFailure) {
    IniFile ini("/nonexistent-dir/x.ini");
    EXPECT_FALSE(ini.write("a", "b", "c"));
}

TEST(Settings, FirstStartWritesDefaultsThatDifferFromWhenMissing) {
    TempDir dir;
    Settings s(dir / "Quenlark.ini", dir.path());
    // When missing, before the first start.
    EXPECT_FALSE(s.on(Key::Gdt));
    EXPECT_EQ(s.text(Key::FK8000), "6200");
    // The file now exists without a device count, so the defaults are written; its empty abstand2
    // counts as unset.
    dir.write("Quenlark.ini", "[settings]\nabstand2=\n");
    // The count becomes the geraet count and each pair an itemN key of that section.
    ASSERT_TRUE(s.writeFirstStartDefaults(89, {{1, "ABL"}, {2, "ABX-ASTM"}}));
    EXPECT_TRUE(s.on(Key::Gdt));
    EXPECT_EQ(s.stored(Key::FK8000), "6310");
    EXPECT_EQ(s.text(Key::BdtItem), "6228");
    EXPECT_EQ(s.text(Key::BdtIdent), "3000");
    EXPECT_TRUE(s.on(Key::Kom13LDT));
    // An empty value is replaced by its first-start value.
    EXPECT_EQ(s.integer(Key::Abstand2), 8);
    EXPECT_EQ(s.text(Key::GeraetCount), "89");
    EXPECT_EQ(IniFile(s.iniPath()).read("geraet", "item2"), "ABX-ASTM");
    EXPECT_EQ(s.text(Key::DirPfadDatei), dir.path().string() + "/Text.*");
    // Keys with no first-start value stay absent.
    EXPECT_FALSE(s.stored(Key::F1));
}

TEST(Settings, CountPresentMeansNothingIsWritten) {
    TempDir dir;
    // With the geraet count present the call changes nothing: the file keeps its bytes, LF line
    // ends included, and the call still succeeds.
    dir.write("Quenlark.ini", "[geraet]\ncount=89\n");
    Settings s(dir / "Quenlark.ini", dir.path());
    ASSERT_TRUE(s.writeFirstStartDefaults(89, {}));
    EXPECT_FALSE(s.on(Key::Gdt));
    EXPECT_EQ(dir.read("Quenlark.ini"), "[geraet]\ncount=89\n");
}

TEST(Settings, IntegerFallbacksAndCharsetRange) {
    TempDir dir;
    dir.write("Quenlark.ini", "[stuff]\nclear=abc\n[8220]\n9106=5\n[settings]\nwait=12\n");
    Settings s(dir / "Quenlark.ini", dir.path());
    // "abc" is no integer, so Clear gives 21; a charset of 5 is refused and gives 2, while 3
    // further down is accepted; Kindbis is absent and gives 16.
    EXPECT_EQ(s.integer(Key::Clear), 21);
    EXPECT_EQ(s.integer(Key::P9106), 2);
    EXPECT_EQ(s.integer(Key::Wait), 12);
    EXPECT_EQ(s.integer(Key::Kindbis), 16);
    // The same Settings object sees the rewritten file without any reload call.
    dir.write("Quenlark.ini", "[8220]\n9106=3\n");
    EXPECT_EQ(s.integer(Key::P9106), 3);
}

TEST(Settings, SwitchIsOnOnlyForExactlyOne) {
    TempDir dir;
    dir.write("Quenlark.ini", "[settings]\nF1=1\nLDT1=yes\nBDT1= 1 \n");
    Settings s(dir / "Quenlark.ini", dir.path());
    EXPECT_TRUE(s.on(Key::F1));
    // "yes" is not "1", so the switch is off.
    EXPECT_FALSE(s.on(Key::LDT1));
    EXPECT_TRUE(s.on(Key::BDT1)); // values are trimmed
    // Absent keys: on exactly when the when-missing value is "1", as text() gives it.
    for (const KeyDef& def : keyTable()) {
        if (!s.stored(def.key)) {
            EXPECT_EQ(s.on(def.key), s.text(def.key) == "1") << def.name;
        }
    }
}

TEST(Settings, LdtVersionFollowsOlderLdtSwitch) {
    TempDir dir;
    Settings s(dir / "Quenlark.ini", dir.path());
    // With LDT_aD off the version written is LDT1014.01; turning that switch on makes the next
    // write store LDT1001.02.
    ASSERT_TRUE(s.writeLdtVersion());
    EXPECT_EQ(s.text(Key::P9212), "LDT1014.01");
    s.setSwitch(Key::LDT_aD, true);
    ASSERT_TRUE(s.writeLdtVersion());
    EXPECT_EQ(s.text(Key::P9212), "LDT1001.02");
}

TEST(Settings, EveryKeyIsUniqueAndDefined) {
    const auto& table = keyTable();
    // Every pair of rows is compared once: no two share a key, and no two share both section and
    // name.
    for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t j = i + 1; j < table.size(); ++j) {
            EXPECT_NE(table[i].key, table[j].key);
            EXPECT_FALSE(table[i].section == table[j].section && table[i].name == table[j].name)
                << table[i].section << "/" << table[i].name;
        }
}

TEST(SettingsDeviceClassItems, ListedUpToTheCountWithoutEmptyOnes) {
    TempDir dir;
    Settings s(dir / "Quenlark.ini", dir.path());
    EXPECT_TRUE(s.deviceClassItems().empty()) << "no file, no count";
    // The list runs to count 4: item1 is trimmed, the empty ITEM2 is skipped, only the first item3
    // counts, and item5 beyond the count and item1 of [other] are ignored.
    dir.write("Quenlark.ini", "[geraet]\r\ncount=4\r\nitem1= ABL \r\nITEM2=\r\nitem3=K-1000\r\nitem3=second\r\n"
                              "item4=Swelab\r\nitem5=beyond the count\r\n[other]\r\nitem1=elsewhere\r\n");
    EXPECT_EQ(s.deviceClassItems(), (std::vector<std::string>{"ABL", "K-1000", "Swelab"}));
    EXPECT_EQ(s.stored(Key::GeraetCount), "4");
    // Listing the items stores nothing else.
    EXPECT_FALSE(s.stored(Key::LastFname));
}
