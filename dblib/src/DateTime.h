// Dates and times between SQLite's text forms and the client's 14-byte
// record. SQLite keeps them as ISO 8601 text: DATE 'YYYY-MM-DD', TIME
// 'HH:MM:SS[.fff]', TIMESTAMP 'YYYY-MM-DD HH:MM:SS[.fff]'; julian day numbers
// (REAL) and Unix times (INTEGER) are read too.
#pragma once

#include "dblib/dblib.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dblib {

struct CivilDateTime {
    bool hasDate = false;
    bool hasTime = false;
    int year = 0, month = 0, day = 0; // month 1-12
    int hour = 0, minute = 0, second = 0;
    int microsecond = 0;
};

// What kind of value a text should be written as.
enum class TemporalKind { Date, Time, Timestamp };

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(std::int64_t days, int& year, int& month, int& day);

std::optional<CivilDateTime> ParseDateTimeText(std::string_view text);
std::optional<CivilDateTime> FromJulianDay(double julianDay);
std::optional<CivilDateTime> FromUnixTime(std::int64_t seconds);

// ISO text of a value as the given kind: the date part, the time part or both.
std::string FormatDateTime(const CivilDateTime& value, TemporalKind kind);

// A date in SQLite's form YYYY-MM-DD straight into a record; false for any
// other text (which ParseDateTimeText then reads).
bool ParseIsoDate(std::string_view text, dbl_datetime& record);

// The record of a value (date fields 0 without a date part).
dbl_datetime ToRecord(const CivilDateTime& value);
// The value of a record; nil when its fields are out of range.
std::optional<CivilDateTime> FromRecord(const dbl_datetime& record);

} // namespace dblib
