/*
 * Turns a device's three date parts, read in the port's date order, plus a time into the 14-digit
 * stamp yyyymmddhhnnss. Each part is read by the family's rules (digits only, or signed). The
 * order name picks positions for day, month and year from a fixed table. The year is then shifted
 * into range and the result checked against the calendar, including leap years. The time is
 * validated separately and falls back to 09:11:00. The second overload turns a missing date into
 * the caller's fallback text.
 */
#include "converters/device_date.h"

#include "base/text.h"

#include <array>

namespace ql::conv {

namespace {

// Digits only, at most six of them, blanks around them ignored.
std::optional<long long> number(std::string_view s) {
    // After trimming, more than six digits is rejected; "007" reads as 7.
    std::string t = text::trim(s);
    if (t.empty() || !text::isDigits(t) || t.size() > 6)
        return std::nullopt;
    return text::parseInt(t);
}

std::optional<long long> part(std::string_view s, const DeviceDateRules& rules) {
    return rules.signedParts ? text::parseInt(s) : number(s);
}

std::string two(long long v) {
    return text::padZero(std::to_string(v), 2);
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool leapYear(long long y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

long long daysIn(long long year, long long month) {
    constexpr std::array<long long, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Indexes by month-1 with no check of its own. The caller tests month 1..12 first in a
    // short-circuit chain, which keeps the index in bounds.
    return month == 2 && leapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// "hh:mm:ss" with every part in range as hhmmss, or nullopt.
std::optional<std::string> validTime(std::string_view time) {
    std::string t = text::trim(time);
    // "09:30" becomes "09:30:00". A one-digit hour such as "9:30" has the wrong length and is
    // rejected.
    if (t.size() == 5)
        t += ":00";
    if (t.size() != 8 || t[2] != ':' || t[5] != ':')
        return std::nullopt;
    auto h = number(t.substr(0, 2));
    auto m = number(t.substr(3, 2));
    auto s = number(t.substr(6, 2));
    if (!h || !m || !s || *h > 23 || *m > 59 || *s > 59)
        return std::nullopt;
    return two(*h) + two(*m) + two(*s);
}

} // namespace

std::optional<std::string> deviceDate(std::string_view part1, std::string_view part2, std::string_view part3,
                                      std::string_view time, std::string_view dateOrder, const DeviceDateRules& rules) {
    const std::string wanted = text::trim(dateOrder);
    if (wanted.empty() && rules.blankOrderGivesNoDate)
        return std::nullopt;
    auto p1 = part(part1, rules);
    auto p2 = part(part2, rules);
    auto p3 = part(part3, rules);
    // A zero first part always fails; zeros in the second or third part fail only under
    // zeroInAnyPartFails.
    if (!p1 || *p1 == 0 || !p2 || !p3)
        return std::nullopt;
    if (rules.zeroInAnyPartFails && (*p2 == 0 || *p3 == 0))
        return std::nullopt;
    // Positions of day, month and year among the three parts.
    struct Order {
        std::string_view name;
        std::size_t day, month, year;
    };
    constexpr Order kOrders[] = {{"d/m/y", 0, 1, 2}, {"m/d/y", 1, 0, 2}, {"y/m/d", 2, 1, 0},
                                 {"y/d/m", 1, 2, 0}, {"d/y/m", 0, 2, 1}, {"m/y/d", 2, 0, 1}};
    // Starts at "d/m/y". The six names are distinct, so at most one matches, and any other text
    // keeps this default.
    Order order = kOrders[0];
    for (const Order& o : kOrders)
        if (rules.orderIgnoresCase ? text::iequals(o.name, wanted) : o.name == wanted)
            order = o;
    const std::array<long long, 3> parts = {*p1, *p2, *p3};
    long long day = parts[order.day];
    long long month = parts[order.month];
    long long year = parts[order.year];
    // Example: 24 becomes 1924, then 2024; 95 becomes 1995. A four-digit 1979 also passes the
    // second test and becomes 2079.
    if (year < 1900)
        year += 1900;
    if (year < 1980)
        year += 100;
    // The month range is tested before daysIn is called. 29.02 passes only in a leap year.
    if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month) || year > 9999)
        return std::nullopt;
    // Example: parts "5", "3", "24", order "d/m/y" and an empty time give "20240305091100".
    return text::padZero(std::to_string(year), 4) + two(month) + two(day) + validTime(time).value_or("091100");
}

std::string deviceDate(std::string_view part1, std::string_view part2, std::string_view part3, std::string_view time,
                       std::string_view dateOrder, std::string_view fallback, const DeviceDateRules& rules) {
    return deviceDate(part1, part2, part3, time, dateOrder, rules).value_or(std::string(fallback));
}

} // namespace ql::conv
