#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"

#include <gtest/gtest.h>

using namespace ql;
using namespace ql::literals;

TEST(Text, TrimAndPositionsNeverThrow) {
    EXPECT_EQ(text::trim("  a b  "), "a b");
    EXPECT_EQ(text::trim(" "), "");
    EXPECT_EQ(text::mid("abcdef", 3, 2), "cd");
    EXPECT_EQ(text::mid("abc", 5, 2), "");
    EXPECT_EQ(text::mid("abc", 2), "bc");
    EXPECT_EQ(text::word("  one two   three ", 3), "three");
    EXPECT_EQ(text::word("one", 2), "");
    EXPECT_EQ(text::wordCount(" a  b c "), 3u);
}

TEST(Text, Padding) {
    EXPECT_EQ(text::padLeft("7", 3), "  7");
    EXPECT_EQ(text::padZero("7", 3), "007");
    EXPECT_EQ(text::padRight("7", 3), "7  ");
    EXPECT_EQ(text::padZero("12345", 3), "12345");
}

TEST(Text, CaseFoldingCoversGermanLetters) {
    EXPECT_TRUE(text::iequals("Ärger"_cp, "äRGER"_cp));
    EXPECT_EQ(text::upper("müller"_cp), "MÜLLER"_cp);
    EXPECT_EQ(text::ifind("abcÖx"_cp, "öX"_cp), 3u);
    EXPECT_TRUE(text::istartsWith("Sample #1", "sample #"));
}

TEST(Text, LinesEndAtCrLfLfAndLoneCr) {
    using V = std::vector<std::string>;
    EXPECT_EQ(text::splitLines("a\r\nb\nc\rd"), (V{"a", "b", "c", "d"}));
    EXPECT_EQ(text::splitLines("a\r\n"), (V{"a"}));
    EXPECT_EQ(text::splitLines("a\r\n\r\n"), (V{"a", ""}));
    EXPECT_TRUE(text::splitLines("").empty());
    EXPECT_EQ(text::joinLines({"a", "b"}), "a\r\nb\r\n");
}

TEST(Text, NumbersAcceptPointOrCommaOnly) {
    EXPECT_EQ(text::parseInt(" 42 "), 42);
    EXPECT_EQ(text::parseInt("-3"), -3);
    EXPECT_FALSE(text::parseInt("4x"));
    EXPECT_FALSE(text::parseInt(""));
    EXPECT_DOUBLE_EQ(*text::parseNumber("5,25"), 5.25);
    EXPECT_DOUBLE_EQ(*text::parseNumber("-0.5"), -0.5);
    EXPECT_FALSE(text::parseNumber("inf"));
    EXPECT_FALSE(text::parseNumber("1.2.3"));
    EXPECT_FALSE(text::parseNumber("<5"));
}

TEST(Record, ReadAndSetFields) {
    EXPECT_EQ(rec::field("R|1|^^^NA| 140 |mmol/l", 4), "140");
    EXPECT_EQ(rec::fieldRaw("R|1|^^^NA| 140 |mmol/l", 4), " 140 ");
    EXPECT_EQ(rec::field("R|1", 9), "");
    EXPECT_EQ(rec::setField("R|1|^^^NA|140", 5, "mmol/l"), "R|1|^^^NA|140|mmol/l|");
    // Unchanged value: the line stays byte for byte.
    EXPECT_EQ(rec::setField("R|1| 2 |x", 3, "2"), "R|1| 2 |x");
    EXPECT_EQ(rec::setField("R| 1 |x", 2, "7"), "R|7|x|");
    EXPECT_EQ(rec::component("a^b^c", 2), "b");
    EXPECT_EQ(rec::component("a^b", 3), "");
}

TEST(Record, FrameDigits) {
    EXPECT_EQ(rec::recordType("3R|1|^^^NA|140|mmol/l"), 'R');
    EXPECT_EQ(rec::recordType("8R|1"), '8');
    EXPECT_EQ(rec::recordType("no fields"), '\0');
    EXPECT_EQ(rec::stripFrameDigit("7P|1"), "P|1");
    EXPECT_EQ(rec::stripFrameDigit("8P|1"), "8P|1");
}

struct CodepageCase {
    const char* utf8;
    const char* cp1252;
    const char* cp437;
    const char* german7;
};

TEST(Codepage, ByteTables) {
    const CodepageCase cases[] = {
        {"äöüß", "\xe4\xf6\xfc\xdf", "\x84\x94\x81\xe1", "{|}~"},
        {"ÄÖÜ", "\xc4\xd6\xdc", "\x8e\x99\x9a", "[\\]"},
        {"µl", "\xb5l", "\xe6l", "?l"},
        {"€", "\x80", "?", "?"},
        {"plain", "plain", "plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(codepage::utf8ToCp1252(c.utf8), c.cp1252);
        EXPECT_EQ(codepage::cp1252ToUtf8(c.cp1252), c.utf8);
        EXPECT_EQ(codepage::cp1252ToCp437(c.cp1252), c.cp437);
        EXPECT_EQ(codepage::cp1252ToGerman7(c.cp1252), c.german7);
    }
    EXPECT_EQ(codepage::cp437ToCp1252("\x84\x94\x81\xe1"), "\xe4\xf6\xfc\xdf");
    EXPECT_EQ(codepage::cp1252ToIso88591("\x80\xe4"), "?\xe4");
    // A character Windows-1252 lacks, and a broken sequence.
    EXPECT_EQ(codepage::utf8ToCp1252("a\xe2\x88\x9e"
                                     "b"),
              "a?b");
    EXPECT_EQ(codepage::utf8ToCp1252("a\xc3"), "a?");
}
