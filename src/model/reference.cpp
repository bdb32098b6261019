/*
 * Chooses the lower and upper reference bound for a result from the analyser's range text. The
 * settings and class facts are turned into ReferenceOptions first. The range text is split into
 * words read as lower/upper pairs. When selection by age and sex is on and exactly ten words
 * arrived, the patient's age and sex code pick one of five pairs; otherwise the first pair is
 * used.
 */
#include "model/reference.h"

#include "base/calendar.h"
#include "base/settings.h"
#include "base/text.h"

#include <array>

namespace ql::eval {

namespace {

// A value outside 0..200 yields the fallback, e.g. 300 for Kindbis gives 16.
int clampAge(long long v, int fallback) {
    if (v < 0 || v > 200)
        return fallback;
    return static_cast<int>(v);
}

} // namespace

ReferenceOptions referenceOptions(const Settings& settings, const model::ClassFacts& facts) {
    ReferenceOptions o;
    o.byAgeAndSex = settings.on(Key::Normdiff1);
    o.childAge = clampAge(settings.integer(Key::Kindbis), 16);
    o.seniorWomanAge = clampAge(settings.integer(Key::Rentnerinab), 50);
    o.seniorManAge = clampAge(settings.integer(Key::Rentnerab), 50);
    o.rangesWrittenWithTo = facts.rangesWrittenWithTo;
    return o;
}

// Returns completed years, or -1 when the date is not eight digits or not a valid date; e.g.
// 15.06.1980 on 14.06.2024 gives 43, a day later 44.
int ageInYears(std::string_view birthDate, const DateTime& today) {
    // Eight digits once the dots are left out: ddmmyyyy.
    int digits[8];
    std::size_t count = 0;
    for (char c : text::trimView(birthDate)) {
        if (c == '.')
            continue;
        if (count == 8 || c < '0' || c > '9')
            return -1;
        digits[count++] = c - '0';
    }
    if (count != 8)
        return -1;
    int day = digits[0] * 10 + digits[1];
    int month = digits[2] * 10 + digits[3];
    int year = ((digits[4] * 10 + digits[5]) * 10 + digits[6]) * 10 + digits[7];
    if (!calendar::isValidDate(year, month, day))
        return -1;
    int age = today.year - year;
    if (today.month * 100 + today.day < month * 100 + day)
        --age;
    return age;
}

namespace {

// The words of a range text: separated by blanks, ";" and "+". The first ten are kept, all are counted.
struct RangeWords {
    std::array<std::string_view, 10> first;
    std::size_t count = 0;
};

// Runs of separators count as one, so "3.5 ; 5.0" gives two words; words past the tenth only raise
// the count.
RangeWords rangeWords(std::string_view t) {
    RangeWords words;
    auto separator = [](char c) { return c == ' ' || c == ';' || c == '+'; };
    std::size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && separator(t[i]))
            ++i;
        if (i == t.size())
            break;
        const std::size_t start = i;
        while (i < t.size() && !separator(t[i]))
            ++i;
        if (words.count < words.first.size())
            words.first[words.count] = t.substr(start, i - start);
        ++words.count;
    }
    return words;
}

} // namespace

ReferenceBounds selectReferenceBounds(std::string_view rangeText, std::string_view birthDate, std::string_view sexCode,
                                      const ReferenceOptions& options, const DateTime& today) {
    std::string withTo;
    if (options.rangesWrittenWithTo) {
        // Turns "3.5 to 5.0" into "3.5 ; 5.0" so that "to" splits words like a separator.
        withTo = text::replaceAll(rangeText, "to", ";");
        rangeText = withTo;
    }
    const RangeWords words = rangeWords(rangeText);

    std::size_t pair = 0; // 1-based; 0 = no bounds
    // Without age and sex selection, or unless exactly ten words (five pairs) arrived, the first
    // pair is used when at least two words exist; fewer words give empty bounds.
    if (!options.byAgeAndSex || words.count != 10) {
        if (words.count > 1)
            pair = 1;
    } else {
        const std::string_view code = text::trimView(sexCode);
        std::string_view sex = code == "1" ? "1" : code == "2" ? "2" : "0";
        const int age = ageInYears(birthDate, today);
        bool ageKnown = age >= 0;
        // Checks run child, senior woman, senior man, man, woman; an unknown age skips the age
        // checks. E.g. a woman aged 60 with seniorWomanAge 50 gets pair 4, the seventh and eighth
        // words.
        if (ageKnown && age < options.childAge)
            pair = 1;
        else if (sex == "2" && ageKnown && age >= options.seniorWomanAge)
            pair = 4;
        else if (sex == "1" && ageKnown && age >= options.seniorManAge)
            pair = 5;
        else if (sex == "1")
            pair = 3;
        else if (sex == "2")
            pair = 2;
        else
            pair = 1;
    }
    if (pair == 0)
        return {};
    // Pair p takes zero-based words 2p-2 and 2p-1; both exist because pair 1 needs two words and
    // pairs 2 to 5 need ten.
    return {std::string(words.first[2 * pair - 2]), std::string(words.first[2 * pair - 1])};
}

std::string selectReferenceBound(std::string_view rangeText, Bound which, std::string_view birthDate,
                                 std::string_view sexCode, const ReferenceOptions& options, const DateTime& today) {
    ReferenceBounds b = selectReferenceBounds(rangeText, birthDate, sexCode, options, today);
    return which == Bound::Lower ? b.lower : b.upper;
}

} // namespace ql::eval
