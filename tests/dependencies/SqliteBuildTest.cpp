// The engine is built against Debian's SQLite natively and against the
// amalgamation from Debian's source package on Windows; both must offer what
// the engine relies on.
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <string>

namespace {

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

Database OpenMemory() {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    return Database(db);
}

TEST(SqliteBuild, OffersTheFeaturesTheEngineUses) {
    EXPECT_TRUE(sqlite3_threadsafe());
    for (const char* option : {"ENABLE_COLUMN_METADATA", "ENABLE_MATH_FUNCTIONS"})
        EXPECT_TRUE(sqlite3_compileoption_used(option)) << option;
    EXPECT_GE(sqlite3_libversion_number(), 3040000);
}

TEST(SqliteBuild, ReportsColumnOriginsAndDeclaredTypes) {
    Database db = OpenMemory();
    ASSERT_EQ(sqlite3_exec(db.get(),
                           "create table customer(id integer primary key, name varchar(40));"
                           "insert into customer(name) values ('Smith'), ('Jones');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* raw = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), "select name, id * 2 from customer order by id", -1,
                                 &raw, nullptr),
              SQLITE_OK);
    Statement stmt(raw);
    EXPECT_STREQ(sqlite3_column_decltype(stmt.get(), 0), "varchar(40)");
    EXPECT_STREQ(sqlite3_column_table_name(stmt.get(), 0), "customer");
    EXPECT_EQ(sqlite3_column_table_name(stmt.get(), 1), nullptr);
    ASSERT_EQ(sqlite3_step(stmt.get()), SQLITE_ROW);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0))),
              "Smith");
    EXPECT_EQ(sqlite3_column_int(stmt.get(), 1), 2);
}

} // namespace
