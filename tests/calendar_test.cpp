// Calendar days: leap years, month ends, valid days, day numbers and differences across month and year ends, and
// the way back from a day number.

#include "base/calendar.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace ql::calendar {
namespace {

TEST(Calendar, LeapYears) {
    EXPECT_TRUE(isLeapYear(2024));
    EXPECT_TRUE(isLeapYear(2000)) << "every 400 years";
    EXPECT_TRUE(isLeapYear(1600));
    // Year 0 is divisible by 400 and counts as a leap year.
    EXPECT_TRUE(isLeapYear(0));
    EXPECT_FALSE(isLeapYear(1900)) << "a century is no leap year";
    EXPECT_FALSE(isLeapYear(2100));
    EXPECT_FALSE(isLeapYear(2023));
    EXPECT_FALSE(isLeapYear(2019));
}

TEST(Calendar, MonthLengths) {
    const int common[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 1; m <= 12; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(daysInMonth(2023, m), common[m - 1]);
        // Only February differs between a common year and a leap year.
        EXPECT_EQ(daysInMonth(2024, m), m == 2 ? 29 : common[m - 1]);
    }
    EXPECT_EQ(daysInMonth(1900, 2), 28);
    EXPECT_EQ(daysInMonth(2000, 2), 29);
}

struct DayCase {
    int year, month, day;
    bool calendarDay; // exists in the calendar
    bool valid;       // exists and the year is 1..9999
};

TEST(Calendar, WhichDaysExist) {
    // Years 0 and 10000 have the day in the calendar but lie outside 1..9999, so only isValidDate
    // rejects them.
    const DayCase cases[] = {
        {2024, 2, 29, true, true},   {2023, 2, 29, false, false}, {1900, 2, 29, false, false},
        {2000, 2, 29, true, true},   {2024, 4, 30, true, true},   {2024, 4, 31, false, false},
        {2024, 12, 31, true, true},  {2024, 13, 1, false, false}, {2024, 0, 1, false, false},
        {2024, 1, 0, false, false},  {2024, 1, 32, false, false}, {0, 1, 1, true, false},
        {1, 1, 1, true, true},       {9999, 12, 31, true, true},  {10000, 1, 1, true, false},
        {2024, 6, 31, false, false}, {2024, 9, 30, true, true},   {2024, 11, 31, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.day) + "." + std::to_string(c.month) + "." + std::to_string(c.year));
        EXPECT_EQ(isCalendarDay(c.year, c.month, c.day), c.calendarDay);
        EXPECT_EQ(isValidDate(c.year, c.month, c.day), c.valid);
    }
}

struct NumberCase {
    int year, month, day;
    // Days since 1 January 1970, negative before it.
    long long number;
};

TEST(Calendar, DayNumbersCountFromTheFirstOfJanuary1970) {
    // 1980-01-01 is 3652: ten years of 365 days plus the leap days of 1972 and 1976. The 2000 and
    // 1900 pairs show that 29 February exists in 2000 but not in 1900.
    const NumberCase cases[] = {
        {1970, 1, 1, 0},         {1970, 1, 2, 1},      {1969, 12, 31, -1},    {1980, 1, 1, 3652},
        {2000, 1, 1, 10957},     {2000, 2, 29, 11016}, {2000, 3, 1, 11017},   {2024, 2, 28, 19781},
        {2024, 2, 29, 19782},    {2024, 3, 1, 19783},  {2024, 5, 13, 19856},  {2023, 12, 31, 19722},
        {2024, 1, 1, 19723},     {1900, 3, 1, -25508}, {1900, 2, 28, -25509}, {1, 1, 1, -719162},
        {9999, 12, 31, 2932896}, {0, 3, 1, -719468},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.day) + "." + std::to_string(c.month) + "." + std::to_string(c.year));
        EXPECT_EQ(dayNumber(c.year, c.month, c.day), c.number);
        const DateTime back = dayFromNumber(c.number);
        EXPECT_EQ(back.year, c.year);
        EXPECT_EQ(back.month, c.month);
        EXPECT_EQ(back.day, c.day);
        // dayFromNumber always gives midnight.
        EXPECT_EQ(back.hour + back.minute + back.second, 0);
    }
}

TEST(Calendar, DifferencesAcrossMonthAndYearEnds) {
    struct Span {
        DateTime from, to;
        long long days;
    };
    // Each span is to minus from, so it turns negative when to lies earlier; 16204 is 19856 -
    // 3652.
    const Span spans[] = {
        {{2024, 5, 31}, {2024, 6, 1}, 1},  {{2023, 12, 31}, {2024, 1, 2}, 2},    {{2024, 2, 28}, {2024, 3, 1}, 2},
        {{2023, 2, 28}, {2023, 3, 1}, 1},  {{1900, 2, 28}, {1900, 3, 1}, 1},     {{2024, 1, 1}, {2025, 1, 1}, 366},
        {{2023, 1, 1}, {2024, 1, 1}, 365}, {{1980, 1, 1}, {2024, 5, 13}, 16204}, {{2024, 5, 13}, {2024, 2, 3}, -100},
    };
    for (const auto& s : spans) {
        SCOPED_TRACE(formatDate(s.from) + " .. " + formatDate(s.to));
        EXPECT_EQ(dayNumber(s.to) - dayNumber(s.from), s.days);
    }
    // The time of day does not count.
    EXPECT_EQ(dayNumber(DateTime{2024, 5, 13, 23, 59, 59}), dayNumber(2024, 5, 13));
}

TEST(Calendar, EveryDayOfFourHundredYearsFollowsItsPredecessor) {
    // Starting the day before 1900 covers the non-leap centuries 1900, 2100 and 2200 and the leap
    // year 2000; ASSERT stops at the first mismatch instead of reporting thousands.
    long long number = dayNumber(1899, 12, 31);
    for (int y = 1900; y < 2300; ++y) {
        for (int m = 1; m <= 12; ++m) {
            for (int d = 1; d <= daysInMonth(y, m); ++d) {
                ++number;
                ASSERT_EQ(dayNumber(y, m, d), number) << d << "." << m << "." << y;
                const DateTime back = dayFromNumber(number);
                ASSERT_TRUE(back.year == y && back.month == m && back.day == d) << d << "." << m << "." << y;
            }
        }
    }
}

} // namespace
} // namespace ql::calendar

namespace ql {
namespace {

// The hand-written date and time text is what the printf form gives, for the dates that occur and any other.
TEST(FormatDateTime, AgreesWithThePrintfForm) {
    // Several cases put fields outside their ranges, with negative, five-digit and three-digit
    // values, which formatDateTime must write exactly as formatDate and formatTime do.
    const DateTime cases[] = {
        {2024, 5, 13, 10, 11, 12}, {2026, 12, 31, 23, 59, 59}, {1, 1, 1, 0, 0, 0},      {9999, 99, 99, 99, 99, 99},
        {10000, 1, 1, 0, 0, 0},    {-1, 1, 1, 0, 0, 0},        {2024, 100, 5, 1, 2, 3}, {2024, 5, 13, -1, 0, 7},
        {0, 0, 0, 0, 0, 0},        {2024, 5, 13, 10, 11, 123},
    };
    for (const auto& dt : cases)
        EXPECT_EQ(formatDateTime(dt), formatDate(dt) + " " + formatTime(dt)) << dt.year << "-" << dt.second;
    // Single-digit fields are padded to two digits.
    EXPECT_EQ(formatDateTime({2024, 5, 3, 7, 8, 9}), "03.05.2024 07:08:09");
}

} // namespace
} // namespace ql
