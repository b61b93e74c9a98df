#include "core/DateTime.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

namespace qel {

void PrintTo(const DateTimeParts& p, std::ostream* out) {
    *out << p.year << "-" << p.month << "-" << p.day << " " << p.hour << ":" << p.minute << ":"
         << p.second << "." << p.millisecond;
}

namespace {

TEST(DateTimeTest, KnownDates) {
    const struct {
        int year, month, day;
        double serial;
        int dayOfWeek;
        int dayOfYear;
    } cases[] = {
        {1899, 12, 30, 0, 6, 363},                                // day 0, a Saturday
        {1899, 12, 29, -1, 5, 362},                               // the first negative day
        {1900, 1, 1, 2, 1, 0},           {1900, 3, 1, 61, 4, 59}, // 1900 is not a leap year
        {2000, 2, 29, 36585, 2, 59},                              // 2000 is one
        {2000, 3, 1, 36586, 3, 60},                               //
        {2024, 12, 31, 45657, 2, 365},                            // last day of a leap year
        {100, 1, 1, -657434, 5, 0},                               // first day OLE accepts
        {9999, 12, 31, 2958465, 5, 364}, {1, 1, 1, -693593, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.serial);
        EXPECT_EQ(DayOfWeek(c.year, c.month, c.day), c.dayOfWeek);
        EXPECT_EQ(DayOfYear(c.year, c.month, c.day), c.dayOfYear);
        const auto parts = DecodeDateTime(c.serial);
        ASSERT_TRUE(parts);
        EXPECT_EQ(*parts, (DateTimeParts{c.year, c.month, c.day, 0, 0, 0, 0}));
    }
}

TEST(DateTimeTest, InvalidDatesAreRejected) {
    const struct {
        int year, month, day;
    } cases[] = {
        {2000, 13, 1}, {2000, 0, 1}, {2000, 2, 30}, {2001, 2, 29}, {1900, 2, 29},
        {2000, 4, 31}, {2000, 1, 0}, {2000, 1, 32}, {0, 12, 31},   {10000, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_FALSE(EncodeDate(c.year, c.month, c.day));
        EXPECT_EQ(DayOfWeek(c.year, c.month, c.day), -1);
        EXPECT_EQ(DayOfYear(c.year, c.month, c.day), -1);
        EXPECT_FALSE(EncodeDateTime({c.year, c.month, c.day, 0, 0, 0, 0}));
    }
}

TEST(DateTimeTest, LeapYearsAndMonthLengths) {
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_EQ(DaysInMonth(2023, 2), 28);
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(2100, 2), 28);
    EXPECT_EQ(DaysInMonth(2024, 4), 30);
    EXPECT_EQ(DaysInMonth(2024, 12), 31);
    EXPECT_EQ(DaysInMonth(2024, 0), 0);
    EXPECT_EQ(DaysInMonth(2024, 13), 0);
}

TEST(DateTimeTest, TimesOfDay) {
    EXPECT_EQ(EncodeTime(0, 0, 0, 0), 0.0);
    EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
    EXPECT_EQ(EncodeTime(18, 0, 0, 0), 0.75);
    EXPECT_EQ(EncodeTime(13, 45, 30, 250), 49530250.0 / 86400000.0);
    EXPECT_EQ(EncodeTime(23, 59, 59, 999), 86399999.0 / 86400000.0);
    EXPECT_FALSE(EncodeTime(24, 0, 0, 0));
    EXPECT_FALSE(EncodeTime(0, 60, 0, 0));
    EXPECT_FALSE(EncodeTime(0, 0, 60, 0));
    EXPECT_FALSE(EncodeTime(0, 0, 0, 1000));
    EXPECT_FALSE(EncodeTime(-1, 0, 0, 0));
    EXPECT_FALSE(EncodeTime(0, 0, 0, -1));
}

TEST(DateTimeTest, TimeCountsForwardsOnNegativeDates) {
    const struct {
        DateTimeParts parts;
        double value;
    } cases[] = {
        {{1899, 12, 29, 6, 0, 0, 0}, -1.25},   {{1899, 12, 28, 18, 0, 0, 0}, -2.75},
        {{1899, 12, 30, 12, 0, 0, 0}, 0.5},    {{1899, 12, 31, 6, 0, 0, 0}, 1.25},
        {{1800, 1, 1, 12, 0, 0, 0}, -36522.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(EncodeDateTime(c.parts), c.value);
        EXPECT_EQ(DecodeDateTime(c.value), c.parts);
    }
    // Day 0 has no sign: half a day either side of it is its noon.
    EXPECT_EQ(DecodeDateTime(-0.5), (DateTimeParts{1899, 12, 30, 12, 0, 0, 0}));
}

TEST(DateTimeTest, DecodeRoundsToTheMillisecondWithinTheDay) {
    const double day = 36526; // 2000-01-01
    const double millisecond = 1.0 / 86400000.0;
    EXPECT_EQ(DecodeDateTime(day + 1499.6 * millisecond),
              (DateTimeParts{2000, 1, 1, 0, 0, 1, 500}));
    EXPECT_EQ(DecodeDateTime(day + 86399999.4 * millisecond),
              (DateTimeParts{2000, 1, 1, 23, 59, 59, 999}));
    // Rounding 23:59:59.9995 up would give 24:00:00 or spill into the next day.
    EXPECT_EQ(DecodeDateTime(day + 86399999.6 * millisecond),
              (DateTimeParts{2000, 1, 1, 23, 59, 59, 999}));
    EXPECT_EQ(DecodeDateTime(-day - 86399999.6 * millisecond),
              (DateTimeParts{1799, 12, 28, 23, 59, 59, 999}));
}

TEST(DateTimeTest, DecodeRejectsValuesOutsideTheCalendar) {
    EXPECT_TRUE(DecodeDateTime(-693593.999));
    EXPECT_TRUE(DecodeDateTime(2958465.999));
    EXPECT_FALSE(DecodeDateTime(-693594.0));
    EXPECT_FALSE(DecodeDateTime(2958466.0));
    EXPECT_FALSE(DecodeDateTime(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(DecodeDateTime(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(DecodeDateTime(-std::numeric_limits<double>::infinity()));
}

TEST(DateTimeTest, OleRange) {
    EXPECT_TRUE(IsOleDate(0));
    EXPECT_TRUE(IsOleDate(-657434.0));
    EXPECT_TRUE(IsOleDate(-657434.99)); // 100-01-01 23:45
    EXPECT_TRUE(IsOleDate(2958465.99999));
    EXPECT_FALSE(IsOleDate(-657435.0));
    EXPECT_FALSE(IsOleDate(2958466.0));
    EXPECT_FALSE(IsOleDate(std::numeric_limits<double>::quiet_NaN()));
}

// Every day of the calendar follows the one before it: the date, the day of the
// week and the day of the year all advance by one, and encoding gives the day
// number back.
TEST(DateTimeTest, EveryDayFollowsTheDayBefore) {
    const auto first = EncodeDate(1, 1, 1);
    const auto last = EncodeDate(9999, 12, 31);
    ASSERT_TRUE(first && last);
    DateTimeParts expected{1, 1, 1, 0, 0, 0, 0};
    int expectedDayOfWeek = 1; // a Monday
    int expectedDayOfYear = 0;
    for (double serial = *first; serial <= *last; ++serial) {
        // One check per day keeps this walk over 3.6 million days fast.
        const auto parts = DecodeDateTime(serial);
        const int year = expected.year, month = expected.month, day = expected.day;
        if (parts != expected || EncodeDate(year, month, day) != serial ||
            DayOfWeek(year, month, day) != expectedDayOfWeek ||
            DayOfYear(year, month, day) != expectedDayOfYear) {
            ASSERT_EQ(parts, expected) << serial;
            ASSERT_EQ(EncodeDate(year, month, day), serial);
            ASSERT_EQ(DayOfWeek(year, month, day), expectedDayOfWeek) << serial;
            ASSERT_EQ(DayOfYear(year, month, day), expectedDayOfYear) << serial;
        }

        expectedDayOfWeek = (expectedDayOfWeek + 1) % 7;
        ++expectedDayOfYear;
        if (expected.day < DaysInMonth(expected.year, expected.month)) {
            ++expected.day;
        } else if (expected.month < 12) {
            expected.day = 1;
            ++expected.month;
        } else {
            expected = {expected.year + 1, 1, 1, 0, 0, 0, 0};
            expectedDayOfYear = 0;
        }
    }
    EXPECT_EQ(expected, (DateTimeParts{10000, 1, 1, 0, 0, 0, 0}));
}

TEST(DateTimeTest, DateTimesRoundTrip) {
    const int dayStep = 7919; // a prime, so the days land on every month and weekday
    const int times[][4] = {{0, 0, 0, 0},  {0, 0, 0, 1},      {6, 30, 15, 500},
                            {12, 0, 0, 0}, {13, 45, 30, 250}, {23, 59, 59, 999}};
    for (double serial = -693593; serial <= 2958465; serial += dayStep) {
        const auto date = DecodeDateTime(serial);
        ASSERT_TRUE(date);
        for (const auto& t : times) {
            DateTimeParts parts = *date;
            parts.hour = t[0];
            parts.minute = t[1];
            parts.second = t[2];
            parts.millisecond = t[3];
            const auto value = EncodeDateTime(parts);
            ASSERT_TRUE(value);
            EXPECT_EQ(std::trunc(*value), serial);
            EXPECT_EQ(DecodeDateTime(*value), parts) << *value;
        }
    }
}

} // namespace
} // namespace qel
