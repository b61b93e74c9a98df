#include "asa/DateTimeRecord.h"

#include "core/DateTime.h"

#include <cmath>
#include <cstdint>

namespace qel {

namespace {

constexpr std::int64_t kMillisecondsPerDay = 86400000;
constexpr unsigned kLastYear = 9999;

constexpr bool LeapYear(unsigned year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Days from 1 January of the year 1 to 1 January of each year 1-10000: a
// date is a lookup and two additions away, with no division and no test of
// the leap year (a year of 366 days is one).
struct TDaysBeforeYear {
    std::int32_t days[kLastYear + 2] = {};
    constexpr TDaysBeforeYear() {
        for (unsigned year = 1; year <= kLastYear; ++year) {
            days[year + 1] = days[year] + (LeapYear(year) ? 366 : 365);
        }
    }
};
constexpr TDaysBeforeYear kYears;

// Per month 0-11, in a common year and in a leap year.
constexpr std::int32_t kDaysBeforeMonth[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};
constexpr std::uint8_t kDaysOfMonth[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                              {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// 30 December 1899, the day OLE Automation counts from.
constexpr std::int32_t kOleEpochDayNumber = kYears.days[1899] + kDaysBeforeMonth[0][11] + 29;

} // namespace

// Every fetched date passes here, so it is computed in place rather than
// through the general calendar routines.
double RecordToDateTime(const dbl_datetime& record) noexcept {
    const unsigned year = record.year;
    const unsigned month = record.month;
    const unsigned day = record.day;
    double date = 0;
    if (year - 1 < kLastYear && month <= 11) {
        const std::int32_t yearStart = kYears.days[year];
        const unsigned leap = kYears.days[year + 1] - yearStart == 366 ? 1 : 0;
        if (day - 1 < kDaysOfMonth[leap][month]) {
            date = yearStart + kDaysBeforeMonth[leap][month] + static_cast<std::int32_t>(day) - 1 -
                   kOleEpochDayNumber;
        }
    }
    double time = 0;
    const std::int32_t microsecond = record.microsecond;
    // A plain date (no time of day) skips the division.
    if ((record.hour | record.minute | record.second | microsecond) != 0 && record.hour <= 23 &&
        record.minute <= 59 && record.second <= 59 && microsecond >= 0 && microsecond < 1000000) {
        const std::int64_t total =
            ((record.hour * 60 + record.minute) * 60 + record.second) * 1000 + microsecond / 1000;
        time = static_cast<double>(total) / static_cast<double>(kMillisecondsPerDay);
    }
    return date >= 0 ? date + time : date - time;
}

// Every host date of an execute passes here: the inverse of the lookups
// above, with the year and the month estimated from below and stepped up.
dbl_datetime DateTimeToRecord(double value, bool alwaysDate) noexcept {
    dbl_datetime record{};
    constexpr double kFirst = -693594.0; // 31 December of the year 0, excluded
    constexpr double kLast = 2958466.0;  // 1 January 10000, excluded
    if (!(value > kFirst && value < kLast)) {
        return record;
    }
    const double days = std::trunc(value);
    std::int64_t milliseconds =
        std::llround(std::fabs(value - days) * static_cast<double>(kMillisecondsPerDay));
    if (milliseconds >= kMillisecondsPerDay) {
        milliseconds = kMillisecondsPerDay - 1;
    }
    const auto inDay = static_cast<std::int32_t>(milliseconds);
    const std::int32_t seconds = inDay / 1000;
    record.hour = static_cast<std::uint8_t>(seconds / 3600);
    record.minute = static_cast<std::uint8_t>(seconds / 60 % 60);
    record.second = static_cast<std::uint8_t>(seconds % 60);
    record.microsecond = inDay % 1000 * 1000;
    if (!alwaysDate && days == 0) {
        return record;
    }
    // Days from 1 January of the year 1, which the range keeps within 1-9999.
    const std::int32_t dayNumber = static_cast<std::int32_t>(days) + kOleEpochDayNumber;
    unsigned year = static_cast<unsigned>(std::int64_t{dayNumber} * 400 / 146097);
    year = year < 1 ? 1 : year;
    while (year > 1 && kYears.days[year] > dayNumber) {
        --year;
    }
    while (year < kLastYear && kYears.days[year + 1] <= dayNumber) {
        ++year;
    }
    const std::int32_t dayOfYear = dayNumber - kYears.days[year];
    const unsigned leap = kYears.days[year + 1] - kYears.days[year] == 366 ? 1 : 0;
    unsigned month = static_cast<unsigned>(dayOfYear) / 32; // never past the month
    while (month < 11 && dayOfYear >= kDaysBeforeMonth[leap][month + 1]) {
        ++month;
    }
    record.year = static_cast<std::uint16_t>(year);
    record.month = static_cast<std::uint8_t>(month);
    // 1 January of the year 1 was a Monday.
    record.day_of_week = static_cast<std::uint8_t>((dayNumber + 1) % 7);
    record.day_of_year = static_cast<std::uint16_t>(dayOfYear);
    record.day = static_cast<std::uint8_t>(dayOfYear - kDaysBeforeMonth[leap][month] + 1);
    return record;
}

} // namespace qel
