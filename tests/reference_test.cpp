/*
 * Checks how a birth date becomes an age in completed years, and how that age, the sex code and
 * ReferenceOptions pick the lower and upper bound out of a reference range text. Every call takes
 * the fixed kToday, so every expected age is a fixed number. The local boundsByCopy rebuilds the
 * choice from a blanked copy of the text and gives the expected value for selectReferenceBounds
 * over a grid of inputs. The last tests check that class facts decide whether "to" separates
 * bounds, and that referenceOptions takes its ages from the settings file.
 */
#include "base/settings.h"
#include "base/text.h"
#include "converters/registry.h"
#include "model/reference.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace ql;
using namespace ql::eval;

namespace {

// 13 May 2024 is today, so birthdays on 12, 13 and 14 May fall yesterday, today and tomorrow, and
// each age threshold can be met exactly or missed by one day.
const DateTime kToday{2024, 5, 13, 10, 11, 12};

// The switch is on with thresholds 16, 50 and 60, and the cases below are built on them:
// "13052008" is exactly 16 today and so is no longer a child.
ReferenceOptions byAgeAndSex() {
    ReferenceOptions o;
    o.byAgeAndSex = true;
    o.childAge = 16;
    o.seniorWomanAge = 50;
    o.seniorManAge = 60;
    return o;
}

} // namespace

// Dates come as DDMMYYYY or with dots. Anything that is no real calendar date gives -1. Example:
// born 14.05.1974, today 13.05.2024 gives 2024 - 1974 = 50, minus one because the birthday is not
// yet reached, so 49.
TEST(Age, CompletedYears) {
    struct Case {
        const char* birth;
        int age;
    } cases[] = {
        {"13051974", 50},                                       // birthday today
        {"14051974", 49},                                       // birthday tomorrow
        {"12051974", 50},                                       // birthday yesterday
        {"13.05.1974", 50},                                     // the dotted form is read too
        {"01012024", 0},    {"29021980", 44}, {"31022000", -1}, // no such day
        {"00011990", -1},   {"01131990", -1}, {"0101199", -1},  // seven digits
        {"", -1},           {"ab011990", -1}, {"01010000", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.birth);
        EXPECT_EQ(ageInYears(c.birth, kToday), c.age);
    }
}

// In a year without 29 February the birthday counts on 1 March, so 28 February 2023 still gives 42
// and 1 March gives 43.
TEST(Age, LeapDayBirthdayCountsFromFirstOfMarchInOtherYears) {
    EXPECT_EQ(ageInYears("29021980", DateTime{2023, 2, 28}), 42);
    EXPECT_EQ(ageInYears("29021980", DateTime{2023, 3, 1}), 43);
}

// The five pairs: child 1-2, woman 3-4, man 5-6, senior woman 7-8, senior man 9-10.
constexpr const char* kFivePairs = "c1;c2;w1;w2;m1;m2;sw1;sw2;sm1;sm2";

// The cases show the order of the checks. The child pair comes first for any sex. Sex "0" falls to
// the child pair even for adults and seniors. A missing or invalid date skips every age check, so
// the sex alone picks the woman or man pair. Example: born 14.05.1974 is 49 today, one short of
// 50, so the woman pair.
TEST(ReferenceSelection, PairByAgeAndSex) {
    struct Case {
        const char* name;
        const char* birth;
        const char* sex;
        const char* lower;
        const char* upper;
    } cases[] = {
        {"child girl", "01012010", "2", "c1", "c2"},
        {"child boy", "01012010", "1", "c1", "c2"},
        {"child exactly kindbis is an adult", "13052008", "2", "w1", "w2"},
        {"child one day before kindbis", "14052008", "1", "c1", "c2"},
        {"woman", "01011980", "2", "w1", "w2"},
        {"man", "01011980", "1", "m1", "m2"},
        {"woman exactly rentnerinab", "13051974", "2", "sw1", "sw2"},
        {"woman one day before rentnerinab", "14051974", "2", "w1", "w2"},
        {"man aged 55 is no senior yet", "01011969", "1", "m1", "m2"},
        {"man exactly rentnerab", "13051964", "1", "sm1", "sm2"},
        {"unknown sex adult", "01011980", "0", "c1", "c2"},
        {"unknown sex senior", "01011930", "0", "c1", "c2"},
        {"no birth date woman", "", "2", "w1", "w2"},
        {"no birth date man", "", "1", "m1", "m2"},
        {"invalid birth date man", "31021980", "1", "m1", "m2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReferenceBounds b = selectReferenceBounds(kFivePairs, c.birth, c.sex, byAgeAndSex(), kToday);
        EXPECT_EQ(b.lower, c.lower);
        EXPECT_EQ(b.upper, c.upper);
        EXPECT_EQ(selectReferenceBound(kFivePairs, Bound::Lower, c.birth, c.sex, byAgeAndSex(), kToday), c.lower);
        EXPECT_EQ(selectReferenceBound(kFivePairs, Bound::Upper, c.birth, c.sex, byAgeAndSex(), kToday), c.upper);
    }
}

// With the switch on, ten words choose by age and sex: a woman of 40 gets the second pair, words 3
// and 4. Otherwise the first pair is used if there are two or more words, and one word or none
// gives empty bounds. Example: "0+4.5+0+6..." splits into ten words, giving "0" and "6".
TEST(ReferenceSelection, RangeTextShapes) {
    struct Case {
        const char* name;
        const char* range;
        bool byAgeAndSex;
        const char* lower;
        const char* upper;
    } cases[] = {
        {"one pair for everybody", "3.5;5.0", true, "3.5", "5.0"},
        {"one pair, switch off", "3.5;5.0", false, "3.5", "5.0"},
        {"five pairs, switch off: the first pair", "0;4.5;0;6;0;7.3;0;7.5;0;8", false, "0", "4.5"},
        {"plus separates as well", "0+4.5+0+6+0+7.3+0+7.5+0+8", true, "0", "6"},
        {"words ab and bis", "bis 4.5;bis 6;bis 7.3;bis 7.5;bis 8", true, "bis", "6"},
        {"ab without semicolon", "ab 20", true, "ab", "20"},
        {"one word gives empty bounds", "5", true, "", ""},
        {"empty text", "", true, "", ""},
        {"three words: the first pair", "1;2;3", true, "1", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReferenceOptions o = byAgeAndSex();
        o.byAgeAndSex = c.byAgeAndSex;
        // A woman of 40.
        ReferenceBounds b = selectReferenceBounds(c.range, "01011984", "2", o, kToday);
        EXPECT_EQ(b.lower, c.lower);
        EXPECT_EQ(b.upper, c.upper);
    }
}

namespace {

// The choice as it was made before the words were read in place: a copy with ";" and "+" made blanks, then words.
ReferenceBounds boundsByCopy(std::string_view rangeText, std::string_view birthDate, std::string_view sexCode,
                             const ReferenceOptions& options) {
    const int age = ageInYears(birthDate, kToday);
    std::string t(rangeText);
    // "to" becomes ";" before the blanking below, so "3.5to5.0" splits into two words.
    if (options.rangesWrittenWithTo)
        t = text::replaceAll(t, "to", ";");
    for (char& c : t)
        if (c == ';' || c == '+')
            c = ' ';
    const std::size_t words = text::wordCount(t);
    std::size_t pair = 0;
    // Only exactly ten words with the switch on choose by age and sex; eleven words fall back to
    // the first pair.
    if (!options.byAgeAndSex || words != 10) {
        pair = words > 1 ? 1 : 0;
    } else {
        const std::string_view code = text::trimView(sexCode);
        // ageInYears gives -1 for a missing or unreadable date, and that skips the child and
        // senior checks.
        const bool known = age >= 0;
        if (known && age < options.childAge)
            pair = 1;
        else if (code == "2" && known && age >= options.seniorWomanAge)
            pair = 4;
        else if (code == "1" && known && age >= options.seniorManAge)
            pair = 5;
        else
            pair = code == "1" ? 3 : code == "2" ? 2 : 1;
    }
    if (pair == 0)
        return {};
    // Words count from 1, so pair p is words 2p-1 and 2p. For example, the senior woman pair 4
    // takes words 7 and 8.
    return {text::word(t, 2 * pair - 1), text::word(t, 2 * pair)};
}

} // namespace

// Every range text meets every birth date, sex code and both switches, which makes 14 x 5 x 5 x 2
// x 2 = 1400 comparisons. The texts include blanks or separators only, decimal commas, eleven
// words, a tab, "to" with and without spaces, and two 300-character words.
TEST(ReferenceSelection, WordsReadInPlaceAgreeWithTheCopy) {
    const std::string ranges[] = {"",
                                  " ",
                                  ";;",
                                  "3.5;5.0",
                                  " 3,5 ; 5,0 ",
                                  "0;4.5;0;6;0;7.3;0;7.5;0;8",
                                  "0+4.5+0+6+0+7.3+0+7.5+0+8",
                                  "0;4.5;0;6;0;7.3;0;7.5;0;8;9",
                                  "bis 4.5;bis 6;bis 7.3;bis 7.5;bis 8",
                                  "1\t2;3",
                                  "3.5 to 5.0",
                                  "3.5to5.0",
                                  "\xE4;\xF6\xFC+\xB5",
                                  std::string(300, '9') + ";" + std::string(300, '1')};
    // Ages today: none, 4 (a child), 64 and 84 (seniors of both sexes), and an invalid date.
    const char* births[] = {"", "01012020", "01011960", "01011940", "31022000"};
    for (const std::string& range : ranges)
        for (const char* birth : births)
            for (const char* sex : {"0", "1", "2", " 2 ", "x"})
                for (bool byAge : {false, true})
                    for (bool withTo : {false, true}) {
                        ReferenceOptions o = byAgeAndSex();
                        o.byAgeAndSex = byAge;
                        o.rangesWrittenWithTo = withTo;
                        const ReferenceBounds expected = boundsByCopy(range, birth, sex, o);
                        const ReferenceBounds actual = selectReferenceBounds(range, birth, sex, o, kToday);
                        EXPECT_EQ(actual.lower, expected.lower) << range << "|" << birth << "|" << sex;
                        EXPECT_EQ(actual.upper, expected.upper) << range << "|" << birth << "|" << sex;
                    }
}

// Two classes here write ranges with "to" and one does not. For K-1000, "3.5 to 5.0" is three
// words; the first pair is "3.5" and "to", so the upper bound is "to".
TEST(ReferenceSelection, ToSeparatesOnlyForTheTwoClassesThatWriteIt) {
    ReferenceOptions o;
    o.rangesWrittenWithTo = conv::classFacts("coulter_act").rangesWrittenWithTo;
    EXPECT_EQ(selectReferenceBound("3.5 to 5.0", Bound::Upper, "", "0", o, kToday), "5.0");
    o.rangesWrittenWithTo = conv::classFacts("PICCOLO-Xpress").rangesWrittenWithTo;
    EXPECT_EQ(selectReferenceBound("3.5to5.0", Bound::Lower, "", "0", o, kToday), "3.5");
    o.rangesWrittenWithTo = conv::classFacts("K-1000").rangesWrittenWithTo;
    // Elsewhere "to" is no separator: three words, the first pair.
    EXPECT_EQ(selectReferenceBound("3.5 to 5.0", Bound::Upper, "", "0", o, kToday), "to");
}

TEST(ReferenceSelection, OptionsFromSettings) {
    test::TempDir dir;
    // normdiff1=1 turns the switch on, and the next three keys give the three ages; "x" is no
    // number.
    dir.write("Quenlark.ini", "[settings]\nnormdiff1=1\nkindbis=12\nrentnerinab=x\nrentnerab=65\n");
    Settings settings(dir / "Quenlark.ini", dir.path());
    ReferenceOptions o = referenceOptions(settings, conv::classFacts("PICCOLO-Xpress"));
    EXPECT_TRUE(o.byAgeAndSex);
    EXPECT_EQ(o.childAge, 12);
    EXPECT_EQ(o.seniorWomanAge, 50); // not a number: the default
    EXPECT_EQ(o.seniorManAge, 65);
    EXPECT_TRUE(o.rangesWrittenWithTo);
}
