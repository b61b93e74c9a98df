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

dbl_datetime DateTimeToRecord(double value, bool alwaysDate) noexcept {
    dbl_datetime record{};
    const auto parts = DecodeDateTime(value);
    if (!parts) {
        return record;
    }
    record.hour = static_cast<std::uint8_t>(parts->hour);
    record.minute = static_cast<std::uint8_t>(parts->minute);
    record.second = static_cast<std::uint8_t>(parts->second);
    record.microsecond = parts->millisecond * 1000;
    if (!alwaysDate && std::trunc(value) == 0) {
        return record;
    }
    record.year = static_cast<std::uint16_t>(parts->year);
    record.month = static_cast<std::uint8_t>(parts->month - 1);
    record.day_of_week =
        static_cast<std::uint8_t>(DayOfWeek(parts->year, parts->month, parts->day));
    record.day_of_year =
        static_cast<std::uint16_t>(DayOfYear(parts->year, parts->month, parts->day));
    record.day = static_cast<std::uint8_t>(parts->day);
    return record;
}

} // namespace qel
