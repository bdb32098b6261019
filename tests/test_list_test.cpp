/*
 * Checks TestList, which reads test rows from the items section of an INI file, lets an editor
 * change them in memory and writes them back. File tests write an INI into a TempDir, load it,
 * then either inspect the rows or save, reload and compare the raw text. Other tests build a list
 * from rows to drive the editor commands, and the last one checks the reference-range validator.
 */
#include "base/codepage.h"
#include "config/test_list.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace ql;
using namespace ql::config;
using ql::test::TempDir;

namespace {

// The fixed name quencom1.ini lets tests that save later write back to the same path they loaded
// from.
TestList loadFixture(TempDir& dir, std::string_view fixture) {
    dir.write("quencom1.ini", ql::test::readFixture(fixture));
    return TestList::load(dir / "quencom1.ini");
}

} // namespace

TEST(TestList, FileWithoutItemsGivesFiftyMarkedEmptyRows) {
    TempDir dir;
    dir.write("quencom1.ini", "[com1]\r\nbaud=9600\r\n");
    // A file without an items section and a missing file must both give the default list.
    for (const auto& path : {dir / "quencom1.ini", dir / "missing.ini"}) {
        SCOPED_TRACE(path.string());
        TestList list = TestList::load(path);
        ASSERT_EQ(list.size(), 50u);
        for (const auto& row : list.rows()) {
            EXPECT_EQ(row.mark, "X");
            EXPECT_TRUE(row.active());
            EXPECT_EQ(row.ident, "");
            EXPECT_EQ(row.alias, "");
            EXPECT_EQ(row.unit, "");
            EXPECT_EQ(row.reference, "");
            EXPECT_EQ(row.feeCodes, "");
        }
        EXPECT_EQ(list.countLabel(), "50 Tests");
    }
}

TEST(TestList, RowsCountKeysAndFallbacks) {
    TempDir dir;
    TestList list = loadFixture(dir, "test_list/four_rows_fifth_beyond_count.ini");
    ASSERT_EQ(list.size(), 4u); // I5 lies beyond count and is ignored
    const TestListRow& k = list.row(0);
    EXPECT_EQ(k.ident, "K"); // key "i1" read without regard to case
    EXPECT_EQ(k.alias, "Kalium");
    EXPECT_EQ(k.unit, "[3/1.613]mmol/l");
    EXPECT_EQ(k.reference, "3.5;5.0");
    EXPECT_EQ(k.feeCodes, "LZK3550 LZP3550a");
    // Missing alias: the test ident; missing mark: "X".
    EXPECT_EQ(list.row(1).alias, "NA");
    EXPECT_TRUE(list.row(1).active());
    // The fixture gives row 2 the mark "-", as the saved text below shows, and that mark makes the
    // row inactive.
    EXPECT_FALSE(list.row(2).active());
    // A present but empty alias stays empty.
    EXPECT_EQ(list.row(3).ident, "GLU");
    EXPECT_EQ(list.row(3).alias, "");
    EXPECT_TRUE(list.row(3).active());
}

TEST(TestList, UnusableCountGivesFiftyRows) {
    // Text, empty, negative, fractional and oversized counts all fall back to 50 rows while I1 is
    // still read; a count of 0, checked below, is taken as given.
    for (const char* count : {"abc", "", "-3", "4.5", "999999999999"}) {
        SCOPED_TRACE(count);
        TempDir dir;
        dir.write("quencom1.ini", std::string("[items]\r\ncount=") + count + "\r\nI1=K\r\n");
        TestList list = TestList::load(dir / "quencom1.ini");
        ASSERT_EQ(list.size(), 50u);
        EXPECT_EQ(list.row(0).ident, "K");
    }
    TempDir dir;
    dir.write("quencom1.ini", "[items]\r\ncount=0\r\n");
    EXPECT_EQ(TestList::load(dir / "quencom1.ini").size(), 0u);
}

TEST(TestList, SaveWritesEveryRowAndKeepsTheRestOfTheFile) {
    TempDir dir;
    TestList list = loadFixture(dir, "test_list/four_rows_fifth_beyond_count.ini");
    list.row(1).alias = "Natrium";
    // Index 3 is GLU, so Count drops to 3 while the file's old I4 and A4 keys remain.
    ASSERT_TRUE(list.deleteRow(3));
    // Keys already in the file are rewritten where they stand and keep their spelling, such as i1.
    // Missing keys are appended at the end, and keys past the new count are left alone.
    ASSERT_TRUE(list.save(dir / "quencom1.ini"));
    // The receiver's section and the keys beyond count stay; every row is written with all six keys.
    EXPECT_EQ(dir.read("quencom1.ini"), "[com1]\r\nbaud=9600\r\n[Items]\r\nCount=3\r\ni1=K\r\nA1=Kalium\r\nC1=X\r\n"
                                        "U1=[3/1.613]mmol/l\r\nN1=3.5;5.0\r\nL1=LZK3550 LZP3550a\r\nI2=NA\r\nC2=X\r\n"
                                        "I3=CL\r\nA3=Chlorid\r\nC3=-\r\nI4=GLU\r\nA4=\r\nI5=beyond count\r\nC5=X\r\n"
                                        "A2=Natrium\r\nU2=\r\nN2=\r\nL2=\r\nU3=\r\nN3=\r\nL3=\r\n");
    TestList again = TestList::load(dir / "quencom1.ini");
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again.row(1).alias, "Natrium");
    EXPECT_EQ(again.row(2).ident, "CL");
}

TEST(TestList, InsertedRowIsPartOfTheSavedList) {
    TempDir dir;
    TestList list = loadFixture(dir, "test_list/four_rows_fifth_beyond_count.ini");
    // The inserted row has an empty mark, unlike rows loaded without a mark, which get X; NA moves
    // to index 2.
    ASSERT_TRUE(list.insertRow(1));
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list.row(1).ident, "");
    EXPECT_EQ(list.row(1).mark, "");
    EXPECT_EQ(list.row(2).ident, "NA");
    list.row(1).ident = "HB";
    list.row(1).alias = "Hb";
    EXPECT_TRUE(list.toggleMark(1));
    ASSERT_TRUE(list.save(dir / "quencom1.ini"));
    TestList again = TestList::load(dir / "quencom1.ini");
    ASSERT_EQ(again.size(), 5u);
    EXPECT_EQ(again.row(1).ident, "HB");
    EXPECT_TRUE(again.row(1).active());
    // The fifth row is the one saved now, not the old key beyond the count.
    EXPECT_EQ(again.row(4).ident, "GLU");
    EXPECT_EQ(again.countLabel(), "5 Tests");
}

TEST(TestList, EditorCommands) {
    // The second mark is padded and lower case to test how toggleMark reads it.
    TestList list({{"X", "A", "A", "", "", ""}, {" x ", "B", "B", "", "", ""}, {"-", "C", "C", "", "", ""}});
    EXPECT_TRUE(list.toggleMark(0));
    EXPECT_EQ(list.row(0).mark, "-");
    EXPECT_TRUE(list.toggleMark(1)); // upper-cased and trimmed it is "X"
    EXPECT_EQ(list.row(1).mark, "-");
    EXPECT_TRUE(list.toggleMark(2));
    EXPECT_EQ(list.row(2).mark, "X");
    EXPECT_TRUE(list.moveRow(2, 0));
    EXPECT_EQ(list.row(0).ident, "C");
    EXPECT_EQ(list.row(1).ident, "A");
    // Index 3 equals the size, so every command refuses it with false and changes nothing.
    EXPECT_FALSE(list.moveRow(0, 3));
    EXPECT_FALSE(list.deleteRow(3));
    EXPECT_FALSE(list.insertRow(3));
    EXPECT_FALSE(list.toggleMark(3));
    list.clearTable();
    ASSERT_EQ(list.size(), 10u);
    for (const auto& row : list.rows()) {
        EXPECT_EQ(row.mark, "-");
        EXPECT_EQ(row.ident, "");
        EXPECT_EQ(row.alias, "");
    }
}

TEST(TestList, DiscardingChangesReloadsTheSavedList) {
    TempDir dir;
    TestList list = loadFixture(dir, "test_list/four_rows_fifth_beyond_count.ini");
    list.clearTable();
    // Unsaved edits are dropped by assigning a freshly loaded list; the cleared rows were never
    // written.
    list = TestList::load(dir / "quencom1.ini");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list.row(0).alias, "Kalium");
}

// Blank entries are valid, and so are a low;high pair with low below high, a word such as ab or
// bis before one number, comma decimals, and chains of five such items joined by semicolons. A
// lone number, reversed or equal bounds, an odd count of numbers, non-numbers, or one bad pair in
// a chain make the entry invalid.
TEST(ReferenceEntry, Validity) {
    struct Case {
        const char* entry;
        bool valid;
    } cases[] = {
        {"", true},
        {"   ", true},
        {"0;4.5", true},
        {"ab 20", true},
        {"bis 4.5", true},
        {"0,5;4,5", true},
        {"0;4.5;0;6;0;7.3;0;7.5;0;8", true},
        {"bis 4.5;bis 6;bis 7.3;bis 7.5;bis 8", true},
        {"5", false},
        {"4;2", false},
        {"3;3", false},
        {"1;2;3", false},
        {"ab;x", false},
        {"x;5", false},
        {"0;4.5;0;6;0;7.3;0;7.5;9;8", false},
        {"1+2", false}, // "+" is no separator for the editor's check: one word
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(isValidReferenceEntry(c.entry), c.valid);
    }
    EXPECT_EQ(invalidReferenceMessage(), "Angabe Normwerte ung\xfcltig !");
}
