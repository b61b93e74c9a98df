#include "core/DateTime.h"

#include <cmath>
#include <cstdint>

namespace qel {
namespace {

constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int kDaysIn400Years = 146097;
constexpr int kDaysIn100Years = 36524;
constexpr int kDaysIn4Years = 1461;
constexpr std::int64_t kMillisecondsPerDay = 86400000;

constexpr bool LeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr int DaysBeforeMonth(int year, int month) {
    return kDaysBeforeMonth[month - 1] + (month > 2 && LeapYear(year) ? 1 : 0);
}

bool IsValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && day >= 1 && day <= DaysInMonth(year, month);
}

// Days from 1 January of the year 1 (day 0) to a valid date.
constexpr int DayNumber(int year, int month, int day) {
    const int before = year - 1;
    return before * 365 + before / 4 - before / 100 + before / 400 + DaysBeforeMonth(year, month) +
           day - 1;
}

// 30 December 1899, the day OLE Automation counts from.
constexpr int kOleEpochDayNumber = DayNumber(1899, 12, 30);

// The calendar date of a day number of the years 1-9999.
void SetDate(int dayNumber, DateTimeParts& parts) {
    const int cycles400 = dayNumber / kDaysIn400Years;
    int rest = dayNumber % kDaysIn400Years;
    // The last day of a 400-year cycle (and of a 4-year one) belongs to the
    // leap year that ends it, not to a fifth century (or year).
    int cycles100 = rest / kDaysIn100Years;
    if (cycles100 == 4) {
        cycles100 = 3;
    }
    rest -= cycles100 * kDaysIn100Years;
    const int cycles4 = rest / kDaysIn4Years;
    rest %= kDaysIn4Years;
    int years = rest / 365;
    if (years == 4) {
        years = 3;
    }
    rest -= years * 365;

    parts.year = cycles400 * 400 + cycles100 * 100 + cycles4 * 4 + years + 1;
    int month = 1;
    while (month < 12 && rest >= DaysBeforeMonth(parts.year, month + 1)) {
        ++month;
    }
    parts.month = month;
    parts.day = rest - DaysBeforeMonth(parts.year, month) + 1;
}

} // namespace

bool IsLeapYear(int year) noexcept {
    return LeapYear(year);
}

int DaysInMonth(int year, int month) noexcept {
    constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::optional<double> EncodeDate(int year, int month, int day) noexcept {
    if (!IsValidDate(year, month, day)) {
        return std::nullopt;
    }
    return DayNumber(year, month, day) - kOleEpochDayNumber;
}

std::optional<double> EncodeTime(int hour, int minute, int second, int millisecond) noexcept {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        millisecond < 0 || millisecond > 999) {
        return std::nullopt;
    }
    const std::int64_t total = ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
    return static_cast<double>(total) / static_cast<double>(kMillisecondsPerDay);
}

std::optional<double> EncodeDateTime(const DateTimeParts& parts) noexcept {
    const auto date = EncodeDate(parts.year, parts.month, parts.day);
    const auto time = EncodeTime(parts.hour, parts.minute, parts.second, parts.millisecond);
    if (!date || !time) {
        return std::nullopt;
    }
    return *date >= 0 ? *date + *time : *date - *time;
}

std::optional<DateTimeParts> DecodeDateTime(double value) noexcept {
    constexpr double kFirst = -693594.0; // 31 December of the year 0, excluded
    constexpr double kLast = 2958466.0;  // 1 January 10000, excluded
    if (!(value > kFirst && value < kLast)) {
        return std::nullopt;
    }
    const double days = std::trunc(value);
    std::int64_t milliseconds =
        std::llround(std::fabs(value - days) * static_cast<double>(kMillisecondsPerDay));
    if (milliseconds >= kMillisecondsPerDay) {
        milliseconds = kMillisecondsPerDay - 1;
    }

    DateTimeParts parts;
    SetDate(static_cast<int>(days) + kOleEpochDayNumber, parts);
    parts.millisecond = static_cast<int>(milliseconds % 1000);
    parts.second = static_cast<int>(milliseconds / 1000 % 60);
    parts.minute = static_cast<int>(milliseconds / 60000 % 60);
    parts.hour = static_cast<int>(milliseconds / 3600000);
    return parts;
}

int DayOfWeek(int year, int month, int day) noexcept {
    if (!IsValidDate(year, month, day)) {
        return -1;
    }
    // 1 January of the year 1 was a Monday.
    return (DayNumber(year, month, day) + 1) % 7;
}

int DayOfYear(int year, int month, int day) noexcept {
    if (!IsValidDate(year, month, day)) {
        return -1;
    }
    return DaysBeforeMonth(year, month) + day - 1;
}

bool IsOleDate(double value) noexcept {
    return value > -657435.0 && value < 2958466.0;
}

} // namespace qel
