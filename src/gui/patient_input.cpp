#include "gui/patient_input.h"

#include "app/text.h"

#include <tuple>
#include <vector>

namespace ql::gui {

namespace {

bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

struct Ymd {
    int y = 0, m = 0, d = 0;
};

// "d.m.yyyy" with one or two digit day and month and a four-digit year.
bool parseDate(const std::string& s, Ymd& out) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (parts.size() != 3)
        return false;
    const auto& [d, m, y] = std::tie(parts[0], parts[1], parts[2]);
    if (!text::isDigits(d) || !text::isDigits(m) || !text::isDigits(y) || d.empty() || m.empty() || d.size() > 2 ||
        m.size() > 2 || y.size() != 4)
        return false;
    out = Ymd{std::stoi(y), std::stoi(m), std::stoi(d)};
    return out.y >= 1 && out.m >= 1 && out.m <= 12 && out.d >= 1 && out.d <= daysInMonth(out.y, out.m);
}

} // namespace

BirthDateCheck completeBirthDate(std::string_view input, const DateTime& today, bool lengthRule) {
    std::string s = text::trim(input);
    if (s.empty())
        return {true, s};
    if (s.find('.') != std::string::npos) {
        if (lengthRule && s.size() != 8 && s.size() != 10)
            return {false, s};
        if (s.size() == 8)
            s.insert(6, "20");
    } else {
        if (s.size() != 6 && s.size() != 8)
            return {false, s};
        if (s.size() == 6)
            s.insert(4, "20");
        s.insert(2, ".");
        s.insert(5, ".");
    }
    Ymd date;
    if (!parseDate(s, date))
        return {false, s};
    if (std::tie(date.y, date.m, date.d) > std::tie(today.year, today.month, today.day)) {
        const std::size_t yearAt = s.rfind('.') + 1;
        s.replace(yearAt, 2, "19");
        if (!parseDate(s, date))
            return {false, s};
    }
    return {true, s};
}

} // namespace ql::gui
