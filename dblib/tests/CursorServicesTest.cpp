// What a client asks about statements and open cursors: full column names,
// the table a cursor reads, the query plan, parameter descriptions; the lock
// fetch; and the SQL Anywhere forms the engine rewrites for SQLite.
#include "EngineFixture.h"

#include <thread>

namespace dblib::test {
namespace {

class CursorServicesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        session.Run("CREATE TABLE orders (id INTEGER PRIMARY KEY, customer VARCHAR(20), total "
                    "DOUBLE, placed DATE)");
        session.Run("CREATE INDEX orders_by_customer ON orders (customer)");
        session.Run(
            "INSERT INTO orders VALUES (1, 'ann', 10, '2020-01-01'), (2, 'bob', 20, '2020-02-01'), "
            "(3, 'ann', 30, '2020-03-01'), (4, 'cid', 40, '2020-04-01')");
        session.Run("COMMIT");
    }

    // Texts written by dbpp_describe_names into filled 128-byte variables.
    std::vector<std::string> Names(const char* cursor, std::int16_t* number, int count,
                                   int selector) {
        Descriptor names = session.Allocate(count, false);
        names->sqld = names->sqln;
        for (int i = 0; i < count; ++i) {
            names->sqlvar[i].sqltype = DBL_TYPE_STRING;
            names->sqlvar[i].sqllen = 128;
        }
        EXPECT_EQ(session.Api().fill_sqlda(names.get()), names.get());
        session.Api().dbpp_describe_names(session.Ca(), nullptr,
                                          cursor == nullptr ? "QEL" : nullptr, number, cursor,
                                          names.get(), 5, selector);
        EXPECT_EQ(session.Code(), 0) << session.Status();
        std::vector<std::string> texts;
        for (int i = 0; i < count; ++i) {
            texts.emplace_back(static_cast<const char*>(names->sqlvar[i].sqldata));
        }
        session.Api().free_filled_sqlda(names.release());
        return texts;
    }
};

TEST_F(CursorServicesTest, NamesAreDescribedInFullAndTheCursorKnowsItsTable) {
    const std::string longName = "the_total_of_the_order_in_the_currency_of_the_shop";
    std::int16_t number =
        OpenCursor("named", "SELECT id, total AS " + longName + " FROM dba.orders");
    const auto described = DescribeStatement(session, number);
    EXPECT_EQ(NameOf(described->sqlvar[1]), longName.substr(0, 30));
    EXPECT_EQ(Names(nullptr, &number, 2, DBL_NAMES_COLUMNS),
              (std::vector<std::string>{"id", longName}));
    EXPECT_EQ(Names("named", nullptr, 2, DBL_NAMES_COLUMNS),
              (std::vector<std::string>{"id", longName}));
    EXPECT_EQ(Names("named", nullptr, 1, DBL_NAMES_TABLE), std::vector<std::string>{"orders"});
}

TEST_F(CursorServicesTest, ExplainGivesThePlanOfTheOpenCursor) {
    OpenCursor("planned", "SELECT total FROM orders WHERE customer = 'ann'");
    BoundValues plan(session, {{DBL_TYPE_STRING, 301}});
    session.Api().dbpp_explain(session.Ca(), "planned", 0, plan.Get());
    ASSERT_EQ(session.Code(), 0) << session.Status();
    EXPECT_NE(plan.Text(0, 0).find("orders_by_customer"), std::string::npos) << plan.Text(0, 0);
    session.Api().dbpp_close(session.Ca(), "planned");
    session.Api().dbpp_explain(session.Ca(), "planned", 0, plan.Get());
    EXPECT_EQ(session.Code(), DBL_ERR_CURSOR_NOT_OPEN);
}

TEST_F(CursorServicesTest, HostVariablesAreDescribedByWhereTheirValuesGo) {
    std::int16_t insert = Prepare(session, "INSERT INTO orders (customer, placed) VALUES (?, ?)");
    auto parameters = DescribeStatement(session, insert, DBL_DESCRIBE_INPUT);
    ASSERT_EQ(parameters->sqld, 2);
    EXPECT_EQ(NameOf(parameters->sqlvar[0]), "customer");
    EXPECT_EQ(parameters->sqlvar[0].sqltype & DBL_TYPE_MASK, DBL_TYPE_VARCHAR);
    EXPECT_EQ(parameters->sqlvar[1].sqltype & DBL_TYPE_MASK, DBL_TYPE_DATE);
    std::int16_t select =
        Prepare(session, "SELECT id FROM orders o WHERE o.total > ? AND placed BETWEEN ? AND ?");
    parameters = DescribeStatement(session, select, DBL_DESCRIBE_INPUT);
    ASSERT_EQ(parameters->sqld, 3);
    EXPECT_EQ(parameters->sqlvar[0].sqltype & DBL_TYPE_MASK, DBL_TYPE_DOUBLE);
    EXPECT_EQ(parameters->sqlvar[2].sqltype & DBL_TYPE_MASK, DBL_TYPE_DATE);
    // A date-time record stored into a DATE column keeps its date only.
    BoundValues values(session, {{DBL_TYPE_STRING, 10}, {DBL_TYPE_DATETIME, 14}});
    values.SetText(0, 0, "dee");
    dbl_datetime noon{};
    noon.year = 2021, noon.month = 5, noon.day = 6, noon.hour = 12;
    values.SetDateTime(0, 1, noon);
    session.Api().dbpp_execute_into(session.Ca(), nullptr, "QEL", &insert, values.Get(), nullptr);
    ASSERT_EQ(session.Code(), 0) << session.Status();
    EXPECT_EQ(QueryText("SELECT placed FROM orders WHERE customer = 'dee'"), "2021-06-06");
}

// Where a host variable goes is kept between executions, but not across a
// change of the table it goes to.
TEST_F(CursorServicesTest, AStatementExecutedAgainAfterASchemaChangeSeesTheNewColumnTypes) {
    session.Run("CREATE TABLE stamps (at DATE)");
    std::int16_t insert = Prepare(session, "INSERT INTO stamps VALUES (?)");
    BoundValues values(session, {{DBL_TYPE_DATETIME, 14}});
    dbl_datetime noon{};
    noon.year = 2021, noon.month = 5, noon.day = 6, noon.hour = 12;
    values.SetDateTime(0, 0, noon);
    for (const char* type : {"DATE", "DATE", "TIMESTAMP"}) {
        session.Run("DROP TABLE stamps");
        session.Run(std::string("CREATE TABLE stamps (at ") + type + ")");
        session.Api().dbpp_execute_into(session.Ca(), nullptr, "QEL", &insert, values.Get(),
                                        nullptr);
        ASSERT_EQ(session.Code(), 0) << type << ": " << session.Status();
        EXPECT_EQ(QueryText("SELECT at FROM stamps").substr(0, 16),
                  std::string(type) == "DATE" ? "2021-06-06" : "2021-06-06 12:00")
            << type;
    }
}

TEST_F(CursorServicesTest, TheLockFetchTakesTheWriteLockForTheTransaction) {
    OpenCursor("locking", "SELECT id, total FROM orders", DBL_CURSOR_UPDATE);
    session.Api().dbpp_fetch(session.Ca(), "locking", DBL_FETCH_RELATIVE, 1, nullptr, 0, 0);
    session.Api().dbpp_fetch(session.Ca(), "locking", DBL_FETCH_RELATIVE, 0, nullptr, 0,
                             DBL_FETCH_LOCK);
    ASSERT_EQ(session.Code(), 0) << session.Status();
    Session other;
    other.ConnectFile(File());
    other.Run("SET TEMPORARY OPTION blocking_timeout = 100");
    EXPECT_EQ(other.Execute("UPDATE orders SET total = 0"), DBL_ERR_ROW_LOCKED);
    session.Api().dbpp_commit(session.Ca(), 0);
    EXPECT_EQ(other.Execute("UPDATE orders SET total = 0"), 0) << other.Status();
}

TEST_F(CursorServicesTest, SqlAnywhereFormsAreRewrittenForSqlite) {
    EXPECT_EQ(QueryText("SELECT TOP 1 START AT 3 id FROM orders ORDER BY id"), "3");
    EXPECT_EQ(QueryText("SELECT count(*) FROM (SELECT TOP 3 id FROM dba.orders ORDER BY id)"), "3");
    EXPECT_EQ(QueryText("SELECT FIRST customer FROM orders ORDER BY total DESC"), "cid");
    EXPECT_EQ(QueryText("SELECT dba.orders.customer FROM dba.orders WHERE dba.orders.id = 2"),
              "bob");
    EXPECT_EQ(QueryText("SELECT CURRENT DATE = date('now', 'localtime')"), "1");
    EXPECT_EQ(QueryText("SELECT length(CURRENT TIMESTAMP) >= 19"), "1");
    EXPECT_EQ(QueryText("SELECT CURRENT USER"), "dba");
    EXPECT_EQ(QueryText("SELECT dummy_col FROM sys.dummy"), "0");
    EXPECT_EQ(QueryText("SELECT customer FROM orders WHERE id = 4 FOR UPDATE OF customer"), "cid");
    // TOP with host variables.
    std::int16_t number =
        Prepare(session, "SELECT TOP ? START AT ? id FROM orders WHERE total > ? ORDER BY id");
    BoundValues values(session, {{DBL_TYPE_INT, 4}, {DBL_TYPE_INT, 4}, {DBL_TYPE_INT, 4}});
    values.SetInt(0, 0, 1);
    values.SetInt(0, 1, 2);
    values.SetInt(0, 2, 15);
    BoundValues result(session, {{DBL_TYPE_INT, 4}});
    session.Api().dbpp_execute_into(session.Ca(), nullptr, "QEL", &number, values.Get(),
                                    result.Get());
    ASSERT_EQ(session.Code(), 0) << session.Status();
    EXPECT_EQ(result.Int(0, 0), 3);
}

TEST_F(CursorServicesTest, AStartAtRowThatIsNoWholeNumberIsASyntaxError) {
    for (const char* start : {".20", "1.5", "99999999999999999999"}) {
        std::int16_t number = 0;
        const std::string sql = Cat("SELECT TOP 1 START AT ", start, " id FROM orders");
        session.Api().dbpp_prepare(session.Ca(), nullptr, "QEL", &number, sql.c_str(), nullptr, 0);
        EXPECT_EQ(session.Code(), DBL_ERR_SYNTAX) << start;
        EXPECT_EQ(session.Message(), Cat("Syntax error near '", start, "'"));
    }
}

} // namespace
} // namespace dblib::test
