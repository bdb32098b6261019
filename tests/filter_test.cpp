/*
 * Tests the filter stage and the helpers it relies on: number formatting, half-to-even rounding,
 * unit specifications that convert a value, fee-code lookup, and running numbers kept in a file.
 * The number tests compare roundHalfEven and formatGeneral with reference forms built from text
 * and printf, across thousands of values. FilterStage prepares one CycleState with a received
 * result list, a settings file and a test list, then calls filterTests. It checks the rewritten
 * list, the counts in state.model, the stage file, and any question asked through the scripted UI.
 */
#include "base/record.h"
#include "base/settings.h"
#include "converters/registry.h"
#include "evaluation/filter.h"
#include "support/fake_clock.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace ql;
using namespace ql::eval;
using ql::test::TempDir;

// At most 15 significant digits, no trailing zeros, and "-0" written as "0". Large and tiny values
// use E notation without "+" or leading zeros, so 123456789012345678 becomes 1.23456789012346E17.
TEST(NumberForm, GeneralFifteenDigits) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.1 + 0.2, "0.3"}, {61.996, "61.996"}, {140, "140"},
        {5, "5"},           {-0.0, "0"},        {-7.25, "-7.25"},
        {1e20, "1E20"},     {1.5e-6, "1.5E-6"}, {123456789012345678.0, "1.23456789012346E17"},
        {0.0001, "0.0001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatGeneral(c.value), c.text);
    }
}

TEST(NumberForm, RoundHalfToEven) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {100 / 1.613, 3, "61.996"},
        {74.4, 0, "74"},
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {-2.5, 0, "-2"},
        {0.25, 1, "0.2"},
        {0.35, 1, "0.4"},   // reads 0.35: a half, 3 is odd
        {1.015, 2, "1.02"}, // reads 1.015 although the double lies a little below
        {1.025, 2, "1.02"},
        {1.0251, 2, "1.03"},
        {0.004, 2, "0"},
        {0.005, 2, "0"},
        {0.0051, 2, "0.01"},
        {0.6, 0, "1"},
        {0.0004, 2, "0"},
        {9.999, 2, "10"},
        {12345.678, 9, "12345.678"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatGeneral(roundHalfEven(c.value, c.decimals)), c.text);
    }
}

namespace {

// roundHalfEven as it was before the result was computed by a division: the rounded digits written as "ne-d" and
// read back.
double roundHalfEvenByText(double value, int decimals) {
    // Infinities, NaN and negative decimal counts come back unchanged.
    if (!std::isfinite(value) || decimals < 0)
        return value;
    // The magnitude is written with 15 significant digits in scientific form, so 1.015 becomes
    // "1.01500000000000e+00". The loop then keeps only the digits before "e", here
    // "101500000000000".
    char buf[64];
    *std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value), std::chars_format::scientific, 14).ptr = '\0';
    std::string digits;
    std::size_t i = 0;
    for (; buf[i] != '\0' && buf[i] != 'e'; ++i)
        if (buf[i] >= '0' && buf[i] <= '9')
            digits += buf[i];
    int exponent = std::atoi(buf + i + 1);
    // keep counts the digits down to the wanted decimal place. For 1.015 at 2 decimals, exponent 0
    // gives keep 3: kept "101" and rest "500000000000".
    long long keep = static_cast<long long>(exponent) + 1 + decimals;
    // Within 15 digits nothing lies beyond the wanted place, so the value is already rounded and
    // returned as is, including -0.0.
    if (keep >= static_cast<long long>(digits.size()))
        return value;
    bool negative = value < 0;
    // Even the first digit lies below the wanted place, as with 0.0004 at 2 decimals (exponent -4,
    // keep -1), so the result is zero.
    if (keep < 0)
        return 0.0;
    std::string kept = digits.substr(0, static_cast<std::size_t>(keep));
    std::string rest = digits.substr(static_cast<std::size_t>(keep));
    bool up = false;
    // A rest above half rounds up. A rest of exactly 5 followed by zeros rounds up only when the
    // last kept digit is odd, and an empty kept part counts as the even digit 0. So 0.005 at 2
    // decimals stays 0, while 1.015 rounds up because 1 is odd.
    if (rest[0] > '5')
        up = true;
    else if (rest[0] == '5')
        up = rest.find_first_not_of('0', 1) != std::string::npos || (kept.empty() ? 0 : kept.back() - '0') % 2 == 1;
    // The kept digits read as an integer: 101 becomes 102 after rounding up. It is read back
    // through the text "102e-2", which is 1.02.
    long long n = kept.empty() ? 0 : std::atoll(kept.c_str());
    if (up)
        ++n;
    // Rounding to nothing gives positive zero, even from a negative input. The signbit check below
    // holds roundHalfEven to the same.
    if (n == 0)
        return 0.0;
    std::string text = (negative ? "-" : "") + std::to_string(n) + "e-" + std::to_string(decimals);
    return std::strtod(text.c_str(), nullptr);
}

} // namespace

// roundHalfEven must produce the very same double as the text reference for each value and decimal
// count, sign of zero included.
TEST(NumberForm, RoundingAgreesWithReadingTheRoundedText) {
    std::vector<double> values = {0.0,   -0.0,    0.5,     -0.5,     1.5,        2.5,     0.125,   1.015,
                                  1.025, -1.035,  9.995,   99.995,   1e-9,       -5e-10,  4.5e-7,  123456.789012,
                                  1e14,  9.99e14, 1.23e17, -7.77e20, 3.14159265, 2.0 / 3, 1.0 / 7, 6.02214076e23,
                                  1e300, 1e-300,  1.5e-5,  0.045,    0.055,      1.005,   2.675,   100 / 1.613};
    for (int i = 1; i <= 2000; ++i) // steps of 0.0005 and odd quotients: many halves and near-halves
        values.push_back(i * 0.0005 * (i % 2 ? 1 : -1)), values.push_back(i / 1.613), values.push_back(i * 1.5 / 3.7);
    for (int i = 1; i <= 500; ++i) // values that already read as short decimals
        values.push_back(i), values.push_back(-i / 100.0), values.push_back(i * 1.5 / 1.5e3),
            values.push_back(i * 1e12);
    for (double v : values) {
        // Counts of 14 and more leave keep at or past 15 digits for most of these values, where
        // the reference returns them untouched.
        for (int decimals : {0, 1, 2, 3, 4, 5, 6, 9, 14, 15, 16, 22, 23, 30}) {
            const double expected = roundHalfEvenByText(v, decimals);
            const double actual = roundHalfEven(v, decimals);
            ASSERT_EQ(actual, expected) << v << " " << decimals;
            ASSERT_EQ(std::signbit(actual), std::signbit(expected)) << v << " " << decimals;
        }
    }
}

namespace {

// formatGeneral as printf gives it: "%.15g", the exponent rewritten as "E" without "+" and leading zeros.
std::string formatGeneralByPrintf(double value) {
    // Negative zero is folded into 0.0 so it prints "0", as formatGeneral does.
    if (value == 0)
        value = 0.0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    std::string s = buf;
    const std::size_t e = s.find('e');
    if (e == std::string::npos)
        return s;
    // atoi drops the sign and leading zeros of the exponent: "1e+20" becomes "1E20" and "1.5e-06"
    // becomes "1.5E-6".
    const int exponent = std::atoi(s.c_str() + e + 1);
    return s.substr(0, e) + "E" + std::to_string(exponent);
}

} // namespace

// The inputs include roundHalfEven results, so rounded values must print the same way as well.
TEST(NumberForm, GeneralFormAgreesWithPrintf) {
    std::vector<double> values = {0.0,     -0.0,    1e-4,       -1e-4, 1.5e-4,  9.9999e-5, 1e-5,  0.00012,
                                  1e14,    -1e14,   9.99e14,    1e15,  1.23e17, 7.5,       -7.5,  0.1 + 0.2,
                                  1.0 / 3, 2.0 / 3, 123456.789, 1e300, -1e-300, 4.5e-7,    0.001, 100 / 1.613};
    for (int i = 1; i <= 3000; ++i)
        values.push_back(i), values.push_back(i / 100.0), values.push_back(-i / 1.613), values.push_back(i * 0.0005),
            values.push_back(i * 1e11), values.push_back(i * 1e-6), values.push_back(roundHalfEven(i / 7.0, i % 10));
    for (double v : values)
        ASSERT_EQ(formatGeneral(v), formatGeneralByPrintf(v)) << v;
}

// A spec reads "[dOf]unit": d decimals, operator o and factor f, then the unit text after "]".
// "[3/1.613]mmol/l" on 100 gives 100 / 1.613 = 61.99628..., rounded half to even to 61.996.
// "[1+0.5]u" on 2 gives 2.5.
TEST(UnitSpecification, ConversionTable) {
    struct Case {
        const char* spec;
        const char* value;
        const char* newValue;
        const char* unit;
    } cases[] = {
        {"[3/1.613]mmol/l", "100", "61.996", "mmol/l"},
        {"[0*10]%", "7.44", "74.0", "%"}, // 0 decimals, then ".0" added
        {"[2-0]x", "5.25", "5.25", "x"},  // factor 0: no conversion
        {"[2*1]g/l", "5", "5.0", "g/l"},
        {"[2*1]g/l", "140", "140", "g/l"},
        {"[1+0.5]u", "2", "2.5", "u"},
        {"[1-0.5]u", "2", "1.5", "u"},
        {"[x/2]u", "1", "0.5", "u"},     // a non-digit counts as 2 decimals
        {"[x/3]u", "1", "0.33", "u"},    // ... so 1/3 gives 0.33
        {"[2%3]u", "5,25", "5.25", "u"}, // no operator: not converted, but written in the general form
        {"[2/]u", "8", "8.0", "u"},      // missing factor
        {"[2/abc]u", "8", "8.0", "u"},
        {"[2*1.5]", "2", "3.0", ""},               // no unit after the bracket
        {"[3/1.613]mmol/l", "<5", "<5", "mmol/l"}, // not a number: left as it is
        {"[3/1.613]mmol/l", "", "", "mmol/l"},
        {"[3/1.613mmol/l", "0100", "100", "[3/1.613mmol/l"}, // no "]": no conversion, the whole text is the unit
        {" [1*2]mg ", "1.25", "2.5", "mg"},                  // the unit text is trimmed
        {"[0*1]u", "2.5", "2.0", "u"},                       // half to even
        {"[0*1]u", "3.5", "4.0", "u"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + " on " + c.value);
        std::string line = std::string("R|1|GLU|") + c.value + "|mg/dl|";
        // Converts field 4 of the line and returns the possibly rebuilt line together with the
        // unit taken from the spec.
        UnitApplied a = applyUnitSpec(line, 4, c.spec);
        EXPECT_EQ(rec::field(a.line, 4), c.newValue);
        EXPECT_EQ(a.unit, c.unit);
        if (std::string_view(c.value) == c.newValue) {
            EXPECT_EQ(a.line, line); // unchanged value: the line is not rebuilt
        }
    }
}

// Each position of FeeChoice selects one prefix, in order LZK, LZP and LZB. The code is the text
// after the prefix up to the next blank, found anywhere in the text, so "LZP3550a" gives "3550a"
// and "xLZK12" gives "12".
TEST(FeeCodes, PrefixAndBillingType) {
    const char* text = "LZK3550 LZP3550a LZB77";
    EXPECT_EQ(feeCodeFor(text, FeeChoice{true, false, false}), "3550");
    EXPECT_EQ(feeCodeFor(text, FeeChoice{false, true, false}), "3550a");
    EXPECT_EQ(feeCodeFor(text, FeeChoice{false, false, true}), "77");
    // Several billing types: the later hit wins.
    EXPECT_EQ(feeCodeFor(text, FeeChoice{true, true, false}), "3550a");
    EXPECT_EQ(feeCodeFor("LZK3550", FeeChoice{true, true, false}), "3550");
    EXPECT_EQ(feeCodeFor(text, FeeChoice{}), "");
    // A blank after the letters gives an empty code.
    EXPECT_EQ(findFeeCode("LZK 3550", "LZK"), std::optional<std::string>(""));
    EXPECT_EQ(findFeeCode("abc", "LZK"), std::nullopt);
    EXPECT_EQ(findFeeCode("xLZK12", "LZK"), std::optional<std::string>("12"));
}

// The settings KPatient, PPatient and BGFall give the choice until the running state holds one
// from the form; that choice then wins for all three flags.
TEST(FeeCodes, FormChoiceOverridesSettings) {
    TempDir dir;
    dir.write("Quenlark.ini", "[settings]\nKPatient=1\nPPatient=0\nBGFall=1\n");
    Settings settings(dir / "Quenlark.ini", dir.path());
    RunningState run;
    FeeChoice c = currentFeeChoice(settings, run);
    EXPECT_TRUE(c.statutory);
    EXPECT_FALSE(c.privatePatient);
    EXPECT_TRUE(c.occupational);
    run.feeChoice = FeeChoice{false, true, false};
    c = currentFeeChoice(settings, run);
    EXPECT_FALSE(c.statutory);
    EXPECT_TRUE(c.privatePatient);
    EXPECT_FALSE(c.occupational);
}

// The key is patient, "|", then test name and time. The number is one more than the stored entries
// with the same patient and test name, so Quick1015 on the 14th follows Quick0900 and Quick1000 as
// 3. Each new key is stored with the given date; in handover mode only Quick1015 was stored on the
// 14th, so Quick1100 is number 2.
TEST(RunningNumbers, CountRepeatAndRecord) {
    TempDir dir;
    auto file = dir / "param.num";
    const DateTime may13{2024, 5, 13, 10, 15, 0};
    const DateTime may14{2024, 5, 14, 9, 0, 0};
    // Missing file: starts from an empty list and creates it.
    EXPECT_EQ(runningNumber(file, "4711|Quick0900", false, may13), "1");
    EXPECT_EQ(runningNumber(file, "4711|Quick1000", false, may13), "2");
    EXPECT_EQ(runningNumber(file, "4712|Quick1000", false, may13), "1"); // another patient
    EXPECT_EQ(runningNumber(file, "4711|INR1000", false, may13), "1");   // another test
    EXPECT_EQ(runningNumber(file, "4711|Quick1015", false, may14), "3");
    // A repeated transmission of the same measurement keeps its number and records nothing.
    EXPECT_EQ(runningNumber(file, "4711|Quick1000", false, may14), "2");
    EXPECT_EQ(dir.read("param.num"), "4711|Quick0900|1|13.05.2024 10:15:00\r\n"
                                     "4711|Quick1000|2|13.05.2024 10:15:00\r\n"
                                     "4712|Quick1000|1|13.05.2024 10:15:00\r\n"
                                     "4711|INR1000|1|13.05.2024 10:15:00\r\n"
                                     "4711|Quick1015|3|14.05.2024 09:00:00\r\n");
    // Handover mode: only today's measurements count.
    EXPECT_EQ(runningNumber(file, "4711|Quick1100", true, may14), "2");
}

// The stage itself, on a result list in output form.
class FilterStage : public ::testing::Test {
protected:
    // norm1 turns on reference ranges, LZ turns on fee codes, and KPatient picks the LZK codes.
    // The received list holds NA, K, CL and GLU, comes from port 1, and has filtering on.
    FilterStage() {
        dir.write("Quenlark.ini", "[settings]\nnorm1=1\nLZ=1\nKPatient=1\n");
        run.paths.dataDir = dir.path();
        run.paths.archiveDir = dir / "ablage";
        state.baseName = "X0100A2F";
        state.port = 1;
        state.packetTime = "13.05.2024 10:11:12";
        state.snap.filter = true;
        state.snap.deviceClass = "AU480";
        state.model.patientId = "4711";
        state.resultList = {
            "H|\\^&|||AU480 1234|||||||||20240513101112",
            "P|1||4711||Muster^Max||19800101|M||||||||||||||||||",
            "O|1||12345||||||||||||serum|",
            "R|1|NA|140|mmol/l||N||F|||20240513101500",
            "R|2|K|4.1|mmol/l||N||F",
            "R|3|CL|100|mmol/l",
            "R|4|GLU|90|mg/dl",
            "L|1|N",
        };
    }

    // Rows read as mark, ident, alias, unit spec, reference range and fee text. A mark of "-"
    // leaves the row out.
    void setList(std::vector<config::TestListRow> rows) { run.testList = config::TestList(std::move(rows)); }
    void filter() { outcome = filterTests(state, env); }

    TempDir dir;
    Settings settings{dir / "Quenlark.ini", dir.path()};
    test::ScriptedUi ui;
    test::FakeClock clock;
    RunningState run;
    Env env{settings, ui, clock, run};
    CycleState state;
    StageOutcome outcome;
};

// Output follows the order of the list, so K comes before NA although it was received after it. CL
// is marked "-" and GLU has no row, so both are dropped.
TEST_F(FilterStage, ListOrderAliasesUnitsReferencesAndFeeCodes) {
    setList({
        {"X", "K", "Kalium", "[2*1]mmol/l", "3.5;5.0", "LZK3550 LZP3550a"},
        {"X", "na", "NA", "", "", ""}, // alias equals the ident (case aside): the result keeps its name
        {"-", "CL", "Chlorid", "", "", ""},
    });
    // The stage file already holds earlier sections, and the filtered section must be appended
    // after a blank line.
    dir.write("ablage/X0100A2F.dat", "satellit______\r\nraw\r\n\r\nnormiert______\r\nR|1|...\r\n");
    filter();
    std::vector<std::string> expected = {
        "H|\\^&|||AU480 1234|||||||||20240513101112",
        "P|1||4711||Muster^Max||19800101|M||||||||||||||||||",
        "O|1||12345||||||||||||serum|",
        "R|2|Kalium|4.1|mmol/l|3.5;5.0|N||F|" + std::string(17, '|') + "3550|",
        "R|1|NA|140|mmol/l||N||F|||20240513101500",
        "L|1|N",
    };
    EXPECT_EQ(state.resultList, expected);
    EXPECT_EQ(state.model.testCount, 2);
    EXPECT_TRUE(state.model.referenceValuesPresent);
    EXPECT_FALSE(outcome.end);
    EXPECT_FALSE(outcome.paused());
    EXPECT_TRUE(ui.messages.empty());
    // The stage file gets its filtered section.
    std::string stage = "satellit______\r\nraw\r\n\r\nnormiert______\r\nR|1|...\r\n\r\ngefiltert_____\r\n";
    for (const auto& line : expected)
        stage += line + "\r\n";
    EXPECT_EQ(dir.read("ablage/X0100A2F.dat"), stage);
}

// With norm1 and LZ off, the row's reference range and fee text are not written into the result.
TEST_F(FilterStage, SwitchesOffLeaveReferencesAndFeeCodesOut) {
    dir.write("Quenlark.ini", "[settings]\nnorm1=0\nLZ=0\nKPatient=1\n");
    setList({{"X", "K", "Kalium", "", "3.5;5.0", "LZK3550"}});
    filter();
    ASSERT_EQ(state.resultList.size(), 5u);
    EXPECT_EQ(state.resultList[3], "R|2|Kalium|4.1|mmol/l||N||F|");
    EXPECT_FALSE(state.model.referenceValuesPresent);
}

TEST_F(FilterStage, OnlyTheFirstOfTwoResultsWithTheSameIdentIsPassedOn) {
    // A second K result is added before the terminator. The row takes only the first one, so the
    // count stays 1.
    state.resultList.insert(state.resultList.end() - 1, "R|5|K|9.9|mmol/l");
    setList({{"X", "K", "K", "", "", ""}});
    filter();
    ASSERT_EQ(state.resultList.size(), 5u);
    EXPECT_EQ(state.resultList[3], "R|2|K|4.1|mmol/l||N||F");
    EXPECT_EQ(state.model.testCount, 1);
}

// Rows K, k and " K " all match the received K result, without regard to case or surrounding
// blanks. The first row doubles 4.1 to 8.2, the third renames its copy K2, and the fourth, with an
// empty alias, keeps the name K and takes the whole text x as unit.
TEST_F(FilterStage, RowsTakingTheSameResultEachGetItWhole) {
    // The same result taken by three rows: each row edits the result as received, whichever row comes last.
    setList({
        {"X", "K", "Kalium", "[1*2]mmol/l", "3.5;5.0", ""},
        {"X", "NA", "Natrium", "", "", ""},
        {"X", "k", "K2", "", "", ""},
        {"X", " K ", "", "x", "", ""},
    });
    filter();
    const std::vector<std::string> expected = {
        "H|\\^&|||AU480 1234|||||||||20240513101112",
        "P|1||4711||Muster^Max||19800101|M||||||||||||||||||",
        "O|1||12345||||||||||||serum|",
        "R|2|Kalium|8.2|mmol/l|3.5;5.0|N||F|||",
        "R|1|Natrium|140|mmol/l||N||F|||20240513101500|",
        "R|2|K2|4.1|mmol/l||N||F|",
        "R|2|K|4.1|x||N||F|",
        "L|1|N",
    };
    EXPECT_EQ(state.resultList, expected);
    EXPECT_EQ(state.model.testCount, 4);
}

TEST_F(FilterStage, LongIdentsAndManyResults) {
    // Idents alike in their first seven characters, and packets with few and with very many results (more than
    // are looked up by hash): each row takes the first result of its ident, without regard to case.
    for (const std::size_t extra : {0u, 40u, 300u}) {
        SCOPED_TRACE(extra);
        state.resultList = {"H|\\^&", "P|1||4711", "O|1||1", "R|1|SODIUM_B|1", "R|2|sodium_a|2", "R|3|Sodium_A|3"};
        for (std::size_t i = 0; i < extra; ++i)
            state.resultList.push_back("R|" + std::to_string(10 + i) + "|T" + std::to_string(i) + "|" +
                                       std::to_string(i));
        state.resultList.push_back("L|1|N");
        setList({
            {"X", "SODIUM_A", "A", "", "", ""},
            {"X", "sodium_b", "B", "", "", ""},
            {"X", "SODIUM_C", "C", "", "", ""},
            {"X", "t39", "L", "", "", ""},
            {"X", "T1", "M", "", "", ""},
        });
        filter();
        // SODIUM_A takes sodium_a (result 2) before Sodium_A, and SODIUM_C finds nothing. T39 and
        // T1 exist only once extra reaches past 39 and past 1, so they are expected only then.
        std::vector<std::string> expected = {"H|\\^&", "P|1||4711", "O|1||1", "R|2|A|2|", "R|1|B|1|"};
        if (extra > 39)
            expected.push_back("R|49|L|39|");
        if (extra > 1)
            expected.push_back("R|11|M|1|");
        expected.push_back("L|1|N");
        EXPECT_EQ(state.resultList, expected);
    }
}

TEST_F(FilterStage, IdentsMatchWithoutRegardToCaseBeyondAscii) {
    // The row's ident and this result's ident differ only in the case of a non-ASCII letter and
    // still match. The second row differs in its second letter and finds nothing.
    state.resultList.insert(state.resultList.end() - 1, "R|5|\xC4q|1|u");
    setList({{"X", "\xE4Q", "AQ", "", "", ""}, {"X", "\xE4R", "AR", "", "", ""}});
    filter();
    ASSERT_EQ(state.resultList.size(), 5u);
    EXPECT_EQ(state.resultList[3], "R|5|AQ|1|u|");
}

TEST_F(FilterStage, TimeAndRunningNumberAliases) {
    state.resultList[4] = "R|2|QUICK|85|%||N||F|||20240513101744";
    state.resultList[5] = "R|3|HBA1C|6.1|%";
    // An alias ending in "+N" takes a running number after "-". One ending in "+T" takes a time as
    // hhmm.
    setList({{"X", "QUICK", "Quick+N", "", "", ""}, {"X", "HBA1C", "HbA1c+T", "", "", ""}});
    // Two earlier Quick entries of patient 4711 are stored, so this measurement becomes number 3
    // and its key Quick1017 is appended with the clock's time.
    dir.write("param.num", "4711|Quick0800|1|12.05.2024 08:00:00\r\n4711|Quick0900|2|12.05.2024 09:00:00\r\n");
    filter();
    // Quick: its own time 1017, third measurement of the patient; HbA1c: the first result's time 1015.
    EXPECT_EQ(rec::field(state.resultList[3], 3), "Quick-3");
    EXPECT_EQ(rec::field(state.resultList[4], 3), "HbA1c1015");
    EXPECT_EQ(dir.read("param.num"), "4711|Quick0800|1|12.05.2024 08:00:00\r\n4711|Quick0900|2|12.05.2024 09:00:00\r\n"
                                     "4711|Quick1017|3|" +
                                         formatDateTime(toLocal(clock.now())) + "\r\n");
    // The same packet again keeps its number.
    state.resultList = {state.resultList[0], state.resultList[1], state.resultList[2],
                        "R|1|QUICK|85|%||N||F|||20240513101744", "L|1|N"};
    filter();
    EXPECT_EQ(rec::field(state.resultList[3], 3), "Quick-3");
}

TEST_F(FilterStage, NumberedAliasWithoutPatientKeepsTheTime) {
    // Without a patient identifier, "+N" falls back to the time like "+T", and no running-number
    // file is written.
    state.model.patientId = "";
    setList({{"X", "K", "K+N", "", "", ""}, {"X", "CL", "Cl+T", "", "", ""}});
    state.resultList[0] = "H|\\^&|||AU480 1234";
    state.resultList[3] = "R|1|NA|140|mmol/l"; // no result time in the packet at all: the packet time
    filter();
    EXPECT_EQ(rec::field(state.resultList[3], 3), "K1011");
    EXPECT_EQ(rec::field(state.resultList[4], 3), "Cl1011");
    EXPECT_FALSE(dir.exists("param.num"));
}

// With BDT and handover active, the handover's patient number 815 keys the count. The only stored
// entry is from another day, so K becomes number 1.
TEST_F(FilterStage, HandoverNumbersWithTheBdtPatientAndCountsOnlyToday) {
    state.model.patientId = "";
    state.snap.bdt = true;
    run.handover.active = true;
    run.handover.patientNumber = "815";
    dir.write("param.num", "815|K0800|1|01.01.2024 08:00:00\r\n");
    setList({{"X", "K", "K+N", "", "", ""}});
    filter();
    EXPECT_EQ(rec::field(state.resultList[3], 3), "K-1");
}

TEST_F(FilterStage, RdwOfTheK1000FollowsTheConvertersMode) {
    // The lowercase class name still finds this class's facts. rdwMode 'C' turns the alias RDW
    // into RDW-CV with unit %, and 'S' turns it into RDW-SD with unit fL.
    state.snap.deviceClass = "k-1000";
    state.snap.facts = conv::classFacts("k-1000");
    state.resultList[3] = "R|1|Test30|12.5||||F";
    setList({{"X", "TEST30", "RDW", "", "", ""}});
    state.rdwMode = 'C';
    auto received = state.resultList;
    filter();
    // Each field set on a line that ends with "|" rebuilds it with one more empty field.
    EXPECT_EQ(state.resultList[3], "R|1|RDW-CV|12.5|%|||F||");
    state.resultList = received;
    state.rdwMode = 'S';
    filter();
    EXPECT_EQ(state.resultList[3], "R|1|RDW-SD|12.5|fL|||F||");
}

TEST_F(FilterStage, NoMatchingTestDiscardedOnEscapeAndVerwerfen) {
    setList({{"X", "CRP", "CRP", "", "", ""}});
    for (int answer : {kAnswerEscape, kAnswerLeft}) {
        SCOPED_TRACE(answer);
        // Each answer works on a copy of the state, so both passes start from the same received
        // list. Escape and the left button both end the packet as an Error with no tests counted.
        CycleState fresh = state;
        ui.answers = {answer};
        ui.messages.clear();
        StageOutcome freshOutcome = filterTests(fresh, env);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, "Beim Filtern wurden keine \xDC"
                                       "bereinstimmungen von gesendeten Tests mit aktuellen Filtereinstellungen "
                                       "gefunden !");
        EXPECT_EQ(ui.messages[0].leftCaption, "verwerfen");
        EXPECT_EQ(ui.messages[0].rightCaption, "abbrechen");
        ASSERT_TRUE(freshOutcome.end);
        EXPECT_EQ(freshOutcome.end->kind, conv::PacketExit::Error);
        EXPECT_EQ(freshOutcome.end->reason, "Keine Tests mit \xDC"
                                            "bereinstimmung nach Filtern !");
        EXPECT_FALSE(freshOutcome.paused());
        EXPECT_EQ(fresh.model.testCount, 0);
    }
}

TEST_F(FilterStage, NoMatchingTestAbbrechenPauses) {
    // The "-" row and the row with an empty ident match nothing either. The right button pauses
    // the stage instead of ending the packet.
    setList({{"X", "CRP", "CRP", "", "", ""}, {"-", "K", "K", "", "", ""}, {"X", "", "", "", "", ""}});
    ui.answers = {kAnswerRight};
    filter();
    EXPECT_TRUE(outcome.paused());
    EXPECT_FALSE(outcome.end);
    // Only header, patient, order and terminator are left.
    EXPECT_EQ(state.resultList.size(), 4u);
}

TEST_F(FilterStage, OnlyPortOnePacketsUseTheList) {
    // A packet from port 2 is not matched against the list: nothing counts, a question is asked,
    // and the packet ends.
    state.port = 2;
    setList({{"X", "K", "K", "", "", ""}});
    filter();
    EXPECT_EQ(state.model.testCount, 0);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(outcome.end);
}

TEST_F(FilterStage, FilterOffCountsTheResultsAndChangesNothing) {
    // With filtering off, the list stays as received, every result counts (4 here), and no stage
    // file is written.
    state.snap.filter = false;
    setList({{"X", "K", "Kalium", "", "", ""}});
    auto received = state.resultList;
    filter();
    EXPECT_EQ(state.resultList, received);
    EXPECT_EQ(state.model.testCount, 4);
    EXPECT_FALSE(dir.exists("ablage/X0100A2F.dat"));
}
