#include "export/xdt_line.h"

#include <gtest/gtest.h>

#include <string>

namespace ql::xdt {
namespace {

TEST(XdtLine, LengthCountsContentFieldIdAndLineEnd) {
    EXPECT_EQ(line("8000", "8220"), "01380008220");
    EXPECT_EQ(line("8100", "00097"), "0148100"
                                     "00097");
    EXPECT_EQ(line("3000", "1"), "01030001");
    EXPECT_EQ(line("8480", ""), "0098480");
    EXPECT_EQ(line("2222", "Zeile leer"), "0192222Zeile leer");
}

TEST(XdtLine, LongestContentFitsThreeDigitsAndLongerIsCut) {
    std::string full(kMaxContent, 'x');
    EXPECT_EQ(line("8480", full), "9998480" + full);
    EXPECT_EQ(line("8480", full + "yz"), "9998480" + full);
}

TEST(XdtLine, LongContentIsCarriedOnInLinesOfTheSameField) {
    std::string text(kMaxContent, 'a');
    text += "bcd";
    auto out = lines("6228", text);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], "9996228" + std::string(kMaxContent, 'a'));
    EXPECT_EQ(out[1], "0126228bcd");
    EXPECT_EQ(lines("6228", "kurz"), std::vector<std::string>{"0136228kurz"});
    EXPECT_EQ(lines("6228", ""), std::vector<std::string>{"0096228"});
}

TEST(XdtLine, ReadsTheParts) {
    EXPECT_EQ(lengthField("0133000Abc"), 13);
    EXPECT_EQ(lengthField("@0148100"), -1);
    EXPECT_EQ(lengthField("01"), -1);
    EXPECT_EQ(fieldId("0133000Abc"), "3000");
    EXPECT_EQ(content("0133000Abc"), "Abc");
    EXPECT_EQ(content("013"), "");
}

TEST(XdtLine, UmlautsBecomeCodePage437Bytes) {
    EXPECT_EQ(umlautsToCp437("\xE4\xF6\xFC\xDF\xC4\xD6\xDC"), "\x84\x94\x81\xE1\x8E\x99\x9A");
    // Everything else stays, including bytes that already are code page 437 (translating twice changes nothing).
    EXPECT_EQ(umlautsToCp437("a\xE6L\xB5\x84"), "a\xE6L\xB5\x84");
    EXPECT_EQ(umlautsToCp437(umlautsToCp437("M\xFCller")), "M\x81ller");
}

} // namespace
} // namespace ql::xdt
