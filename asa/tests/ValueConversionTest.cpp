// Values between buffers and variants: every column type written through the
// cursor and read back, host variables, the null indicators, the date-time
// record and the code-page conversion of text.
#include "asa/tests/SqlTestSupport.h"
#include "core/DateTime.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>

namespace qel::test {
namespace {

// The result is dereferenced unchecked, so callers pass only dates that exist; tests of invalid
// dates call EncodeDate directly and handle the empty result.
double Date(int year, int month, int day) {
    return *EncodeDate(year, month, day);
}

double Time(int hour, int minute, int second, int millisecond) {
    return *EncodeTime(hour, minute, second, millisecond);
}

TEST(DateTimeRecordTest, WritesTheFieldsOfDatesAndTimes) {
    // The value is a bare fraction of a day with whole part 0, and false asks for the date only
    // when there is one, so the date fields stay 0.
    const dbl_datetime time = DateTimeToRecord(Time(13, 45, 30, 250), false);
    EXPECT_EQ(+time.year, 0);
    EXPECT_EQ(+time.month, 0);
    EXPECT_EQ(+time.day_of_week, 0);
    EXPECT_EQ(+time.day_of_year, 0);
    EXPECT_EQ(+time.day, 0);
    EXPECT_EQ(+time.hour, 13);
    EXPECT_EQ(+time.minute, 45);
    EXPECT_EQ(+time.second, 30);
    // The record counts microseconds while the variant time is precise to milliseconds: 250 ms
    // becomes 250 * 1000.
    EXPECT_EQ(+time.microsecond, 250000);
    EXPECT_DOUBLE_EQ(RecordToDateTime(time), Time(13, 45, 30, 250));

    // Month and day of the year count from 0 but the day of the month from 1: February is 1, and
    // 29 February, the 31 + 29 = 60th day, is 59. Weekdays count from Sunday as 0.
    const dbl_datetime leapDay = DateTimeToRecord(Date(2000, 2, 29), true);
    EXPECT_EQ(+leapDay.year, 2000);
    EXPECT_EQ(+leapDay.month, 1);
    EXPECT_EQ(+leapDay.day_of_year, 59);
    EXPECT_EQ(+leapDay.day, 29);
    EXPECT_EQ(+leapDay.day_of_week, 2); // a Tuesday
    EXPECT_EQ(+leapDay.hour, 0);
    EXPECT_DOUBLE_EQ(RecordToDateTime(leapDay), Date(2000, 2, 29));

    // With a date part the time form keeps it; a date-time form always has one.
    EXPECT_EQ(+DateTimeToRecord(Date(2000, 2, 29) + Time(1, 0, 0, 0), false).year, 2000);
    // A value below 1 has whole part 0, which stands for 30 December 1899, so forcing the date
    // part gives the year 1899.
    EXPECT_EQ(+DateTimeToRecord(Time(1, 0, 0, 0), true).year, 1899);
    // Before 30 December 1899 the time still counts forward from midnight.
    const double before = -(Date(1899, 12, 30) - Date(1899, 12, 29)) - Time(6, 0, 0, 0);
    // The value is -1.25. Its whole part -1 is 29 December, and the fraction .25 is read by its
    // size as 06:00 on that day, not as six hours back from midnight.
    const dbl_datetime early = DateTimeToRecord(before, true);
    EXPECT_EQ(+early.day, 29);
    EXPECT_EQ(+early.hour, 6);
    EXPECT_DOUBLE_EQ(RecordToDateTime(early), before);
}

TEST(DateTimeRecordTest, ReadsInvalidFieldsAsAPartOfZero) {
    // A valid record is the base, and each copy below spoils one field. Date and time are judged
    // separately, so the half that is still valid must survive.
    dbl_datetime record = DateTimeToRecord(Date(2000, 2, 29) + Time(10, 30, 0, 0), true);
    dbl_datetime badDay = record;
    badDay.day = 30; // 30 February
    EXPECT_DOUBLE_EQ(RecordToDateTime(badDay), Time(10, 30, 0, 0));
    dbl_datetime badMonth = record;
    // Months run from 0 to 11, so 12 would be a thirteenth month.
    badMonth.month = 12;
    EXPECT_DOUBLE_EQ(RecordToDateTime(badMonth), Time(10, 30, 0, 0));
    dbl_datetime badHour = record;
    // One bad field drops the whole time of day: the valid 30 minutes go too, and midnight of the
    // date remains.
    badHour.hour = 24;
    EXPECT_DOUBLE_EQ(RecordToDateTime(badHour), Date(2000, 2, 29));
    dbl_datetime badMicrosecond = record;
    badMicrosecond.microsecond = 1000000;
    EXPECT_DOUBLE_EQ(RecordToDateTime(badMicrosecond), Date(2000, 2, 29));
    // In an all-zero record the day 0 makes the date invalid and the time is midnight, so both
    // parts give 0.
    EXPECT_DOUBLE_EQ(RecordToDateTime(dbl_datetime{}), 0);
}

// The time of day in the precision the build computes it in: the x87 unit
// of the 32-bit build keeps the quotient in extended precision until it is
// combined with the date.
#if FLT_EVAL_METHOD == 2
using Intermediate = long double;
#else
using Intermediate = double;
#endif

// Every day of the years 1-9999 and every day beyond its month's end, then
// every time of day to the second (with microseconds on either side of the
// millisecond) before and after 30 December 1899: bit for bit the value the
// calendar routines give.
TEST(DateTimeRecordTest, ReadsEveryDateAndTimeAsTheCalendarRoutinesDo) {
    // Comparing the bit patterns is stricter than comparing doubles: a difference in the last bit
    // counts, and so does -0.0 against 0.0, which == would accept.
    const auto bits = [](double value) {
        std::uint64_t word = 0;
        std::memcpy(&word, &value, sizeof word);
        return word;
    };
    // The loops make millions of comparisons, so failures are counted and only the first is
    // described, instead of one test message for each.
    std::size_t mismatches = 0;
    std::string first;
    const auto expectSame = [&](const dbl_datetime& record, double expected) {
        if (bits(RecordToDateTime(record)) != bits(expected)) {
            if (mismatches++ == 0) {
                // The text shows the raw fields, so the month in it counts from 0.
                first = std::to_string(record.year) + "-" + std::to_string(record.month) + "-" +
                        std::to_string(record.day) + " " + std::to_string(record.hour) + ":" +
                        std::to_string(record.minute) + ":" + std::to_string(record.second) + "." +
                        std::to_string(record.microsecond);
            }
        }
    };
    // Each range runs past the valid one: years 0 and 10000, month 12 counted from 0, days 0 and
    // 32. Dates such as 30 February are covered on the way.
    for (int year = 0; year <= 10000; ++year) {
        for (int month = 0; month <= 12; ++month) {
            for (int day = 0; day <= 32; ++day) {
                dbl_datetime record{};
                record.year = static_cast<std::uint16_t>(year);
                record.month = static_cast<std::uint8_t>(month);
                record.day = static_cast<std::uint8_t>(day);
                // The time fields are 0, so the result is the date alone. EncodeDate counts months
                // from 1, hence month + 1, and an invalid date is expected to read as 0.
                expectSame(record, EncodeDate(year, month + 1, day).value_or(0));
            }
        }
    }
    // The dates lie after, just before and exactly on day 0 (values above zero, -1 and 0). The
    // last, in year 0, is outside the supported years and leaves only the time.
    for (const auto& [year, month, day] : {std::tuple{2000, 2, 29}, std::tuple{1899, 12, 29},
                                           std::tuple{1899, 12, 30}, std::tuple{0, 1, 1}}) {
        const double date = EncodeDate(year, month, day).value_or(0);
        // Hour 24, minute 60 and second 60 are each one too many, so the rejection of every time
        // field is tried together with valid neighbours.
        for (int hour = 0; hour <= 24; ++hour) {
            for (int minute = 0; minute <= 60; ++minute) {
                for (int second = 0; second <= 60; ++second) {
                    // Microseconds are cut to milliseconds, not rounded: 999 gives 0, 1000 gives
                    // 1, 456789 gives 456 and 999999 gives 999. 1000000 is a whole second and
                    // invalid.
                    for (const std::int32_t microsecond : {0, 999, 1000, 456789, 999999, 1000000}) {
                        dbl_datetime record{};
                        record.year = static_cast<std::uint16_t>(year);
                        record.month = static_cast<std::uint8_t>(month - 1);
                        record.day = static_cast<std::uint8_t>(day);
                        record.hour = static_cast<std::uint8_t>(hour);
                        record.minute = static_cast<std::uint8_t>(minute);
                        record.second = static_cast<std::uint8_t>(second);
                        record.microsecond = microsecond;
                        // The time is valid only as a whole; if any field is out of range the
                        // milliseconds below become 0 and the date stands alone.
                        const bool valid =
                            microsecond < 1000000 &&
                            EncodeTime(hour, minute, second, microsecond / 1000).has_value();
                        // For 10:00:00 and 456789 microseconds this is 36000 * 1000 + 456 =
                        // 36000456. The largest valid time gives 86399999, which fits the int
                        // arithmetic used here.
                        const std::int64_t milliseconds =
                            valid ? ((hour * 60 + minute) * 60 + second) * 1000 + microsecond / 1000
                                  : 0;
                        // The quotient keeps the wider type until the date is added. Rounding it
                        // to double first would round twice and could change the last bit that
                        // expectSame compares.
                        const Intermediate time = static_cast<Intermediate>(milliseconds) /
                                                  static_cast<Intermediate>(86400000);
                        // Before day 0 the time is taken away, so that it adds to the size of the
                        // fraction: 29 December 1899 at 06:00 is -1 - 0.25 = -1.25.
                        expectSame(record,
                                   static_cast<double>(date >= 0 ? date + time : date - time));
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0u) << "first at " << first;
}

// Every day of the years 1-9999, at midnight and at times that round up to
// the next second or to the end of the day, on either side of 30 December
// 1899, and values outside the range: field for field what the calendar
// routines give.
TEST(DateTimeRecordTest, WritesEveryDateAndTimeAsTheCalendarRoutinesDo) {
    // Builds the record independently from the decoded parts. A value that cannot be decoded gives
    // a record of zeros, which is what the out-of-range values further down must produce.
    const auto expected = [](double value, bool alwaysDate) {
        dbl_datetime record{};
        const auto parts = DecodeDateTime(value);
        if (!parts) {
            return record;
        }
        record.hour = static_cast<std::uint8_t>(parts->hour);
        record.minute = static_cast<std::uint8_t>(parts->minute);
        record.second = static_cast<std::uint8_t>(parts->second);
        record.microsecond = parts->millisecond * 1000;
        // The test looks at the value before rounding. Both 0.75 and -0.5 have whole part 0 and
        // get no date unless one is forced; so does 0.9999999999, although its time rounds up to
        // midnight.
        if (alwaysDate || std::trunc(value) != 0) {
            record.year = static_cast<std::uint16_t>(parts->year);
            // The calendar routines count months from 1 and the record from 0.
            record.month = static_cast<std::uint8_t>(parts->month - 1);
            record.day_of_week =
                static_cast<std::uint8_t>(DayOfWeek(parts->year, parts->month, parts->day));
            record.day_of_year =
                static_cast<std::uint16_t>(DayOfYear(parts->year, parts->month, parts->day));
            record.day = static_cast<std::uint8_t>(parts->day);
        }
        return record;
    };
    std::size_t mismatches = 0;
    double first = 0;
    const auto expectSame = [&](double value, bool alwaysDate) {
        const dbl_datetime got = DateTimeToRecord(value, alwaysDate);
        const dbl_datetime want = expected(value, alwaysDate);
        // The whole memory of the two records is compared, so no field can be forgotten. The
        // counter moves only after a difference, and only the first differing value is kept.
        if (std::memcmp(&got, &want, sizeof got) != 0 && mismatches++ == 0) {
            first = value;
        }
    };
    const double firstDay = Date(1, 1, 1);
    const double lastDay = Date(9999, 12, 31);
    // Stepping a double by 1 is exact here, because whole numbers of this size have an exact
    // representation; no day is skipped or repeated.
    for (double day = firstDay; day <= lastDay; ++day) {
        // 0.75 is 18:00 and a binary fraction, so it can be combined with any of these days
        // without rounding.
        for (const double time : {0.0, 0.75}) {
            const double value = day >= 0 ? day + time : day - time;
            expectSame(value, true);
            expectSame(value, false);
        }
    }
    for (const double day : {firstDay, -1.0, 0.0, 1.0, Date(2000, 2, 29), lastDay}) {
        // These times sit around the rounding steps: 0.9999999999 is about 9 microseconds before
        // midnight, then half a millisecond, then 0.4 ms past 23:59:59.999. Added to the last day,
        // 0.9999999999 is finer than a double can hold and gives the next whole day, which is out
        // of range.
        for (const double time : {0.0, Time(13, 45, 30, 250), 0.9999999999, 0.5 / 86400000,
                                  Time(23, 59, 59, 999) + 0.4 / 86400000}) {
            const double value = day >= 0 ? day + time : day - time;
            expectSame(value, true);
            expectSame(value, false);
        }
    }
    // Besides the days next to either end, 1e300 is too large for any integer type, and NaN fails
    // every ordered comparison, so the range has to be tested before a conversion to an integer.
    for (const double outside : {firstDay - 1, lastDay + 1, 1e300, -1e300, std::nan("")}) {
        expectSame(outside, true);
    }
    EXPECT_EQ(mismatches, 0u) << "first at " << first;
}

// Get and Set call the cursor's conversion routines on plain byte vectors, so a single field can
// be tested without a table; CreateKinds prepares the table for the tests that go through the
// database.
class ValueConversionTest : public SqlTest {
protected:
    // The buffer must hold at least size bytes, as only its start address is passed on. A variant
    // that is still null afterwards means the field gave no value.
    Variant Get(const std::vector<std::uint8_t>& buffer, std::int32_t size,
                std::uint8_t fieldType) {
        Variant value;
        sql->GetBufferValue(buffer.data(), 0, size, fieldType, nullptr, value);
        return value;
    }
    std::vector<std::uint8_t> Set(std::int32_t size, std::uint8_t fieldType, const Variant& value) {
        // The filler 0xEE makes visible which bytes SetBufferValue leaves alone; with zeros a
        // missing write and a written zero would look the same.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size), 0xEE);
        sql->SetBufferValue(buffer.data(), 0, size, fieldType, value, nullptr);
        return buffer;
    }
    // A table of every column type, and a value of each for it.
    std::vector<std::pair<const char*, Variant>> CreateKinds() {
        Run("CREATE TABLE kinds (d DATE, t TIME, ts TIMESTAMP, vc VARCHAR(20), fc CHAR(20), "
            "wide VARCHAR(9000), lv LONG VARCHAR, dbl DOUBLE, re REAL, money NUMERIC(19,4), "
            "dec2 NUMERIC(19,2), sm SMALLMONEY, i INTEGER, si SMALLINT, ti TINYINT, "
            "us UNSIGNED SMALLINT, ui UNSIGNED INT, bi BIGINT, ub UNSIGNED BIGINT, "
            "vb VARBINARY(10), lb LONG BINARY, b BIT)");
        // The variants below have the kind a read returns, because the tests compare them with ==:
        // NUMERIC and BIGINT come back as doubles, UNSIGNED SMALLINT as an integer, and UNSIGNED
        // INT as a double since 4000000000 exceeds the signed range. The UNSIGNED BIGINT value is
        // 2 to the power 53, which a double holds exactly.
        const double timestamp = Date(2021, 7, 4) + Time(8, 9, 10, 125);
        return {
            {"d", Variant::FromDate(Date(2000, 2, 29))},
            {"t", Variant::FromDate(Time(13, 45, 30, 250))},
            {"ts", Variant::FromDate(timestamp)},
            {"vc", Text("hello")},
            {"fc", Text("fixed")},
            {"wide", Text("a text of a wide column")},
            {"lv", Text("a long text")},
            {"dbl", Variant::FromDouble(1.5)},
            {"re", Variant::FromDouble(2.25)},
            {"money", Variant::FromDouble(12.3456)},
            {"dec2", Variant::FromDouble(-98.75)},
            {"sm", Variant::FromDouble(0.5)},
            {"i", Variant::FromInteger(-123456)},
            {"si", Variant::FromInteger(-7)},
            {"ti", Variant::FromInteger(200)},
            {"us", Variant::FromInteger(65535)},
            {"ui", Variant::FromDouble(4000000000.0)},
            {"bi", Variant::FromDouble(1234567890123.0)},
            {"ub", Variant::FromDouble(9007199254740992.0)},
            {"vb", Bytes({1, 2, 3})},
            {"lb", Bytes({0, 255, 7})},
            {"b", Variant::FromBoolean(true)},
        };
    }
};

TEST_F(ValueConversionTest, MovesValuesBetweenBuffersAndVariants) {
    // Binary: a 16-bit length, then the bytes; no more than fit.
    EXPECT_EQ(Set(6, ntBinary, Bytes({1, 2, 3})), (std::vector<std::uint8_t>{3, 0, 1, 2, 3, 0xEE}));
    // Of the 6 bytes the length takes 2, so 4 of the 5 data bytes fit. The stored length is the
    // shortened 4, otherwise a reader would run past the field.
    EXPECT_EQ(Set(6, ntBinary, Bytes({1, 2, 3, 4, 5})),
              (std::vector<std::uint8_t>{4, 0, 1, 2, 3, 4}));
    // Read as stored, not padded to the declared length.
    EXPECT_EQ(Get({3, 0, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0}, 12, ntBinary), Bytes({7, 8, 9}));
    // A stored length of 0 reads as null, not as an empty binary value.
    EXPECT_TRUE(Get({0, 0, 0, 0}, 4, ntBinary).isNull());

    // Values of the wrong kind write nothing into long and binary fields.
    const std::vector<std::uint8_t> untouched(4, 0xEE);
    EXPECT_EQ(Set(4, ntBinary, Variant::FromInteger(7)), untouched);
    EXPECT_EQ(Set(4, ntBlob, Variant::FromInteger(7)), untouched);
    EXPECT_EQ(Set(4, ntMemo, Variant::FromInteger(7)), untouched);
    // Text in a memo field gets neither a length nor a terminating zero, so the bytes behind it
    // keep the filler.
    EXPECT_EQ(Set(4, ntMemo, Text("7")), (std::vector<std::uint8_t>{'7', 0xEE, 0xEE, 0xEE}));

    // Numbers through the variant helpers' rules.
    EXPECT_EQ(Get(Set(4, ntInteger, Variant::FromBoolean(true)), 4, ntInteger).asInteger(), 1);
    // Text that is no number is stored as 0 and raises no error.
    EXPECT_EQ(Get(Set(4, ntInteger, Text("abc")), 4, ntInteger).asInteger(), 0);
    EXPECT_EQ(Get(Set(4, ntInteger, Variant::FromInteger(-5)), 4, ntInteger).asInteger(), -5);
    // The text exceeds 32 bits, so it has to be parsed at full width before it is stored.
    EXPECT_EQ(Get(Set(8, ntInt64, Text("1234567890123")), 8, ntInt64).asDouble(), 1234567890123.0);
    // A currency variant counts ten-thousandths: 123456 is 12.3456, and the read gives it as a
    // double.
    EXPECT_EQ(Get(Set(8, ntCurrency, Variant::FromCurrency(123456)), 8, ntCurrency).asDouble(),
              12.3456);
    EXPECT_EQ(Set(1, ntBoolean, Text("True")), std::vector<std::uint8_t>{1});
    EXPECT_FALSE(Get({0}, 1, ntBoolean).asBoolean());

    // Text: at most Size - 1 characters and the terminating zero.
    EXPECT_EQ(Set(4, ntString, Text("abcdef")), (std::vector<std::uint8_t>{'a', 'b', 'c', 0}));
    // Reading stops at the first zero; the z behind it is left over from longer text and must not
    // appear.
    EXPECT_EQ(Get({'x', 'y', 0, 'z'}, 4, ntString).asAnsi(), "xy");

    // Each column has a 2-byte indicator, so six bytes serve three columns, and bytes of 255 mean
    // null.
    const std::vector<std::uint8_t> cleared(6, 255);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(sql->GetNull(cleared.data(), i));
    }
    std::vector<std::uint8_t> indicators(4, 0);
    sql->SetNull(indicators.data(), 1, true);
    // Index 1 covers bytes 2 and 3; the indicator of column 0 in front of it must not change.
    EXPECT_EQ(indicators, (std::vector<std::uint8_t>{0, 0, 255, 255}));
    EXPECT_FALSE(sql->GetNull(indicators.data(), 0));
}

TEST_F(ValueConversionTest, WritesAndReadsEveryColumnTypeThroughTheCursor) {
    const auto values = CreateKinds();
    const std::string query = "SELECT * FROM kinds ORDER BY rowid";
    // The result false only says that there is no row to stand on; the cursor is open all the same
    // and takes the appends below.
    EXPECT_FALSE(sql->OpenWrite(query, {})); // no rows yet
    for (const auto& [name, value] : values) {
        sql->SetFieldValues(Text(name), value);
    }
    ASSERT_TRUE(sql->Append()) << sql->LastError();
    // Clear sets the fields to null, so the second Append stores a row of nulls instead of
    // repeating the first one.
    sql->Clear();
    ASSERT_TRUE(sql->Append()) << sql->LastError();

    ASSERT_TRUE(sql->OpenRead(query, {}));
    for (const auto& [name, value] : values) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(sql->IsFieldNull(Text(name)));
        EXPECT_EQ(sql->FieldValues(Text(name)), value);
    }
    ASSERT_TRUE(sql->Next());
    for (const auto& [name, value] : values) {
        EXPECT_TRUE(sql->IsFieldNull(Text(name))) << name;
    }
    EXPECT_FALSE(sql->Next());

    // What the database holds, as text.
    ASSERT_TRUE(sql->OpenRead("SELECT CAST(d AS VARCHAR(30)) AS d, CAST(t AS VARCHAR(30)) AS t, "
                              "CAST(ts AS VARCHAR(30)) AS ts, CAST(ui AS VARCHAR(30)) AS ui "
                              "FROM kinds ORDER BY rowid",
                              {}));
    // The database itself makes this text, so the read conversions of dates and numbers are
    // bypassed. A mistake made alike in writing and reading would pass the round trip above but
    // show here.
    EXPECT_EQ(sql->FieldValues(Text("d")).asAnsi(), "2000-02-29");
    EXPECT_EQ(sql->FieldValues(Text("t")).asAnsi(), "13:45:30.250");
    EXPECT_EQ(sql->FieldValues(Text("ts")).asAnsi(), "2021-07-04 08:09:10.125");
    EXPECT_EQ(sql->FieldValues(Text("ui")).asAnsi(), "4000000000");
}

// Fetched columns are read by a reader chosen per column when it is
// described; every one must give what the general path gives for the same
// bytes, for values, cleared (NULL) fields, text the code page changes and
// the old record.
TEST_F(ValueConversionTest, EachColumnsReaderGivesWhatTheGeneralPathGives) {
    const auto values = CreateKinds();
    // 2147483647 is the largest value that still fits a signed integer, \xE9 is a character the
    // code page changes, and the empty CHAR(20) tests fixed-width text without content.
    Run("INSERT INTO kinds (ui, vc, fc) VALUES (2147483647, 'caf\xE9', '')");
    // Zeros, negative numbers and an empty binary value are the cases a reader could confuse with
    // null.
    Run("INSERT INTO kinds (i, ui, bi, b, vb) VALUES (-1, 0, -5, 0, X'')");
    // The condition matches no row, so the cursor opens for writing with nothing to read and the
    // appended rows follow the two inserted ones.
    ASSERT_FALSE(sql->OpenWrite("SELECT * FROM kinds WHERE rowid < 0", {}));
    for (const auto& [name, value] : values) {
        sql->SetFieldValues(Text(name), value);
    }
    ASSERT_TRUE(sql->Append()) << sql->LastError();
    sql->Clear();
    ASSERT_TRUE(sql->Append()) << sql->LastError();
    for (const bool oem : {false, true}) {
        SCOPED_TRACE(oem ? "OEM" : "ANSI");
        // The setting is changed before the query is opened, so that the columns are described,
        // and their readers chosen, while it is in force.
        session->SetOEMConvert(oem);
        ASSERT_TRUE(sql->OpenRead("SELECT * FROM kinds ORDER BY rowid", {}));
        std::int32_t rows = 0;
        // OpenRead already stands on the first row, so the body runs before the first Next.
        do {
            ++rows;
            for (std::int32_t c = 0; c < sql->FieldDefs().Count(); ++c) {
                const TVarnelFieldDef& def = *sql->FieldDefs().Items(c);
                SCOPED_TRACE(def.Name);
                // Blob columns have no reader and every other column must have one; without this
                // check a missing reader would be skipped unnoticed.
                ASSERT_EQ(def.Reader == nullptr, IsBlobFieldType(def.FieldType));
                if (def.Reader == nullptr) {
                    continue;
                }
                Variant general;
                // The general path decodes the same bytes of the current record, so a difference
                // can only come from the reader.
                sql->GetBufferValue(sql->CurrentRecord(), def.Offset, def.Size, def.FieldType,
                                    nullptr, general);
                EXPECT_EQ(sql->FieldValues(Variant::FromInteger(c)), general);
                Variant old;
                // Nothing has been edited, so the old record must hold the same values as the
                // current one.
                sql->GetOldValue(Text(def.Name), old);
                EXPECT_EQ(old, general);
            }
        } while (sql->Next());
        // Two inserted rows, the row of values and the row of nulls; the count shows that the loop
        // really saw them.
        EXPECT_EQ(rows, 4);
    }
}

TEST_F(ValueConversionTest, BindsEveryKindOfHostValue) {
    Run("CREATE TABLE hosts (i INTEGER, f DOUBLE, c NUMERIC(19,4), ts TIMESTAMP, s VARCHAR(40), "
        "b BIT, bin VARBINARY(20), n INTEGER)");
    const std::vector<Variant> values = {
        Variant::FromSmallInt(12),
        Variant::FromDouble(0.25),
        Variant::FromCurrency(98765),
        Variant::FromDate(Date(1999, 12, 31) + Time(23, 59, 58, 0)),
        Variant::FromWide(u"wide text"),
        Variant::FromBoolean(true),
        Bytes({9, 8, 7}),
        Variant::Null(),
    };
    ASSERT_TRUE(sql->Execute("INSERT INTO hosts VALUES (?, ?, ?, ?, ?, ?, ?, ?)", Values(values)))
        << sql->LastError();
    // The type of a host variable follows the variant and not the column: the small integer goes
    // as ntInteger, wide text as ntString, and Null, which carries no type, stays ntUnknown even
    // for an INTEGER column.
    const std::vector<std::uint8_t> types = {ntInteger, ntFloat,   ntCurrency, ntDateTime,
                                             ntString,  ntBoolean, ntBinary,   ntUnknown};
    for (std::size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(sql->InVarDefs().Items(static_cast<std::int32_t>(i))->FieldType, types[i]);
    }
    ASSERT_TRUE(sql->OpenRead("SELECT * FROM hosts", {}));
    EXPECT_EQ(sql->FieldValues(Text("i")), Variant::FromInteger(12));
    EXPECT_EQ(sql->FieldValues(Text("f")), Variant::FromDouble(0.25));
    // 98765 ten-thousandths were bound as currency, and the NUMERIC column returns them as the
    // double 9.8765.
    EXPECT_EQ(sql->FieldValues(Text("c")), Variant::FromDouble(9.8765));
    EXPECT_EQ(sql->FieldValues(Text("ts")),
              Variant::FromDate(Date(1999, 12, 31) + Time(23, 59, 58, 0)));
    EXPECT_EQ(sql->FieldValues(Text("s")), Text("wide text"));
    EXPECT_EQ(sql->FieldValues(Text("b")), Variant::FromBoolean(true));
    EXPECT_EQ(sql->FieldValues(Text("bin")), Bytes({9, 8, 7}));
    EXPECT_TRUE(sql->IsFieldNull(Text("n")));
}

TEST_F(ValueConversionTest, ReadsUnsignedIntegersBeyondTheSignedRangeAsDoubles) {
    Run("CREATE TABLE u (v UNSIGNED INT)");
    // The kind depends on the value, not the column: 4000000000 is above 2147483647 and needs a
    // double, while the limit itself and 0 still come back as integers.
    Run("INSERT INTO u VALUES (4000000000), (2147483647), (0)");
    ASSERT_TRUE(sql->OpenRead("SELECT v FROM u ORDER BY rowid", {}));
    EXPECT_EQ(sql->FieldValues(Text("v")), Variant::FromDouble(4000000000.0));
    ASSERT_TRUE(sql->Next());
    EXPECT_EQ(sql->FieldValues(Text("v")), Variant::FromInteger(2147483647));
    ASSERT_TRUE(sql->Next());
    EXPECT_EQ(sql->FieldValues(Text("v")), Variant::FromInteger(0));
}

TEST_F(ValueConversionTest, ConvertsTextToTheOemCodePageAndBack) {
    // The LONG VARCHAR column is read as a blob, without a column reader, so both ways of
    // converting text are tested.
    Run("CREATE TABLE words (w VARCHAR(20), m LONG VARCHAR)");
    session->SetOEMConvert(true);
    const std::string cafe = "caf\xE9"; // ANSI
    ASSERT_TRUE(sql->Execute("INSERT INTO words VALUES (?, ?)", Values({Text(cafe), Text(cafe)})));
    ASSERT_TRUE(sql->OpenRead("SELECT w, m FROM words", {}));
    EXPECT_EQ(sql->FieldValues(Text("w")).asAnsi(), cafe);
    EXPECT_EQ(sql->FieldValues(Text("m")).asAnsi(), cafe);
    sql->Close();
    // The database received the OEM bytes.
    session->SetOEMConvert(false);
    ASSERT_TRUE(sql->OpenRead("SELECT w FROM words", {}));
    // With conversion off the stored byte appears as it is: 0x82 is the OEM code for the letter
    // that is 0xE9 in ANSI. The round trip above alone would also succeed if nothing were
    // converted.
    EXPECT_EQ(sql->FieldValues(Text("w")).asAnsi(), "caf\x82");
}

} // namespace
} // namespace qel::test
