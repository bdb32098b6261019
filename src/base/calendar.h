#pragma once

// Calendar days in the proleptic Gregorian calendar: leap years, month lengths, whether a day exists, and a
// consecutive day number for differences in days. The one place of this arithmetic for the whole program.

#include "platform/clock.h"

namespace ql::calendar {

bool isLeapYear(long long year);
// Days of `month` (1..12) in `year`.
int daysInMonth(long long year, int month);
// Whether the day exists in the calendar, in any year (year 0 included).
bool isCalendarDay(long long year, int month, int day);
// Whether the day exists and its year lies in 1..9999.
bool isValidDate(long long year, int month, int day);

// Consecutive day number of a calendar day (1 January 1970 is 0, earlier days are negative). For days that exist.
long long dayNumber(long long year, int month, int day);
// The day number of the date part of `dt`.
long long dayNumber(const DateTime& dt);
// The calendar day of a day number; the date part of the result is set, its time is 00:00:00.
DateTime dayFromNumber(long long number);

} // namespace ql::calendar
