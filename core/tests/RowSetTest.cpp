#include "core/QelBase.h"
#include "core/tests/FakeDriver.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace qel::test {
namespace {

const char* const kSixty = "select id, name, amount, flag, data from sixty";
const char* const kTen = "select id from ten";
const char* const kEdit = "select id, name, amount, note, pic from edit";

Variant Int(std::int32_t value) {
    return Variant::FromInteger(value);
}
Variant Text(std::string value) {
    return Variant::FromAnsi(std::move(value));
}
Variant Bytes(std::size_t count, std::uint8_t first = 1) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return Variant::FromBytes(ByteArray{0, bytes});
}

struct RowSet {
    RowSet() {
        FakeResult sixty{{{"ID", ntInteger, 4},
                          {"NAME", ntString, 11},
                          {"AMOUNT", ntFloat, 8},
                          {"FLAG", ntBoolean, 1},
                          {"DATA", ntBinary, 12}},
                         {}};
        for (int i = 0; i < 60; ++i) {
            sixty.rows.push_back({Int(i), Text("name" + std::to_string(i)),
                                  Variant::FromDouble(i + 0.5), Variant::FromBoolean(i % 2 == 0),
                                  Bytes(3, static_cast<std::uint8_t>(i))});
        }
        session.queries[kSixty] = sixty;
        FakeResult ten{{{"ID", ntInteger, 4}}, {}};
        for (int i = 0; i < 10; ++i) {
            ten.rows.push_back({Int(i)});
        }
        session.queries[kTen] = ten;
        session.queries[kEdit] = {
            {{"ID", ntInteger, 4},
             {"NAME", ntString, 11},
             {"AMOUNT", ntFloat, 8},
             {"NOTE", ntMemo, 0},
             {"PIC", ntBlob, 0}},
            {{Int(1), Text("0123456789"), Variant::Null(), Text("memo one"), Bytes(4)},
             {Int(2), Text("b"), Variant::FromDouble(2.0), Variant::Null(), Variant::Null()}}};
        session.Open();
    }

    // Reads as a cleared record: zero bytes and every column NULL.
    void ExpectClearedRecord() {
        EXPECT_EQ(sql.FieldValues(Text("id")), Int(0));
        EXPECT_EQ(sql.FieldValues(Text("name")), Text(""));
        EXPECT_EQ(sql.FieldValues(Text("amount")), Variant::FromDouble(0));
        for (std::int32_t i = 0; i < sql.GetFieldCount(); ++i) {
            EXPECT_TRUE(sql.IsFieldNull(Int(i))) << sql.GetFieldName(i);
        }
    }

    FakeSession session;
    FakeSQL sql{&session};
};

// --- Navigation ----------------------------------------------------------------------------

TEST(RowSetNavigationTest, NextFetchesABlockOnlyWhenTheBufferIsUsedUp) {
    RowSet rs;
    ASSERT_TRUE(rs.sql.OpenRead(kSixty, {}));
    EXPECT_EQ(rs.sql.FetchCount(), 25);
    EXPECT_EQ(rs.sql.Capacity(), 25);
    EXPECT_EQ(rs.sql.BufferCount(), 25);
    EXPECT_EQ(rs.sql.RowCount(), 60);
    EXPECT_EQ(rs.sql.RowPos(), 0);
    EXPECT_FALSE(rs.sql.Bof());
    EXPECT_EQ(rs.sql.FieldValues(Text("name")), Text("name0"));

    std::vector<int> fetchedAt;
    for (int row = 1; row <= 60; ++row) {
        const int before = rs.session.CountOf("fetch");
        const bool current = rs.sql.Next();
        if (rs.session.CountOf("fetch") > before) {
            fetchedAt.push_back(row);
        }
        EXPECT_EQ(current, row < 60) << row;
        EXPECT_EQ(rs.sql.RowPos(), row);
        if (current) {
            EXPECT_EQ(rs.sql.FieldValues(Int(0)), Int(row));
        }
    }
    EXPECT_EQ(fetchedAt, (std::vector<int>{25, 50, 60}));
    EXPECT_TRUE(rs.sql.Eof());
    rs.ExpectClearedRecord();

    EXPECT_FALSE(rs.sql.Next());
    EXPECT_EQ(rs.sql.RowPos(), 60);
    EXPECT_EQ(rs.session.CountOf("fetch"), 4);
}

TEST(RowSetNavigationTest, RowsPerFetchFollowTheCursor) {
    const struct {
        const char* what;
        const char* query;
        bool write;
        std::int32_t fetchCount;
    } cases[] = {
        {"a short read-only result shrinks the block", kTen, false, 10},
        {"a long read-only result", kSixty, false, 25},
        {"a writable cursor", kSixty, true, 1},
        {"a cursor with long columns", kEdit, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RowSet rs;
        ASSERT_TRUE(c.write ? rs.sql.OpenWrite(c.query, {}) : rs.sql.OpenRead(c.query, {}));
        EXPECT_EQ(rs.sql.FetchCount(), c.fetchCount);
        EXPECT_EQ(rs.sql.Capacity(), 25);
    }
}

TEST(RowSetNavigationTest, MovesClearTheBlockAndPositionWithoutLoadingARow) {
    RowSet rs;
    ASSERT_TRUE(rs.sql.OpenRead(kSixty, {}));
    rs.sql.Next();
    rs.sql.Next();
    ASSERT_EQ(rs.sql.RowPos(), 2);

    EXPECT_TRUE(rs.sql.MoveTo(5));
    EXPECT_EQ(rs.sql.RowPos(), 5);
    EXPECT_FALSE(rs.sql.Bof());
    EXPECT_FALSE(rs.sql.Eof());
    EXPECT_EQ(rs.sql.BufferCount(), 0);
    const std::int32_t blockBytes = rs.sql.FetchCount() * rs.sql.RecordSize();
    const std::int32_t blockNulls = rs.sql.FetchCount() * rs.sql.NullsSize();
    EXPECT_EQ(std::count(rs.sql.RowBuffer(), rs.sql.RowBuffer() + blockBytes, 0), blockBytes);
    EXPECT_EQ(std::count(rs.sql.NullBuffer(), rs.sql.NullBuffer() + blockNulls, 255), blockNulls);
    rs.ExpectClearedRecord();
    EXPECT_TRUE(rs.sql.Next());
    EXPECT_EQ(rs.sql.RowPos(), 6);
    EXPECT_EQ(rs.sql.FieldValues(Text("id")), Int(6));

    EXPECT_TRUE(rs.sql.MoveToFirst());
    EXPECT_EQ(rs.sql.RowPos(), -1);
    EXPECT_TRUE(rs.sql.Bof());
    rs.ExpectClearedRecord();
    EXPECT_TRUE(rs.sql.Next());
    EXPECT_EQ(rs.sql.FieldValues(Text("id")), Int(0));

    EXPECT_TRUE(rs.sql.MoveToLast());
    EXPECT_EQ(rs.sql.RowPos(), 60);
    EXPECT_TRUE(rs.sql.Eof());
    EXPECT_TRUE(rs.sql.Prev());
    EXPECT_EQ(rs.sql.RowPos(), 59);
    EXPECT_EQ(rs.sql.FieldValues(Text("id")), Int(59));

    EXPECT_TRUE(rs.sql.First());
    EXPECT_EQ(rs.sql.RowPos(), 0);
    EXPECT_TRUE(rs.sql.Last());
    EXPECT_EQ(rs.sql.RowPos(), 59);
    EXPECT_EQ(rs.sql.FieldValues(Text("name")), Text("name59"));
}

// --- Field access ----------------------------------------------------------------------------

TEST(RowSetFieldTest, ColumnsAreFoundByNumberOrByNameInAnyCase) {
    RowSet rs;
    ASSERT_TRUE(rs.sql.OpenRead(kSixty, {}));
    for (const Variant& key : {Int(1), Variant::FromSmallInt(1), Text("name"), Text("NAME"),
                               Variant::FromWide(u"Name")}) {
        const std::string k = TVarnelSQL::VariantToString(key);
        EXPECT_EQ(rs.sql.FieldValues(key), Text("name0")) << k;
        EXPECT_EQ(rs.sql.FindFieldDef(key), rs.sql.FieldDefs().Items(1)) << k;
        EXPECT_EQ(rs.sql.GetFieldType(key), ntString) << k;
    }
    EXPECT_EQ(rs.sql.GetFieldCount(), 5);
    EXPECT_EQ(rs.sql.GetFieldName(4), "DATA");
    EXPECT_EQ(rs.sql.GetFieldName(5), "");
    EXPECT_EQ(rs.sql.GetFieldName(-1), "");
    EXPECT_EQ(rs.sql.GetFieldSize(Text("name")), 11);
    EXPECT_EQ(rs.sql.GetFieldLength(Text("data")), 12);
    EXPECT_EQ(rs.sql.GetFieldPrecision(Text("amount")), 0);
    EXPECT_EQ(rs.sql.GetFieldDecimals(Text("amount")), 0);
    EXPECT_TRUE(rs.sql.GetFieldNulls(Text("flag")));
    EXPECT_TRUE(rs.sql.FindField("Flag"));
    EXPECT_FALSE(rs.sql.FindField("flags"));
    EXPECT_EQ(rs.sql.FieldValues(Text("amount")), Variant::FromDouble(0.5));
    EXPECT_EQ(rs.sql.FieldValues(Text("flag")), Variant::FromBoolean(true));

    // A Double key is a name, not a position.
    for (const Variant& key : {Int(-1), Int(5), Text("nosuch"), Variant::FromDouble(1.0)}) {
        const std::string k = TVarnelSQL::VariantToString(key);
        SCOPED_TRACE(k);
        const std::string message = "Field \"" + k + "\" not found";
        Variant value;
        for (const auto& call : std::vector<std::function<void()>>{
                 [&] { rs.sql.FieldValues(key); }, [&] { rs.sql.GetOldValue(key, value); },
                 [&] { rs.sql.IsFieldNull(key); }, [&] { rs.sql.IsFieldDirty(key); }}) {
            try {
                call();
                ADD_FAILURE() << "found";
            } catch (const EVarnelException& e) {
                EXPECT_EQ(e.what(), message);
                EXPECT_EQ(rs.sql.LastError(), message);
            }
        }
        EXPECT_EQ(rs.sql.FindFieldDef(key), nullptr);
        EXPECT_EQ(rs.sql.GetFieldType(key), 0);
        EXPECT_EQ(rs.sql.GetFieldSize(key), 0);
        EXPECT_FALSE(rs.sql.GetFieldNulls(key));
    }

    rs.sql.UnPrepareOpen();
    EXPECT_THROW(rs.sql.FieldValues(Text("id")), EVarnelException);
}

TEST(RowSetFieldTest, WritesAreDirtyOnlyWhereTheyChangeTheRecord) {
    RowSet rs;
    ASSERT_TRUE(rs.sql.OpenWrite(kEdit, {}));
    EXPECT_FALSE(rs.sql.IsDirty());

    const struct {
        const char* what;
        const char* field;
        Variant value;
        bool dirty;
        bool isNull;
        Variant reads;
    } writes[] = {
        {"the same text", "name", Text("0123456789"), false, false, Text("0123456789")},
        {"text past the stored length", "name", Text("0123456789X"), false, false,
         Text("0123456789")},
        {"other text", "name", Text("other"), true, false, Text("other")},
        {"Null over a value", "id", Variant::Null(), true, true, Int(0)},
        {"a value over Null", "amount", Variant::FromDouble(2.5), true, false,
         Variant::FromDouble(2.5)},
        {"a long value", "note", Text("new memo"), true, false, Text("new memo")},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.what);
        rs.sql.SetFieldValues(Text(w.field), w.value);
        EXPECT_EQ(rs.sql.IsFieldDirty(Text(w.field)), w.dirty);
        EXPECT_EQ(rs.sql.IsFieldNull(Text(w.field)), w.isNull);
        EXPECT_EQ(rs.sql.FieldValues(Text(w.field)), w.reads);
    }
    Variant old;
    rs.sql.GetOldValue(Text("name"), old);
    EXPECT_EQ(old, Text("0123456789"));
    rs.sql.GetOldValue(Text("id"), old);
    EXPECT_EQ(old, Int(1));
    rs.sql.GetOldValue(Text("note"), old);
    EXPECT_EQ(old, Text("new memo")); // one stream: the old value of a long column is its current
    EXPECT_FALSE(rs.sql.IsFieldDirty(Text("pic")));
    EXPECT_TRUE(rs.sql.IsDirty());

    EXPECT_TRUE(rs.sql.Modify());
    EXPECT_EQ(rs.sql.modifiedColumns, (std::vector<std::string>{"ID", "NAME", "AMOUNT", "NOTE"}));
    EXPECT_FALSE(rs.sql.IsDirty());

    // Text compares up to its terminator: what a longer value left behind it
    // does not count.
    ASSERT_TRUE(rs.sql.Next());
    rs.sql.SetFieldValues(Text("name"), Text("bcdef"));
    rs.sql.SetFieldValues(Text("name"), Text("b"));
    EXPECT_FALSE(rs.sql.IsFieldDirty(Text("name")));

    ASSERT_TRUE(rs.sql.OpenRead(kEdit, {}));
    try {
        rs.sql.SetFieldValues(Text("name"), Text("x"));
        ADD_FAILURE() << "written";
    } catch (const EVarnelException& e) {
        EXPECT_STREQ(e.what(), "The cursor is read-only");
    }
    EXPECT_EQ(rs.sql.FieldValues(Text("name")), Text("0123456789"));
}

TEST(RowSetFieldTest, LongValuesLoadForTheCurrentRowAndEmptyOnTheNext) {
    RowSet rs;
    ASSERT_TRUE(rs.sql.OpenRead(kEdit, {}));
    auto& note = static_cast<FakeBlobStream&>(rs.sql.BlobManager().StreamByName("NOTE"));
    EXPECT_EQ(rs.sql.FieldValues(Text("note")), Text("memo one"));
    EXPECT_EQ(rs.sql.FieldValues(Text("pic")), Bytes(4));
    EXPECT_EQ(note.loads, 1);
    EXPECT_FALSE(note.Modified());
    // Loaded is not Modified: the base reports no data of the caller's own.
    EXPECT_EQ(note.Size(), 8);
    EXPECT_EQ(note.TVarnelBlobStream::LoadData(), 0);

    ASSERT_TRUE(rs.sql.Next());
    for (std::int32_t i = 0; i < rs.sql.BlobManager().Count(); ++i) {
        TVarnelBlobStream& stream = rs.sql.BlobManager().Streams(i);
        EXPECT_FALSE(stream.Modified());
        EXPECT_EQ(stream.Size(), 0);
        EXPECT_EQ(stream.TVarnelBlobStream::LoadData(), 0);
    }
    EXPECT_EQ(rs.sql.FieldValues(Text("note")), Text(""));
    EXPECT_TRUE(rs.sql.IsFieldNull(Text("note")));

    // A new description makes new streams.
    ASSERT_TRUE(rs.sql.PrepareOpen(kEdit));
    EXPECT_EQ(rs.sql.BlobManager().Count(), 2);
    rs.sql.UnPrepareOpen();
    EXPECT_EQ(rs.sql.BlobManager().Count(), 0);
}

// --- Clearing ----------------------------------------------------------------------------------

TEST(RowSetFieldTest, ClearingZeroesValuesAndSetsTheNullFlagAsAsked) {
    RowSet rs;
    ASSERT_TRUE(rs.sql.OpenWrite(kEdit, {}));
    rs.sql.SetFieldValues(Text("note"), Text("kept"));

    rs.sql.ClearField("name");
    EXPECT_TRUE(rs.sql.IsFieldNull(Text("name")));
    EXPECT_EQ(rs.sql.FieldValues(Text("name")), Text(""));
    rs.sql.ClearFieldNotNull("ID");
    EXPECT_FALSE(rs.sql.IsFieldNull(Text("id")));
    EXPECT_EQ(rs.sql.FieldValues(Text("id")), Int(0));
    EXPECT_NO_THROW(rs.sql.ClearField("nosuch"));
    EXPECT_NO_THROW(rs.sql.ClearFieldNotNull("nosuch"));
    // A long column's stream outlives the clearing of its slot.
    rs.sql.ClearField("note");
    EXPECT_TRUE(rs.sql.IsFieldNull(Text("note")));
    EXPECT_EQ(rs.sql.FieldValues(Text("note")), Text("kept"));

    rs.sql.ClearNotNull();
    for (std::int32_t i = 0; i < rs.sql.GetFieldCount(); ++i) {
        EXPECT_FALSE(rs.sql.IsFieldNull(Int(i))) << i;
    }
    EXPECT_EQ(rs.sql.FieldValues(Text("amount")), Variant::FromDouble(0));
    rs.sql.Clear();
    for (std::int32_t i = 0; i < rs.sql.GetFieldCount(); ++i) {
        EXPECT_TRUE(rs.sql.IsFieldNull(Int(i))) << i;
    }
}

TEST(RowSetFieldTest, CursorStateDecidesWhatMayBeChanged) {
    enum State { kClosedAfterRead, kRead, kWrite };
    const struct {
        State state;
        bool canModify;
        const char* clearError; // nullptr: Clear is allowed
    } cases[] = {
        {kClosedAfterRead, false, "The cursor is not opened"},
        {kRead, false, "The cursor is read-only"},
        {kWrite, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        RowSet rs;
        EXPECT_FALSE(rs.sql.CanModify());
        ASSERT_TRUE(c.state == kWrite ? rs.sql.OpenWrite(kEdit, {}) : rs.sql.OpenRead(kEdit, {}));
        if (c.state == kClosedAfterRead) {
            rs.sql.Close();
        }
        EXPECT_EQ(rs.sql.CanModify(), c.canModify);
        for (const bool notNull : {false, true}) {
            try {
                notNull ? rs.sql.ClearNotNull() : rs.sql.Clear();
                EXPECT_EQ(c.clearError, nullptr);
            } catch (const EVarnelException& e) {
                ASSERT_NE(c.clearError, nullptr);
                EXPECT_STREQ(e.what(), c.clearError);
            }
        }
    }
}

// --- Variant helpers ---------------------------------------------------------------------------

TEST(VariantHelpersTest, ConversionsFallBackInsteadOfRaising) {
    const Variant array = Variant::FromArray(VariantArray{0, {Int(1)}});
    const Variant yes = Variant::FromBoolean(true);
    const Variant no = Variant::FromBoolean(false);

    EXPECT_EQ(TVarnelSQL::VariantToString(Int(7)), "7");
    EXPECT_EQ(TVarnelSQL::VariantToString(yes), "True");
    EXPECT_EQ(TVarnelSQL::VariantToString(Variant::Null()), "");
    EXPECT_EQ(TVarnelSQL::VariantToString(array), "");

    const struct {
        Variant value;
        std::int32_t integer;
        std::int64_t int64;
        double real;
    } numbers[] = {
        {yes, 1, 1, 1.0},
        {no, 0, 0, 0.0},
        {Text("abc"), 0, 0, 0.0},
        {Variant::Null(), 0, 0, 0.0},
        {array, 0, 0, 0.0},
        {Variant::FromDouble(2.5), 2, 2, 2.5},
        {Variant::FromDouble(3.5), 4, 4, 3.5},
        {Variant::FromDouble(-2.5), -2, -2, -2.5},
        {Text("1e3"), 1000, 1000, 1000.0},
        {Variant::FromDouble(1e10), 0, 10000000000, 1e10},
        {Variant::FromDouble(1e30), 0, 0, 1e30},
        {Variant::FromCurrency(12345), 1, 1, 1.2345},
    };
    for (const auto& n : numbers) {
        SCOPED_TRACE(TVarnelSQL::VariantToString(n.value));
        EXPECT_EQ(TVarnelSQL::VariantToInteger(n.value), n.integer);
        EXPECT_EQ(TVarnelSQL::VariantToInt64(n.value), n.int64);
        EXPECT_DOUBLE_EQ(TVarnelSQL::VariantToFloat(n.value), n.real);
    }
    EXPECT_EQ(
        TVarnelSQL::VariantToInt64(Variant::FromDouble(std::numeric_limits<double>::quiet_NaN())),
        0);

    EXPECT_TRUE(TVarnelSQL::VariantToBoolean(Text("true")));
    EXPECT_TRUE(TVarnelSQL::VariantToBoolean(Int(-3)));
    EXPECT_FALSE(TVarnelSQL::VariantToBoolean(Text("maybe")));
    EXPECT_FALSE(TVarnelSQL::VariantToBoolean(Variant::Null()));
    EXPECT_DOUBLE_EQ(TVarnelSQL::VariantToDateTime(Text("2000-01-01 12:00:00")), 36526.5);
    EXPECT_DOUBLE_EQ(TVarnelSQL::VariantToDateTime(Text("someday")), 0.0);
    EXPECT_DOUBLE_EQ(TVarnelSQL::VariantToDateTime(Variant::Null()), 0.0);

    const std::uint8_t bytes[] = {9, 8, 7};
    Variant v = Int(1);
    TVarnelSQL::BufferToByteArray(bytes, 0, v);
    EXPECT_TRUE(v.isNull());
    TVarnelSQL::BufferToByteArray(bytes, 3, v);
    EXPECT_EQ(v, Variant::FromBytes(ByteArray{0, {9, 8, 7}}));
}

} // namespace
} // namespace qel::test
