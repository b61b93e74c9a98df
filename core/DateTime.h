// OLE Automation date arithmetic. A date-time is a double counting days from
// 30 December 1899; its fraction is the time of day. Before that day the value
// is negative but the fraction still counts forwards from midnight: -1.25 is
// 29 December 1899, 06:00 ("date - time"), so the sign applies to the day only.
//
// The calendar is the proleptic Gregorian one for the years 1 to 9999, the
// range the database's date records hold. OLE Automation itself accepts only
// dates from the year 100 on; IsOleDate tells whether a value lies in that
// narrower range.
#pragma once

#include <optional>

namespace qel {

struct DateTimeParts {
    int year = 1899;
    int month = 12; // 1-12
    int day = 30;   // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    friend bool operator==(const DateTimeParts&, const DateTimeParts&) = default;
};

bool IsLeapYear(int year) noexcept;
// 28-31, or 0 when the month is not 1-12.
int DaysInMonth(int year, int month) noexcept;
// The date as days from 30 December 1899; nullopt unless the year is 1-9999,
// the month 1-12 and the day within the month.
std::optional<double> EncodeDate(int year, int month, int day) noexcept;
// The time of day as a fraction of a day; nullopt unless hour 0-23, minute and
// second 0-59 and millisecond 0-999.
std::optional<double> EncodeTime(int hour, int minute, int second, int millisecond) noexcept;
// Date and time combined with the sign rule above; nullopt when either part is
// invalid.
std::optional<double> EncodeDateTime(const DateTimeParts& parts) noexcept;
// The parts of a date-time, rounded to the millisecond. A time that would round
// up to midnight stays at 23:59:59.999 of its own day. nullopt for a value
// outside the years 1-9999 and for NaN.
std::optional<DateTimeParts> DecodeDateTime(double value) noexcept;
// 0 (Sunday) to 6 (Saturday); -1 for an invalid date.
int DayOfWeek(int year, int month, int day) noexcept;
// Days of the year before this one (0 for 1 January); -1 for an invalid date.
int DayOfYear(int year, int month, int day) noexcept;

// The range OLE Automation accepts for a date: 1 January 100 to
// 31 December 9999, 23:59:59.999.
bool IsOleDate(double value) noexcept;

} // namespace qel
