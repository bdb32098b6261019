#include "model/reference.h"

#include "base/calendar.h"
#include "base/settings.h"
#include "base/text.h"

#include <vector>

namespace ql::eval {

namespace {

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

int ageInYears(std::string_view birthDate, const DateTime& today) {
    std::string digits = text::replaceAll(text::trim(birthDate), ".", "");
    if (digits.size() != 8 || !text::isDigits(digits))
        return -1;
    int day = static_cast<int>(*text::parseInt(digits.substr(0, 2)));
    int month = static_cast<int>(*text::parseInt(digits.substr(2, 2)));
    int year = static_cast<int>(*text::parseInt(digits.substr(4, 4)));
    if (!calendar::isValidDate(year, month, day))
        return -1;
    int age = today.year - year;
    if (today.month * 100 + today.day < month * 100 + day)
        --age;
    return age;
}

ReferenceBounds selectReferenceBounds(std::string_view rangeText, std::string_view birthDate, std::string_view sexCode,
                                      const ReferenceOptions& options, const DateTime& today) {
    int age = ageInYears(birthDate, today);
    std::string t(rangeText);
    if (options.rangesWrittenWithTo)
        t = text::replaceAll(t, "to", ";");
    t = text::replaceAll(t, ";", " ");
    t = text::replaceAll(t, "+", " ");
    std::size_t words = text::wordCount(t);

    std::size_t pair = 0; // 1-based; 0 = no bounds
    if (!options.byAgeAndSex || words != 10) {
        if (words > 1)
            pair = 1;
    } else {
        std::string_view sex = text::trim(sexCode) == "1" ? "1" : text::trim(sexCode) == "2" ? "2" : "0";
        bool ageKnown = age >= 0;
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
    return {text::word(t, 2 * pair - 1), text::word(t, 2 * pair)};
}

std::string selectReferenceBound(std::string_view rangeText, Bound which, std::string_view birthDate,
                                 std::string_view sexCode, const ReferenceOptions& options, const DateTime& today) {
    ReferenceBounds b = selectReferenceBounds(rangeText, birthDate, sexCode, options, today);
    return which == Bound::Lower ? b.lower : b.upper;
}

} // namespace ql::eval
