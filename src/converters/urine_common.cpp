#include "converters/urine_common.h"

#include "base/text.h"

#include <array>
#include <optional>
#include <vector>

namespace ql::conv::urine {

std::string headerRecord(std::string_view sender, std::string_view stamp) {
    return std::string(kHeaderStart) + std::string(sender) + "|||||||||" + std::string(stamp);
}

std::string cleanLine(std::string_view line, std::string_view toBar) {
    std::string out(line);
    for (char& c : out) {
        if (c == '~' || c == '\x7F')
            c = ' ';
        else if (toBar.find(c) != std::string_view::npos)
            c = '|';
    }
    return out;
}

std::string packetStamp(std::string_view packetTime) {
    std::string t;
    for (char c : packetTime)
        if (c != ':')
            t += c;
    return text::mid(t, 7, 4) + text::mid(t, 4, 2) + text::mid(t, 1, 2) + text::mid(t, 12, 6);
}

std::string charsOf(std::string_view textIn, std::string_view kept) {
    std::string out;
    for (char c : textIn)
        if (kept.find(c) != std::string_view::npos)
            out += c;
    return out;
}

std::string digitsOf(std::string_view textIn) {
    return charsOf(textIn, "0123456789");
}

bool alreadyNormalized(const Lines& lines, std::string_view headerStart) {
    return !lines.empty() && lines.front().starts_with(headerStart);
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

std::string sampleField(std::string_view sampleId) {
    std::string id = text::trim(sampleId);
    std::string first = text::trim(id.substr(0, id.find('^')));
    if (first.empty() || text::isDigits(first) || text::istartsWith(first, "Sample #"))
        return id;
    return "Sample #^" + id;
}

namespace {

std::optional<int> number(std::string_view s) {
    std::string t = text::trim(s);
    if (t.empty() || !text::isDigits(t) || t.size() > 6)
        return std::nullopt;
    return static_cast<int>(*text::parseInt(t));
}

bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

std::string two(int v) {
    return text::padZero(std::to_string(v), 2);
}

} // namespace

std::string deviceDate(std::string_view part1, std::string_view part2, std::string_view part3, std::string_view time,
                       std::string_view dateOrder, std::string_view fallback) {
    auto p1 = number(part1);
    auto p2 = number(part2);
    auto p3 = number(part3);
    if (!p1 || *p1 == 0 || !p2 || !p3)
        return std::string(fallback);
    const std::array<int, 3> parts{*p1, *p2, *p3};
    // Position of day, month and year among the three parts.
    struct Order {
        std::string_view name;
        int day, month, year;
    };
    constexpr Order kOrders[] = {{"d/m/y", 0, 1, 2}, {"m/d/y", 1, 0, 2}, {"y/m/d", 2, 1, 0},
                                 {"y/d/m", 1, 2, 0}, {"d/y/m", 0, 2, 1}, {"m/y/d", 2, 0, 1}};
    Order order = kOrders[0];
    for (const auto& o : kOrders)
        if (text::trim(dateOrder) == o.name)
            order = o;
    int day = parts[order.day];
    int month = parts[order.month];
    int year = parts[order.year];
    if (year < 1900)
        year += 1900;
    if (year < 1980)
        year += 100;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || year > 9999 ||
        day > kDays[month - 1] + (month == 2 && leapYear(year) ? 1 : 0))
        return std::string(fallback);

    std::string t = text::trim(time);
    if (t.size() == 5)
        t += ":00";
    auto hh = number(text::mid(t, 1, 2));
    auto nn = number(text::mid(t, 4, 2));
    auto ss = number(text::mid(t, 7, 2));
    bool validTime = t.size() == 8 && t[2] == ':' && t[5] == ':' && hh && nn && ss && *hh < 24 && *nn < 60 && *ss < 60;
    std::string hms = validTime ? two(*hh) + two(*nn) + two(*ss) : std::string("091100");
    return text::padZero(std::to_string(year), 4) + two(month) + two(day) + hms;
}

std::string clockTime(std::string_view textIn) {
    std::string t = text::upper(text::trim(textIn));
    bool pm = t.ends_with("PM");
    bool am = t.ends_with("AM");
    if (pm || am)
        t = text::trim(t.substr(0, t.size() - 2));
    std::size_t colon = t.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 2)
        return {};
    auto hour = number(t.substr(0, colon));
    auto minute = number(text::mid(t, colon + 2, 2));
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
