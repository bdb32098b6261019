/*
 * Implements the shared urine pieces: line cleaning, character filtering, the result record built
 * from a Result, and the date and clock readers. resultRecord lays fields out in a vector and
 * joins them with "|", growing the vector only for optional later fields that hold text.
 * deviceDate hands the urine date rules to the shared conversion. clockTime reads hours and
 * minutes through the local number and two helpers.
 */
#include "converters/urine_common.h"

#include "base/text.h"

#include <optional>
#include <vector>

namespace ql::conv::urine {

std::string headerRecord(std::string_view sender, std::string_view stamp) {
    return std::string(kHeaderStart) + std::string(sender) + "|||||||||" + std::string(stamp);
}

std::string cleanLine(std::string_view line, std::string_view toBar) {
    std::string out(line);
    for (char& c : out) {
        // "~" and DEL are tested first, so they become blanks even when `toBar` lists them.
        if (c == '~' || c == '\x7F')
            c = ' ';
        else if (toBar.find(c) != std::string_view::npos)
            c = '|';
    }
    return out;
}

std::string charsOf(std::string_view textIn, std::string_view kept) {
    std::string out;
    for (char c : textIn)
        if (kept.find(c) != std::string_view::npos)
            out += c;
    return out;
}

std::string resultRecord(int number, const Result& r) {
    std::vector<std::string> fields{"R",
                                    std::to_string(number),
                                    "^^^" + text::trim(r.test),
                                    text::trim(r.value),
                                    text::trim(r.unit),
                                    "",
                                    text::trim(r.grade),
                                    "",
                                    text::trim(r.status)};
    // Fields count from 1, so field n is index n - 1, and an empty value neither writes nor grows
    // the vector. Example: with an empty operator and a set time, the record has twelve fields,
    // with 10 and 11 empty. With both empty it keeps nine fields, ending with status.
    auto put = [&](std::size_t n, const std::string& value) {
        if (value.empty())
            return;
        if (fields.size() < n)
            fields.resize(n);
        fields[n - 1] = text::trim(value);
    };
    put(11, r.operatorName);
    put(12, r.time);
    put(20, r.comment);
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i)
        line += (i == 0 ? "" : "|") + fields[i];
    return line;
}

namespace {

std::optional<int> number(std::string_view s) {
    std::string t = text::trim(s);
    // At most six digits, so the value fits an int, and the parseInt result exists once the digit
    // check has passed.
    if (t.empty() || !text::isDigits(t) || t.size() > 6)
        return std::nullopt;
    return static_cast<int>(*text::parseInt(t));
}

std::string two(int v) {
    return text::padZero(std::to_string(v), 2);
}

} // namespace

std::string deviceDate(std::string_view part1, std::string_view part2, std::string_view part3, std::string_view time,
                       std::string_view dateOrder, std::string_view fallback) {
    return conv::deviceDate(part1, part2, part3, time, dateOrder, fallback, kDateRules);
}

std::string clockTime(std::string_view textIn) {
    std::string t = text::upper(text::trim(textIn));
    bool pm = t.ends_with("PM");
    bool am = t.ends_with("AM");
    if (pm || am)
        t = text::trim(t.substr(0, t.size() - 2));
    std::size_t colon = t.find(':');
    // Only one or two hour digits before the colon are accepted.
    if (colon == std::string::npos || colon == 0 || colon > 2)
        return {};
    auto hour = number(t.substr(0, colon));
    auto minute = number(text::mid(t, colon + 2, 2));
    // Example: "2:05 PM" becomes "2:05", with the colon at index 1, hour 2 and minute "05". Two
    // minute characters are required, so "2:5" fails. PM makes the hour 14, giving "140500", and
    // "12:30 AM" gives "003000".
    if (!hour || !minute || text::mid(t, colon + 2, 2).size() != 2 || *hour > 23 || *minute > 59)
        return {};
    int h = *hour;
    if (pm && h < 12)
        h += 12;
    if (am && h == 12)
        h = 0;
    return two(h) + two(*minute) + "00";
}

} // namespace ql::conv::urine
