// Changing rows through a writable cursor: Modify, Append, Delete and Lock,
// what reaches the server, what another connection sees, and the refusals.
#include "asa/tests/SqlTestSupport.h"
#include "core/Messages.h"

#include <functional>

namespace qel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr const char* kPeople = "SELECT id, name, age FROM people ORDER BY id";

class CursorEditTest : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        Run("CREATE TABLE people (id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL, "
            "age INTEGER, city VARCHAR(20) DEFAULT 'Springfield')");
        Run("INSERT INTO people (id, name, age) VALUES (1, 'Ann', 30), (2, 'Bob', 40), "
            "(3, 'Cy', 50)");
    }
    // The rows another connection sees, as "id name age".
    std::vector<std::string> RowsSeenByAnother() {
        auto other = SecondSession(file);
        TAsaSQL reader;
        reader.SetSession(other.get());
        std::vector<std::string> rows;
        if (!reader.OpenRead(kPeople, {})) {
            return rows;
        }
        do {
            rows.push_back(std::to_string(reader.FieldValues(Text("id")).asInteger()) + " " +
                           reader.FieldValues(Text("name")).asAnsi() + " " +
                           (reader.IsFieldNull(Text("age"))
                                ? std::string("null")
                                : std::to_string(reader.FieldValues(Text("age")).asInteger())));
        } while (reader.Next());
        return rows;
    }
};

TEST_F(CursorEditTest, ModifySendsOnlyTheChangedColumns) {
    ASSERT_TRUE(sql->OpenWrite(kPeople, {}));
    ASSERT_TRUE(sql->Next());
    CallTrace trace(*session);
    sql->SetFieldValues(Text("age"), Variant::FromInteger(41));
    EXPECT_TRUE(sql->IsFieldDirty(Text("age")));
    ASSERT_TRUE(sql->Modify()) << sql->LastError();
    EXPECT_THAT(trace.Calls({"dbpp_update"}),
                ElementsAre("dbpp_update(ca1, \"" + std::string(sql->CursorName()) +
                            "\", sqlda(3/3)[0:0 nodata, 0:0 nodata, 497:4 \"age\"]) = 0"));
    EXPECT_FALSE(sql->IsDirty());
    EXPECT_EQ(sql->RowPos(), 1);
    EXPECT_THAT(RowsSeenByAnother(), ElementsAre("1 Ann 30", "2 Bob 41", "3 Cy 50"));

    // Nothing changed: no call at all.
    trace.Clear();
    sql->SetFieldValues(Text("name"), Text("Bob"));
    EXPECT_TRUE(sql->Modify());
    EXPECT_THAT(trace.Lines(), IsEmpty());

    // NULL goes as a name and an indicator of -1.
    sql->SetFieldValues(Text("age"), Variant::Null());
    ASSERT_TRUE(sql->Modify());
    EXPECT_THAT(trace.Calls({"dbpp_update"})[0], HasSubstr("0:0 \"age\" null]"));
    EXPECT_THAT(RowsSeenByAnother(), ElementsAre("1 Ann 30", "2 Bob null", "3 Cy 50"));
    // The cursor goes on after the changed row.
    ASSERT_TRUE(sql->Next());
    EXPECT_EQ(sql->FieldValues(Text("id")).asInteger(), 3);
}

TEST_F(CursorEditTest, AppendInsertsTheRecordAndShowsTheRowAsStored) {
    Run("CREATE TABLE towns (id INTEGER PRIMARY KEY DEFAULT AUTOINCREMENT, name VARCHAR(20), "
        "city VARCHAR(20))");
    EXPECT_FALSE(sql->OpenWrite("SELECT id, name, city FROM towns", {}));
    sql->SetFieldValues(Text("name"), Text("Ann"));
    CallTrace trace(*session);
    ASSERT_TRUE(sql->Append()) << sql->LastError();
    // Columns left NULL travel without data; the server numbers the key.
    EXPECT_THAT(
        trace.Calls({"dbpp_put_into"})[0],
        HasSubstr("sqlda(3/3)[496:4 \"id\" nodata, 461:21 \"name\", 461:21 \"city\" nodata]"));
    EXPECT_EQ(sql->FieldValues(Text("name")), Text("Ann"));
    EXPECT_TRUE(sql->IsFieldNull(Text("city")));
    EXPECT_EQ(sql->FieldValues(Text("id")), Variant::FromInteger(1));
    EXPECT_FALSE(sql->IsDirty());
    // The record is the stored row now: a second one needs a key of its own.
    sql->SetFieldValues(Text("id"), Variant::Null());
    sql->SetFieldValues(Text("name"), Text("Bea"));
    ASSERT_TRUE(sql->Append()) << sql->LastError();
    EXPECT_EQ(sql->FieldValues(Text("id")), Variant::FromInteger(2));
    ASSERT_TRUE(sql->OpenRead("SELECT id, name FROM towns ORDER BY id", {}));
    ASSERT_TRUE(sql->Next());
    EXPECT_EQ(sql->FieldValues(Text("name")), Text("Bea"));
}

TEST_F(CursorEditTest, DeleteLeavesTheRowVisibleUntilTheNextFetch) {
    ASSERT_TRUE(sql->OpenWrite(kPeople, {}));
    ASSERT_TRUE(sql->Delete()) << sql->LastError();
    EXPECT_EQ(sql->FieldValues(Text("name")), Text("Ann"));
    EXPECT_EQ(sql->RowPos(), 0);
    EXPECT_THAT(RowsSeenByAnother(), ElementsAre("2 Bob 40", "3 Cy 50"));
    ASSERT_TRUE(sql->Next());
    EXPECT_EQ(sql->FieldValues(Text("name")), Text("Bob"));
}

TEST_F(CursorEditTest, ChangesInAUserTransactionWaitForItsCommit) {
    ASSERT_TRUE(sql->OpenWrite(kPeople, {}));
    session->StartTransaction();
    sql->SetFieldValues(Text("name"), Text("Anne"));
    ASSERT_TRUE(sql->Modify());
    ASSERT_TRUE(sql->Next());
    ASSERT_TRUE(sql->Delete());
    EXPECT_THAT(RowsSeenByAnother(), ElementsAre("1 Ann 30", "2 Bob 40", "3 Cy 50"));
    session->Commit();
    EXPECT_THAT(RowsSeenByAnother(), ElementsAre("1 Anne 30", "3 Cy 50"));

    session->StartTransaction();
    ASSERT_TRUE(sql->Next());
    ASSERT_TRUE(sql->Delete());
    session->Rollback();
    EXPECT_THAT(RowsSeenByAnother(), ElementsAre("1 Anne 30", "3 Cy 50"));
}

TEST_F(CursorEditTest, ReportsAFailedChangeAndKeepsTheRecordDirty) {
    ASSERT_TRUE(sql->OpenWrite(kPeople, {}));
    sql->SetFieldValues(Text("id"), Variant::FromInteger(2)); // the key of another row
    EXPECT_FALSE(sql->Modify());
    EXPECT_EQ(sql->LastErrorCode(), -193);
    EXPECT_THAT(sql->LastError(), StartsWith("Error -193: "));
    EXPECT_TRUE(sql->IsDirty());
    sql->SetWantExceptions(true);
    EXPECT_THROW(sql->Modify(), EAsaException);
    EXPECT_THROW(sql->Append(), EAsaException);
    sql->SetFieldValues(Text("id"), Variant::FromInteger(1));
    sql->SetFieldValues(Text("name"), Variant::Null()); // NOT NULL
    try {
        sql->Modify();
        FAIL() << "no exception";
    } catch (const EAsaException& e) {
        EXPECT_EQ(e.ErrorCode(), -195);
    }
    EXPECT_THAT(RowsSeenByAnother(), ElementsAre("1 Ann 30", "2 Bob 40", "3 Cy 50"));
}

TEST_F(CursorEditTest, RefusesChangesOnAClosedOrReadOnlyCursor) {
    const std::string notOpened(MessageText(MessageId::CursorNotOpened));
    const std::string readOnly(MessageText(MessageId::CursorReadOnly));
    const std::vector<std::pair<const char*, std::function<bool()>>> changes = {
        {"Modify", [this] { return sql->Modify(); }},
        {"Append", [this] { return sql->Append(); }},
        {"Delete", [this] { return sql->Delete(); }},
    };
    const auto expectRefused = [](const std::function<bool()>& change, const std::string& text) {
        try {
            change();
            ADD_FAILURE() << "no exception";
        } catch (const EAsaException& e) {
            EXPECT_EQ(e.what(), text);
            EXPECT_EQ(e.ErrorCode(), 0);
        }
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        expectRefused(change, notOpened);
        ASSERT_TRUE(sql->OpenRead(kPeople, {}));
        expectRefused(change, readOnly);
        sql->Close();
    }
    // Lock asks about the mode first, whether open or not.
    expectRefused([this] { return sql->Lock(); }, readOnly);
    ASSERT_TRUE(sql->OpenWrite(kPeople, {}));
    sql->Close();
    expectRefused([this] { return sql->Lock(); }, notOpened);
}

TEST_F(CursorEditTest, LockFetchesTheCurrentRowAgainWithTheLockOption) {
    ASSERT_TRUE(sql->OpenWrite(kPeople, {}));
    ASSERT_TRUE(sql->Next());
    CallTrace trace(*session);
    EXPECT_TRUE(sql->Lock()) << sql->LastError();
    EXPECT_THAT(trace.Lines(), ElementsAre("dbpp_fetch(ca1, \"" + std::string(sql->CursorName()) +
                                           "\", 2, 0, nil, 0, 8) = 0"));
    EXPECT_EQ(sql->FieldValues(Text("name")), Text("Bob"));
    // The lock is the transaction's: another connection cannot write meanwhile.
    auto other = SecondSession(file);
    ASSERT_TRUE(other->SetOption("blocking_timeout", "50"));
    TAsaSQL writer;
    writer.SetSession(other.get());
    EXPECT_FALSE(writer.ExecuteImmediate("UPDATE people SET age = 1 WHERE id = 3"));
    EXPECT_EQ(writer.LastErrorCode(), -210);
    session->Commit();
    EXPECT_TRUE(writer.ExecuteImmediate("UPDATE people SET age = 1 WHERE id = 3"))
        << writer.LastError();
}

} // namespace
} // namespace qel::test
