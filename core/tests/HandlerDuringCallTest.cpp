// A handler running inside a client call of an operation (as the library's
// callbacks run) that closes, unprepares or re-links the statement, or closes
// its session: the operation must not use what that released, and must not
// pass off a value of a cursor that is gone as the current one.
#include "core/QelBase.h"
#include "core/tests/FakeDriver.h"

#include <functional>
#include <gtest/gtest.h>

namespace qel::test {
namespace {

const char* const kLongs = "select id, note, pic from longs";
const char* const kLongsReversed = "select id, note, pic from longs order by id desc";
const char* const kChanged = "The cursor was closed or changed while the operation was running";

Variant Text(std::string value) {
    return Variant::FromAnsi(std::move(value));
}

Variant Blob(std::vector<std::uint8_t> bytes) {
    return Variant::FromBytes(ByteArray{0, std::move(bytes)});
}

FakeResult Longs(bool reversed) {
    FakeResult result{{{"ID", ntInteger, 4}, {"NOTE", ntMemo, 0}, {"PIC", ntBlob, 0}},
                      {{Variant::FromInteger(1), Text("first note"), Blob({1, 2, 3})},
                       {Variant::FromInteger(2), Text("second note"), Blob({4, 5})}}};
    if (reversed) {
        std::swap(result.rows[0], result.rows[1]);
    }
    return result;
}

struct Databases {
    Databases() {
        for (FakeSession* database : {&session, &other}) {
            database->queries[kLongs] = Longs(false);
            database->queries[kLongsReversed] = Longs(true);
            database->Open();
        }
    }
    FakeSession session;
    FakeSession other;
    FakeSQL sql{&session};
};

TEST(HandlerDuringCallTest, ALongValueReadFailsClearlyWhenAHandlerTakesItsCursorAway) {
    const struct {
        const char* what;
        std::function<void(Databases&)> act;
        std::function<void(Databases&)> check;
    } actions[] = {
        {"UnPrepareOpen", [](Databases& d) { d.sql.UnPrepareOpen(); },
         [](Databases& d) { EXPECT_FALSE(d.sql.PreparedOpen()); }},
        {"Close", [](Databases& d) { d.sql.Close(); },
         [](Databases& d) {
             EXPECT_FALSE(d.sql.Opened());
             EXPECT_TRUE(d.sql.PreparedOpen());
         }},
        {"re-link", [](Databases& d) { d.sql.SetSession(&d.other); },
         [](Databases& d) {
             EXPECT_EQ(&d.sql.Session(), &d.other);
             // The read went on, and failed, on the session it began on.
             EXPECT_EQ(d.session.LastError(), kChanged);
         }},
        {"unlink", [](Databases& d) { d.sql.SetSession(nullptr); },
         [](Databases& d) { EXPECT_FALSE(d.sql.HasSession()); }},
        {"close the session", [](Databases& d) { d.session.Close(); },
         [](Databases& d) {
             EXPECT_FALSE(d.session.Connected());
             EXPECT_FALSE(d.sql.PreparedOpen());
         }},
        {"open another query",
         [](Databases& d) { EXPECT_TRUE(d.sql.OpenRead(kLongsReversed, {})); },
         [](Databases& d) { EXPECT_EQ(d.sql.FieldValues(Text("note")), Text("second note")); }},
        {"move to the next row", [](Databases& d) { EXPECT_TRUE(d.sql.Next()); },
         [](Databases& d) {
             EXPECT_EQ(d.sql.RowPos(), 1);
             EXPECT_EQ(d.sql.FieldValues(Text("note")), Text("second note"));
             EXPECT_EQ(d.sql.FieldValues(Text("pic")), Blob({4, 5}));
         }},
    };
    const struct {
        const char* what;
        std::function<Variant(FakeSQL&)> read;
        Variant value; // when nothing changed the cursor
    } reads[] = {
        {"memo", [](FakeSQL& sql) { return sql.FieldValues(Text("NOTE")); }, Text("first note")},
        {"blob", [](FakeSQL& sql) { return sql.FieldValues(Variant::FromInteger(2)); },
         Blob({1, 2, 3})},
        {"old value of the memo",
         [](FakeSQL& sql) {
             Variant value;
             sql.GetOldValue(Text("note"), value);
             return value;
         },
         Text("first note")},
    };
    for (const auto& read : reads) {
        for (const auto& action : actions) {
            SCOPED_TRACE(std::string(read.what) + ", handler: " + action.what);
            Databases d;
            ASSERT_TRUE(d.sql.OpenRead(kLongs, {}));
            int fired = 0;
            d.session.duringCall = [&](const std::string& call) {
                if (call == "getData" && fired++ == 0) {
                    action.act(d);
                }
            };
            try {
                read.read(d.sql);
                ADD_FAILURE() << "the value of a cursor that is gone was returned";
            } catch (const EVarnelException& e) {
                EXPECT_STREQ(e.what(), kChanged);
                EXPECT_EQ(e.ErrorCode(), 0);
            }
            EXPECT_EQ(fired, 1);
            d.session.duringCall = nullptr;
            action.check(d);
        }

        SCOPED_TRACE(std::string(read.what) + ", handler reads another column");
        Databases d;
        ASSERT_TRUE(d.sql.OpenRead(kLongs, {}));
        d.session.duringCall = [&](const std::string& call) {
            if (call == "getData") {
                EXPECT_EQ(d.sql.FieldValues(Text("id")), Variant::FromInteger(1));
            }
        };
        EXPECT_EQ(read.read(d.sql), read.value);
    }
}

} // namespace
} // namespace qel::test
