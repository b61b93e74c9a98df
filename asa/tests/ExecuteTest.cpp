// The execute statement: parameters and their directions, output variables,
// row counts, the commit rule, immediate execution, plans, procedure result
// sets and errors.
#include "asa/tests/SqlTestSupport.h"
#include "core/Messages.h"

#include <functional>

namespace qel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class ExecuteTest : public SqlTest {
protected:
    Variant OutVar(const std::string& name) {
        Variant value;
        sql->GetOutVar(Text(name), value);
        return value;
    }
    // How many rows a second connection sees in the table.
    std::int32_t RowsSeenByAnother(const std::string& table) {
        auto other = SecondSession(file);
        TAsaSQL reader;
        reader.SetSession(other.get());
        EXPECT_TRUE(reader.OpenRead("SELECT count(*) AS n FROM " + table, {}))
            << other->LastError();
        return reader.FieldValues(Text("n")).asInteger();
    }
};

TEST_F(ExecuteTest, PassesInAndInoutParametersAndReadsTheOutputs) {
    Run("CREATE PROCEDURE p(IN a INTEGER, OUT b INTEGER, INOUT c INTEGER) "
        "BEGIN SET b = a * 10; SET c = c + a; END");
    CallTrace trace(*session);
    ASSERT_TRUE(
        sql->Execute("CALL p(?, ?, ?)", Values({Variant::FromInteger(1), Variant::FromInteger(2)})))
        << sql->LastError();
    // The values' own types replace the described ones; the output-only
    // parameter takes no value and goes as NULL.
    const auto executes = trace.Calls({"dbpp_execute_into"});
    ASSERT_EQ(executes.size(), 1u);
    EXPECT_THAT(executes[0], HasSubstr("sqlda(3/3)[496:4 \"a\", 497:4 \"b\" null, 496:4 \"c\"]"))
        << executes[0];
    EXPECT_EQ(sql->InVarDefs().Items(0)->Name, "a");
    EXPECT_EQ(sql->InVarDefs().Items(1)->Name, "c");
    EXPECT_EQ(OutVar("b"), Variant::FromInteger(10));
    EXPECT_EQ(OutVar("c"), Variant::FromInteger(3));
    // An input variable by position when the outputs have none there.
    Variant second;
    sql->GetOutVar(Variant::FromInteger(1), second);
    EXPECT_EQ(second, Variant::FromInteger(3));
    EXPECT_THROW(OutVar("nothing"), EVarnelException);
}

TEST_F(ExecuteTest, SendsNullForMissingAndNullValues) {
    Run("CREATE TABLE pairs (a INTEGER, b INTEGER)");
    ASSERT_TRUE(sql->Execute("INSERT INTO pairs VALUES (?, ?)", Values({Variant::FromInteger(1)})));
    ASSERT_TRUE(sql->Execute("INSERT INTO pairs VALUES (?, ?)",
                             Values({Variant::Null(), Variant::FromInteger(2)})));
    ASSERT_TRUE(sql->Execute("INSERT INTO pairs VALUES (?, ?)", {}));
    ASSERT_TRUE(sql->OpenRead("SELECT a, b FROM pairs ORDER BY rowid", {}));
    const auto nulls = [this] {
        return std::make_pair(sql->IsFieldNull(Text("a")), sql->IsFieldNull(Text("b")));
    };
    EXPECT_EQ(nulls(), std::make_pair(false, true));
    ASSERT_TRUE(sql->Next());
    EXPECT_EQ(nulls(), std::make_pair(true, false));
    ASSERT_TRUE(sql->Next());
    EXPECT_EQ(nulls(), std::make_pair(true, true));
}

TEST_F(ExecuteTest, ReusesTheDescriptorsForValuesOfTheSameKinds) {
    Run("CREATE TABLE t (a INTEGER, s VARCHAR(40))");
    const std::string insert = "INSERT INTO t VALUES (?, ?)";
    ASSERT_TRUE(sql->Execute(insert, Values({Variant::FromInteger(1), Text("one")})));
    CallTrace trace(*session);
    ASSERT_TRUE(sql->Execute(insert, Values({Variant::FromInteger(2), Text("a longer text")})));
    EXPECT_THAT(trace.Calls({"dbpp_prepare", "dbpp_describe"}), IsEmpty());
    EXPECT_EQ(trace.Calls({"dbpp_execute_into"}).size(), 1u);
    ASSERT_TRUE(sql->Execute(insert, Values({Text("3"), Text("three")})));
    // The parameters twice, the outputs once: there are none.
    EXPECT_EQ(trace.Calls({"dbpp_describe"}).size(), 3u);
    EXPECT_EQ(sql->RowsProcessed(), 1);
}

TEST_F(ExecuteTest, CountsTheRowsProcessed) {
    CreateNumbers(10);
    ASSERT_TRUE(sql->Execute("UPDATE numbers SET name = 'x' WHERE id < ?",
                             Values({Variant::FromInteger(3)})));
    EXPECT_EQ(sql->RowsProcessed(), 3);
    ASSERT_TRUE(sql->ExecuteImmediate("DELETE FROM numbers WHERE id >= 6"));
    EXPECT_EQ(sql->RowsProcessed(), 4);
}

TEST_F(ExecuteTest, LeavesTheCursorAloneWhileExecuting) {
    CreateNumbers(60);
    ASSERT_TRUE(sql->OpenRead("SELECT id FROM numbers ORDER BY id", {}));
    ASSERT_TRUE(sql->Execute("UPDATE numbers SET name = 'a' WHERE id = 1", {}));
    const std::int16_t executed = sql->ExecStatement();
    CallTrace trace(*session);
    // A different text drops and prepares only the execute statement.
    ASSERT_TRUE(sql->Execute("UPDATE numbers SET name = 'b' WHERE id = 2", {}));
    EXPECT_THAT(trace.Calls({"dbpp_dropstmt"}), ElementsAre("dbpp_dropstmt(ca1, nil, \"QEL\", &" +
                                                            std::to_string(executed) + ") = 0"));
    EXPECT_THAT(trace.Calls({"dbpp_close", "dbpp_open"}), IsEmpty());
    EXPECT_TRUE(sql->Opened());
    for (int row = 1; row < 60; ++row) {
        ASSERT_TRUE(sql->Next());
        EXPECT_EQ(sql->FieldValues(Text("id")).asInteger(), row);
    }
    sql->UnPrepareExecute();
    EXPECT_TRUE(sql->Opened());
    EXPECT_FALSE(sql->PreparedExecute());
}

TEST_F(ExecuteTest, NamesAnOutputVariableLikeAColumnWithASuffix) {
    CreateNumbers(10);
    ASSERT_TRUE(sql->OpenRead("SELECT id FROM numbers", {}));
    ASSERT_TRUE(sql->Execute("SELECT id, name FROM numbers WHERE id = ?",
                             Values({Variant::FromInteger(5)})));
    EXPECT_EQ(sql->OutVarDefs().Items(0)->Name, "id_1");
    EXPECT_EQ(OutVar("id_1"), Variant::FromInteger(5));
    EXPECT_EQ(OutVar("name"), Text("row 5"));
}

TEST_F(ExecuteTest, CommitsAfterEachChangeUnlessATransactionIsOpen) {
    Run("CREATE TABLE t (a INTEGER)");
    const std::string insert = "INSERT INTO t VALUES (1)";
    ASSERT_TRUE(sql->Execute(insert, {}));
    EXPECT_EQ(RowsSeenByAnother("t"), 1);

    session->StartTransaction();
    CallTrace trace(*session);
    ASSERT_TRUE(sql->Execute(insert, {}));
    ASSERT_TRUE(sql->ExecuteImmediate(insert));
    EXPECT_THAT(trace.Calls({"dbpp_commit"}), IsEmpty());
    EXPECT_EQ(RowsSeenByAnother("t"), 1);
    session->Rollback();
    EXPECT_EQ(RowsSeenByAnother("t"), 1);

    session->StartTransaction();
    ASSERT_TRUE(sql->Execute(insert, {}));
    session->Commit();
    EXPECT_EQ(RowsSeenByAnother("t"), 2);

    session->SetAutoCommit(false);
    ASSERT_TRUE(sql->Execute(insert, {}));
    EXPECT_EQ(RowsSeenByAnother("t"), 2);
    session->Commit();
    EXPECT_EQ(RowsSeenByAnother("t"), 3);
}

TEST_F(ExecuteTest, AFailedAutomaticCommitFailsTheChangeAndRollsItBack) {
    // A deferred foreign key is checked only when the transaction commits.
    Run("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    Run("CREATE TABLE child (parent_id INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY "
        "DEFERRED)");
    CallTrace trace(*session);
    EXPECT_FALSE(sql->Execute("INSERT INTO child VALUES (?)", Values({Variant::FromInteger(9)})));
    // The commit's error, not the successful rollback after it.
    EXPECT_EQ(sql->LastErrorCode(), -194);
    EXPECT_THAT(sql->LastError(), StartsWith("Error -194: "));
    EXPECT_THAT(trace.Calls({"dbpp_commit", "dbpp_rollback"}),
                ElementsAre("dbpp_commit(ca1, 0) = -194", "dbpp_rollback(ca1, 0) = 0"));
    EXPECT_EQ(RowsSeenByAnother("child"), 0);
    EXPECT_FALSE(sql->ExecuteImmediate("INSERT INTO child VALUES (9)"));
    EXPECT_EQ(sql->LastErrorCode(), -194);
    sql->SetWantExceptions(true);
    EXPECT_THROW(sql->ExecuteImmediate("INSERT INTO child VALUES (9)"), EAsaException);
    EXPECT_EQ(RowsSeenByAnother("child"), 0);
}

TEST_F(ExecuteTest, ReportsErrorsAndWarningsAsWantExceptionsSays) {
    Run("CREATE TABLE keyed (id INTEGER PRIMARY KEY)");
    Run("INSERT INTO keyed VALUES (1)");
    int errors = 0;
    session->OnError = [&errors](TComponent*) { ++errors; };
    const std::vector<Variant> duplicate = Values({Variant::FromInteger(1)});
    EXPECT_FALSE(sql->Execute("INSERT INTO keyed VALUES (?)", duplicate));
    EXPECT_EQ(sql->LastErrorCode(), -193);
    EXPECT_THAT(sql->LastError(), StartsWith("Error -193: "));
    EXPECT_FALSE(sql->ExecuteImmediate("INSERT INTO keyed VALUES (1)"));
    EXPECT_EQ(sql->LastErrorCode(), -193);
    EXPECT_EQ(errors, 2);

    // A warning fails the statement without raising.
    sql->SetWantExceptions(true);
    EXPECT_FALSE(sql->Execute("SELECT id FROM keyed WHERE id = 2", {}));
    EXPECT_EQ(sql->LastErrorCode(), 100);
    EXPECT_THAT(sql->LastError(), StartsWith("Warning: "));

    for (const auto& run : {std::function<bool()>([&] {
                                return sql->Execute("INSERT INTO keyed VALUES (?)", duplicate);
                            }),
                            std::function<bool()>([&] {
                                return sql->ExecuteImmediate("INSERT INTO keyed VALUES (1)");
                            })}) {
        try {
            run();
            FAIL() << "no exception";
        } catch (const EAsaException& e) {
            EXPECT_EQ(e.ErrorCode(), -193);
            EXPECT_EQ(e.what(), sql->LastError());
        }
    }
    EXPECT_EQ(errors, 4);
    // A failed prepare leaves nothing prepared.
    EXPECT_THROW(sql->Execute("INSERT INTO nowhere VALUES (1)", {}), EAsaException);
    EXPECT_FALSE(sql->PreparedExecute());
}

TEST_F(ExecuteTest, ExplainsTheOpenCursor) {
    CreateNumbers(5);
    std::string plan = "stale";
    EXPECT_THROW(sql->Explain(plan), EAsaException);
    EXPECT_TRUE(plan.empty());
    ASSERT_TRUE(sql->OpenRead("SELECT name FROM numbers WHERE id = 3", {}));
    sql->Explain(plan);
    EXPECT_THAT(plan, HasSubstr("numbers"));
}

TEST_F(ExecuteTest, WalksTheResultSetsOfAProcedureWithResume) {
    CreateNumbers(60);
    Run("CREATE PROCEDURE two_sets() BEGIN "
        "SELECT id FROM numbers WHERE id < 3 ORDER BY id; "
        "SELECT name, id FROM numbers WHERE id >= 58 ORDER BY id; END");
    EXPECT_THROW(sql->Resume(), EAsaException);
    ASSERT_TRUE(sql->OpenRead("CALL two_sets()", {})) << sql->LastError();
    EXPECT_TRUE(sql->StillInProc());
    std::vector<std::int32_t> ids;
    do {
        ids.push_back(sql->FieldValues(Text("id")).asInteger());
    } while (sql->Next());
    EXPECT_THAT(ids, ElementsAre(0, 1, 2));

    ASSERT_TRUE(sql->Resume()) << sql->LastError();
    ASSERT_EQ(sql->GetFieldCount(), 2);
    EXPECT_EQ(sql->GetFieldName(0), "name");
    EXPECT_EQ(sql->RowPos(), 0);
    EXPECT_EQ(sql->FieldValues(Text("name")), Text("row 58"));
    ASSERT_TRUE(sql->Next());
    EXPECT_EQ(sql->FieldValues(Text("id")).asInteger(), 59);
    EXPECT_FALSE(sql->Next());
    EXPECT_TRUE(sql->StillInProc());

    EXPECT_FALSE(sql->Resume());
    EXPECT_FALSE(sql->StillInProc());
    EXPECT_TRUE(sql->Opened());
    EXPECT_EQ(sql->LastErrorCode(), 105);
}

} // namespace
} // namespace qel::test
