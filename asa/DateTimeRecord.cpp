#include "asa/DateTimeRecord.h"

#include "core/DateTime.h"

#include <cmath>
#include <cstdint>

namespace qel {

namespace {

constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int kDaysOfMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::int64_t kMillisecondsPerDay = 86400000;

// Unsigned, so that the divisions by constants stay shifts and multiplications.
constexpr bool LeapYear(unsigned year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Days from 1 January of the year 1 to a date of the years 1-9999; month 0-11.
constexpr int DayNumber(unsigned year, unsigned month, unsigned day) {
    const unsigned before = year - 1;
    return static_cast<int>(before * 365 + before / 4 - before / 100 + before / 400 +
                            static_cast<unsigned>(kDaysBeforeMonth[month]) +
                            (month > 1 && LeapYear(year) ? 1 : 0) + day - 1);
}

constexpr int kOleEpochDayNumber = DayNumber(1899, 11, 30);

} // namespace

// Every fetched date passes here, so it is computed in place rather than
// through the general calendar routines.
double RecordToDateTime(const dbl_datetime& record) noexcept {
    const unsigned year = record.year;
    const unsigned month = record.month;
    const unsigned day = record.day;
    double date = 0;
    if (year >= 1 && year <= 9999 && month <= 11 && day >= 1 &&
        day <=
            static_cast<unsigned>(kDaysOfMonth[month]) + (month == 1 && LeapYear(year) ? 1 : 0)) {
        date = DayNumber(year, month, day) - kOleEpochDayNumber;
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
