/*
 * Tests the text helpers, record field access, frame digits and codepage conversion, and holds the
 * faster view and in-place forms to the simple copying ones. Fields, fieldView and EditedLine are
 * compared with field, fieldRaw and setField over many line shapes. A local copying parser,
 * copyingParseNumber, is the reference for parseNumber over fixed cases and a seeded run of random
 * decimals.
 */
#include "base/codepage.h"
#include "base/record.h"
#include "base/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

using namespace ql;
using namespace ql::literals;

// mid and word count from 1, so mid("abcdef", 3, 2) is cd. A start past the end gives an empty
// string, a missing length means the rest of the text, and word skips runs of spaces.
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
    // A value longer than the width comes back whole, not cut.
    EXPECT_EQ(text::padZero("12345", 3), "12345");
}

TEST(Text, CaseFoldingCoversGermanLetters) {
    EXPECT_TRUE(text::iequals("Ärger"_cp, "äRGER"_cp));
    EXPECT_EQ(text::upper("müller"_cp), "MÜLLER"_cp);
    // ifind reports a zero-based position, 3 here.
    EXPECT_EQ(text::ifind("abcÖx"_cp, "öX"_cp), 3u);
    EXPECT_TRUE(text::istartsWith("Sample #1", "sample #"));
}

TEST(Text, LinesEndAtCrLfLfAndLoneCr) {
    using V = std::vector<std::string>;
    EXPECT_EQ(text::splitLines("a\r\nb\nc\rd"), (V{"a", "b", "c", "d"}));
    // A final line end closes the last line without adding an empty one, so a\r\n\r\n yields a and
    // one empty line; joinLines ends every line with CR LF.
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
    // Point and comma both work as decimal signs. Words like inf, a second point or a leading
    // comparison sign make the whole text unreadable; nothing is read in part.
    EXPECT_DOUBLE_EQ(*text::parseNumber("5,25"), 5.25);
    EXPECT_DOUBLE_EQ(*text::parseNumber("-0.5"), -0.5);
    EXPECT_FALSE(text::parseNumber("inf"));
    EXPECT_FALSE(text::parseNumber("1.2.3"));
    EXPECT_FALSE(text::parseNumber("<5"));
}

TEST(Record, ReadAndSetFields) {
    // Fields count from 1 at the record type, so field 4 is 140; field trims it and fieldRaw keeps
    // the spaces.
    EXPECT_EQ(rec::field("R|1|^^^NA| 140 |mmol/l", 4), "140");
    EXPECT_EQ(rec::fieldRaw("R|1|^^^NA| 140 |mmol/l", 4), " 140 ");
    EXPECT_EQ(rec::field("R|1", 9), "");
    // setField appends a field past the end and returns the line untouched when the trimmed value
    // is unchanged; otherwise its result ends with |, so setting field 2 of R| 1 |x to 7 gives
    // R|7|x|.
    EXPECT_EQ(rec::setField("R|1|^^^NA|140", 5, "mmol/l"), "R|1|^^^NA|140|mmol/l|");
    // Unchanged value: the line stays byte for byte.
    EXPECT_EQ(rec::setField("R|1| 2 |x", 3, "2"), "R|1| 2 |x");
    EXPECT_EQ(rec::setField("R| 1 |x", 2, "7"), "R|7|x|");
    // Components count from 1 as fields do, and one past the last gives an empty string.
    EXPECT_EQ(rec::component("a^b^c", 2), "b");
    EXPECT_EQ(rec::component("a^b", 3), "");
}

TEST(Text, ViewsAgreeWithCopies) {
    for (std::string_view s : {"", " ", "  a b  ", "\tx\r", "abc"}) {
        EXPECT_EQ(text::trimView(s), text::trim(s));
        for (std::size_t pos : {0u, 1u, 3u, 9u})
            EXPECT_EQ(text::midView(s, pos, 2), text::mid(s, pos, 2));
    }
    for (std::string_view bytes : {"", "a", "a\r\nb\nc\rd", "a\r\n\r\n", "\r\r\n\n"}) {
        const std::vector<std::string> copies = text::splitLines(bytes);
        const std::vector<std::string_view> views = text::splitLineViews(bytes);
        EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), copies);
    }
}

TEST(Record, FieldsSplitOnceReadAsSingleFields) {
    // Lines with more fields than are kept in place, too.
    std::string many = "R";
    // Fields f2 to f40 follow R, and those whose number is a multiple of seven lack their trailing
    // space.
    for (int i = 2; i <= 40; ++i)
        many += "| f" + std::to_string(i) + (i % 7 ? " " : "");
    const std::string manyEmpty(35, '|');
    // Bytes that differ from "|" in one bit only (0xFC its high bit), at every place of an eight-byte word, and
    // fields longer than a word.
    const std::string nearBars = "\xFC|\x7D\x7C\x3C\xFC\xFC\xFC\xFC|\xFC\xFC\xFC\xFC\xFC\xFC\xFC|\xFC\xFC";
    // Fields of 26, 16, 0, 7 and 8 bytes sit on both sides of the eight-byte width.
    const std::string longFields = "R|abcdefghijklmnopqrstuvwxyz|0123456789abcdef||1234567|12345678|";
    for (std::string_view line :
         {std::string_view(""), std::string_view("R"), std::string_view("R|1|^^^NA| 140 |mmol/l"),
          std::string_view("|a||b |"), std::string_view("P|1|| x "), std::string_view(many),
          std::string_view(manyEmpty), std::string_view(nearBars), std::string_view(longFields)}) {
        // Fields splits the line once. Its count and every raw or trimmed field up to 42, past the
        // end included, must match the one-field functions.
        const rec::Fields fields(line);
        EXPECT_EQ(fields.count(), rec::fieldCount(line));
        for (std::size_t n = 0; n <= 42; ++n) {
            EXPECT_EQ(fields.raw(n), rec::fieldRaw(line, n)) << line << " " << n;
            EXPECT_EQ(fields.field(n), rec::field(line, n)) << line << " " << n;
            EXPECT_EQ(rec::fieldView(line, n), rec::field(line, n)) << line << " " << n;
        }
    }
}

// A line edited in place ends as the same calls of setField (and appended "|") leave the text.
TEST(Record, EditedLineMatchesSetField) {
    struct Edit {
        std::size_t n; // 0 with `value` empty: append that many empty fields (count in `pipes`)
        std::string_view value;
        std::size_t pipes = 0;
    };
    struct Case {
        std::string_view line;
        std::vector<Edit> edits;
    };
    // The line has 43 fields ending in " end ", so setting 44 and 50 extends it, and the 300-byte
    // values outgrow the original text.
    const std::string manyFields = "R|1|T" + std::string(40, '|') + " end ";
    const std::string longValue(300, 'v');
    const Case cases[] = {
        {"R|1|^^^T1|1.5|mmol/l", {{3, "Alias"}, {4, "2.0"}, {5, "mg/dl"}, {6, "2;30"}}},
        {"R|1|\xE4T|5,0|\xB5g/l |x", {{5, "\xB5mol"}, {4, "  "}, {3, "\xC4"}, {4, "-1"}}},
        {manyFields, {{44, " x "}, {3, longValue}, {50, longValue}, {3, "T"}}},
        {"R|1|T|1|u", {{4, longValue}, {4, longValue}, {5, ""}, {4, "2"}}},
        {"R|1| ^^^T1 | 1.5 |mmol/l", {{3, " ^^^T1 "}, {4, "1.5"}}},
        {"R|1|^^^T1|1.5", {{9, "x"}, {2, "1"}, {2, "3"}}},
        {"R|1|^^^T1", {{0, "", 5}, {27, "LZ1"}}},
        {"R|1|^^^T1", {{0, "", 5}, {8, ""}}},
        {"", {{1, "R"}, {0, "", 2}, {3, " v "}}},
        {"R| 1 |x", {{0, "", 1}}},
        // Fields trimmed by the first change stay trimmed through later ones, appended fields included.
        {"R| 1 | ^^^T1 | 2,5 | mg | x ", {{4, "3.0"}, {3, " A "}, {0, "", 3}, {9, " f "}, {5, "mg"}, {6, "1;2"}}},
        // Untouched fields (empty and blank ones among them) around changed ones.
        {"R|1|^^^T1|1.5|mmol/l|1;4|N||F|| |Anna|2024", {{3, "Alias"}, {4, "2.0"}, {5, "mg/dl"}, {6, "2;30"}}},
        {"R||||", {{2, "1"}}},
        {"R|1|a|b", {}},
        {"R|1|a|b", {{0, "", 2}}},
    };
    // One line edited afresh per case, one started over for every case after the edits of the one before.
    rec::EditedLine reused("R| 1 |left over");
    // Setting field 9 leaves state that each reset below must fully replace.
    reused.set(9, "x");
    for (const Case& c : cases) {
        std::string expected(c.line);
        rec::EditedLine edited(c.line);
        reused.reset(c.line);
        for (const Edit& e : c.edits) {
            if (e.n == 0) {
                expected += std::string(e.pipes, '|');
                edited.appendEmptyFields(e.pipes);
                reused.appendEmptyFields(e.pipes);
            } else {
                expected = rec::setField(expected, e.n, e.value);
                edited.set(e.n, e.value);
                reused.set(e.n, e.value);
            }
            // Fields read from the edited line are checked after every edit, not only at the end.
            for (std::size_t n = 1; n <= 30; ++n)
                EXPECT_EQ(edited.field(n), rec::field(expected, n)) << c.line;
        }
        EXPECT_EQ(edited.line(), expected) << c.line;
        EXPECT_EQ(reused.line(), expected) << c.line;
        // Written into strings that hold other text, shorter and longer.
        for (std::string into : {std::string(), std::string("x"), std::string(400, 'o')}) {
            // lineInto must replace whatever the target held, whether shorter or longer than the
            // result.
            edited.lineInto(into);
            EXPECT_EQ(into, expected) << c.line;
        }
    }
}

// Splitting only the first fields gives those fields as the whole split does.
TEST(Record, FieldsUpToAGivenField) {
    for (std::string_view line : {"", "|", "R", "R|1|^^^NA|140|mmol/l||N||F||op|20240513", "R|1|x", "a||b|||c| d |",
                                  "abcdefgh|ijklmnop|qrstuvwxyz0123456789|", "\xFC\xFC\xFC\xFC\xFC\xFC\xFC|\xFC|"}) {
        const rec::Fields all(line);
        for (std::size_t upTo : {1u, 2u, 3u, 12u, 40u}) {
            const rec::Fields first(line, upTo);
            // count is the smaller of the full count and upTo, and any field past upTo reads as
            // empty even when the line has it.
            EXPECT_EQ(first.count(), std::min(all.count(), upTo)) << line << " " << upTo;
            for (std::size_t n = 0; n <= upTo + 1; ++n)
                EXPECT_EQ(first.raw(n), n <= upTo ? all.raw(n) : std::string_view()) << line << " " << n;
        }
    }
}

TEST(Record, FrameDigits) {
    // A leading 3 before the type letter is passed over, but a leading 8 is itself returned, and
    // stripFrameDigit likewise removes 7 yet keeps 8; text without a bar gives the null character.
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
    // Each case holds one text in UTF-8 and in three single-byte forms, checked in both directions
    // where a reverse function exists; a character a target lacks becomes ?.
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

namespace {

// parseNumber as it was before it stopped copying the text: trimmed copy, every "," made a ".", then read.
std::optional<double> copyingParseNumber(std::string_view s) {
    // Trimming into a copy first means blank input fails here, before any sign is examined.
    std::string t = text::trim(s);
    if (t.empty())
        return std::nullopt;
    // After this step 1,2,3 reads as 1.2.3 and fails the one-point rule below.
    std::replace(t.begin(), t.end(), ',', '.');
    std::string_view v = t;
    bool negative = false;
    // One sign is split off and applied at the end. A second sign, as in +-1, stops the digit scan
    // at once, so no digit is seen.
    if (v.front() == '+' || v.front() == '-') {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    bool digitSeen = false;
    bool pointSeen = false;
    std::size_t i = 0;
    // Digits with at most one point make the mantissa, so .5 and 5. pass while a bare point fails.
    for (; i < v.size(); ++i) {
        char c = v[i];
        if (c >= '0' && c <= '9')
            digitSeen = true;
        else if (c == '.' && !pointSeen)
            pointSeen = true;
        else
            break;
    }
    if (!digitSeen)
        return std::nullopt;
    // Whatever follows must be an exponent: e or E, an optional sign and only digits. So 1e and
    // 1e+ fail, and 12abc fails at the a.
    if (i < v.size()) {
        if (v[i] != 'e' && v[i] != 'E')
            return std::nullopt;
        std::size_t j = i + 1;
        if (j < v.size() && (v[j] == '+' || v[j] == '-'))
            ++j;
        if (j >= v.size() || !text::isDigits(v.substr(j)))
            return std::nullopt;
    }
    double value = 0;
    // from_chars must use up the rest. An out-of-range value such as 1e400 returns an error code
    // and is rejected, as is any non-finite result.
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (ec != std::errc() || ptr != v.data() + v.size() || !std::isfinite(value))
        return std::nullopt;
    // Negating after the read turns -0 into negative zero, which the sign-bit check below
    // compares.
    return negative ? -value : value;
}

} // namespace

// Cases cover blanks, signs, both decimal signs, exponents, special words, non-ASCII bytes, very
// long digit runs and values at the edge of double precision; presence, exact value and sign bit
// must all match.
TEST(Text, ParseNumberAgreesWithTheCopyingForm) {
    const std::string longDigits(400, '7');
    const std::string longFraction = "0," + std::string(300, '3');
    const std::string_view cases[] = {
        "",
        " ",
        "\t",
        "5",
        "  5 ",
        "\t7\r",
        "+4",
        "-3.2",
        "- 3",
        "+-1",
        "1,25",
        "1,2,3",
        "1.2,3",
        ",5",
        "5,",
        ".5",
        "5.",
        ".",
        ",",
        "-",
        "+",
        "1e3",
        "1E-3",
        "1e+3",
        "1e",
        "1e+",
        "1,5e2",
        "e5",
        "inf",
        "-inf",
        "nan",
        "0x10",
        "<5",
        ">100",
        "1 000",
        "12abc",
        "1e400",
        "-1e400",
        "1e-400",
        "\xE4",
        "5\xB5",
        "\xA0"
        "5",
        longDigits,
        longFraction,
        "0000012.5000",
        "-0",
        "-0,0",
        "0.1",
        "0.3",
        "-0.7",
        "999999999999999",
        "9999999999999999",
        "123456789012345",
        "1234567890123456",
        "1.23456789012345",
        "1.234567890123456",
        ".000000000000001",
        "0.000000000000001",
        "12345678901234.5",
        "9007199254740993",
        "+,5",
    };
    for (std::string_view c : cases) {
        // Only the first 40 characters are traced, keeping the 400-digit cases readable.
        SCOPED_TRACE(std::string(c.substr(0, 40)));
        const auto expected = copyingParseNumber(c);
        const auto actual = text::parseNumber(c);
        ASSERT_EQ(actual.has_value(), expected.has_value());
        if (expected) {
            EXPECT_EQ(*actual, *expected);
            EXPECT_EQ(std::signbit(*actual), std::signbit(*expected));
        }
    }
}

TEST(Text, ParseNumberReadsShortDecimalsAsTheLibraryDoes) {
    // Every digit count up to 17 with the point at every place: the short form is read by a division.
    std::uint64_t seed = 12345;
    for (int round = 0; round < 2000; ++round) {
        // A fixed multiply-and-add advances the seed, so every run sees the same numbers.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // The top bits choose 1 to 17 digits and a point place from 0 to the length; the length
        // itself means no point.
        const std::size_t digits = 1 + (seed >> 33) % 17;
        std::string number = std::to_string(seed >> 1).substr(0, digits);
        const std::size_t point = (seed >> 40) % (number.size() + 1);
        // Odd rounds use a comma, even rounds a point, and every third round is negative.
        if (point < number.size())
            number.insert(point, round % 2 ? "," : ".");
        if (round % 3 == 0)
            number.insert(0, "-");
        SCOPED_TRACE(number);
        const auto expected = copyingParseNumber(number);
        const auto actual = text::parseNumber(number);
        ASSERT_TRUE(actual && expected);
        EXPECT_EQ(*actual, *expected);
    }
}

// forEachLine must hand over the same lines in the same order as splitLines, empty ones included.
TEST(Text, EachLineAsSplitLinesGivesIt) {
    for (std::string_view bytes : {"", "a", "a\r\nb\nc\rd", "a\r\n\r\n", "\r\r\n\n", "\n", "x\r", "no end"}) {
        std::vector<std::string> seen;
        text::forEachLine(bytes, [&seen](std::string_view line) { seen.emplace_back(line); });
        EXPECT_EQ(seen, text::splitLines(bytes)) << bytes;
    }
}
