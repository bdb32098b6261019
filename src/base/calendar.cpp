/*
 * Checks Gregorian calendar days and converts between calendar days and consecutive day numbers.
 * isValidDate narrows isCalendarDay to the years 1..9999, and isCalendarDay rests on daysInMonth
 * and isLeapYear. dayNumber and dayFromNumber are inverse mappings computed over a year that
 * starts in March, so February's leap day falls at its end.
 */
#include "base/calendar.h"

namespace ql::calendar {

bool isLeapYear(long long year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(long long year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1..12 because kDays is indexed by month - 1 without a check; isCalendarDay
    // tests the range before it calls this.
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool isCalendarDay(long long year, int month, int day) {
    return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

bool isValidDate(long long year, int month, int day) {
    return year >= 1 && year <= 9999 && isCalendarDay(year, month, day);
}

// After H. Hinnant's days_from_civil and civil_from_days: years counted from March, in eras of 400 years
// (146097 days).
long long dayNumber(long long year, int month, int day) {
    const long long y = year - (month <= 2 ? 1 : 0);
    // Floor division also for negative y: y = -1 gives -400 / 400 = -1, so yoe stays in 0..399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long mp = (month + 9) % 12;
    // Days from 1 March to the first of month mp; e.g. mp 10 (January): (1530 + 2) / 5 = 306.
    const long long doy = (153 * mp + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // E.g. 1 March 2000: y 2000, era 5, yoe 0, mp 0, doy 0, doe 0, giving 730485 - 719468 = 11017.
    return era * 146097 + doe - 719468;
}

long long dayNumber(const DateTime& dt) {
    return dayNumber(dt.year, dt.month, dt.day);
}

DateTime dayFromNumber(long long number) {
    const long long z = number + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    DateTime dt;
    dt.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    dt.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, so their civil year is one more.
    dt.year = static_cast<int>(yoe + era * 400 + (dt.month <= 2 ? 1 : 0));
    return dt;
}

} // namespace ql::calendar
