// The catalog against the embedded engine: SQLite's catalog as the engine
// keeps it, and SQL Anywhere's, stood in for by tables of its names.
#include "qelsql/Catalog.h"

#include "qelsql/Client.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace qelsql {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Column {
    std::string name;
    std::string type;
    bool nullable;
    bool key;
    bool operator==(const Column&) const = default;
};

void PrintTo(const Column& column, std::ostream* out) {
    *out << column.name << " " << column.type << (column.nullable ? " null" : " not null")
         << (column.key ? " key" : "");
}

class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<unsigned> counter{0};
        directory_ = std::filesystem::temp_directory_path() /
                     ("qelsql-catalog-" + std::to_string(std::random_device()()) + "-" +
                      std::to_string(counter++));
        std::filesystem::create_directories(directory_);
        const std::filesystem::path file = directory_ / "catalog.db";
        std::ofstream{file};
        options_.connection.database = file.string();
        client_ = std::make_unique<Client>(options_, out_, err_);
        ASSERT_TRUE(client_->Connect()) << err_.str();
    }

    void TearDown() override {
        client_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    void Run(const std::string& text) {
        ASSERT_TRUE(client_->Run({text, 1, false}, "")) << text << ": " << err_.str();
    }

    Catalog& catalog() { return client_->DatabaseCatalog(); }

    std::vector<Column> Columns(const std::string& table) {
        std::vector<Column> columns;
        for (const CatalogColumn& column : catalog().Columns(table)) {
            EXPECT_TRUE(column.key.has_value()) << column.name;
            columns.push_back(
                {column.name, column.type, column.nullable, column.key.value_or(false)});
        }
        return columns;
    }

    std::vector<std::string> Tables() {
        std::vector<std::string> tables;
        for (const CatalogTable& table : catalog().Tables()) {
            tables.push_back(table.name + (table.view ? " (view)" : ""));
        }
        return tables;
    }

    std::filesystem::path directory_;
    Options options_;
    std::ostringstream out_;
    std::ostringstream err_;
    std::unique_ptr<Client> client_;
};

TEST_F(CatalogTest, DescribesTheEnginesTablesAsTheDriverDoes) {
    Run("CREATE TABLE customer (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, "
        "city VARCHAR(20), born DATE, seen TIMESTAMP, balance NUMERIC(10,2), credit MONEY, "
        "photo LONG BINARY, note LONG VARCHAR, vip BIT, visits BIGINT, code BINARY(4), "
        "ratio DOUBLE)");
    Run("CREATE TABLE line (order_id INTEGER, pos INTEGER, qty INTEGER NOT NULL, "
        "PRIMARY KEY (order_id, pos))");
    Run("CREATE VIEW leeds AS SELECT id, name FROM customer WHERE city = 'Leeds'");
    // The engine's own tables, and SQLite's, are no user's.
    Run("CREATE PROCEDURE noop() BEGIN SELECT 1; END");
    Run("ANALYZE");

    EXPECT_THAT(Tables(), ElementsAre("customer", "leeds (view)", "line"));
    EXPECT_THAT(
        Columns("customer"),
        ElementsAre(
            Column{"id", "integer", false, true}, Column{"name", "string(40)", false, false},
            Column{"city", "string(20)", true, false}, Column{"born", "date", true, false},
            Column{"seen", "datetime", true, false}, Column{"balance", "float(10,2)", true, false},
            Column{"credit", "currency", true, false}, Column{"photo", "blob", true, false},
            Column{"note", "memo", true, false}, Column{"vip", "boolean", true, false},
            Column{"visits", "int64", true, false}, Column{"code", "binary(4)", true, false},
            Column{"ratio", "float", true, false}));
    EXPECT_THAT(Columns("dba.line"), ElementsAre(Column{"order_id", "integer", false, true},
                                                 Column{"pos", "integer", false, true},
                                                 Column{"qty", "integer", false, false}));
    EXPECT_THAT(Columns("LEEDS"), ElementsAre(Column{"id", "integer", false, false},
                                              Column{"name", "string(40)", false, false}));

    const SchemaNames names = catalog().Names();
    ASSERT_EQ(names.tables.size(), 3u);
    EXPECT_EQ(names.tables[1].name, "leeds");
    EXPECT_THAT(names.tables[1].columns, ElementsAre("id", "name"));
    EXPECT_THAT(names.tables[2].columns, ElementsAre("order_id", "pos", "qty"));

    try {
        catalog().Columns("nosuch");
        ADD_FAILURE() << "described a table that is not there";
    } catch (const CatalogError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Error -141: Table 'nosuch' not found"));
    }
    EXPECT_THROW(catalog().Columns("customer; DROP TABLE line"), CatalogError);
    EXPECT_THAT(Tables(), ElementsAre("customer", "leeds (view)", "line"));
}

TEST_F(CatalogTest, AsksSqlAnywheresCatalogFirst) {
    // SYS.x names the table x on the engine.
    Run("CREATE TABLE SYSUSERPERMS (user_id INTEGER, user_name VARCHAR(128))");
    Run("CREATE TABLE SYSTABLE (table_id INTEGER, table_name VARCHAR(128), "
        "table_type VARCHAR(10), creator INTEGER)");
    Run("CREATE TABLE SYSCOLUMN (table_id INTEGER, column_id INTEGER, "
        "column_name VARCHAR(128), pkey CHAR(1))");
    Run("INSERT INTO SYSUSERPERMS VALUES (0, 'SYS'), (1, 'DBA'), (2, 'dbo'), (3, 'shop')");
    Run("INSERT INTO SYSTABLE VALUES (1, 'SYSTABLE', 'BASE', 0), (2, 'product', 'BASE', 3), "
        "(3, 'cheap', 'VIEW', 3), (4, 'sysobjects', 'VIEW', 2), (5, 'product', 'BASE', 1)");
    Run("INSERT INTO SYSCOLUMN VALUES (1, 1, 'table_id', 'N'), (2, 2, 'price', 'N'), "
        "(2, 1, 'code', 'Y'), (3, 1, 'code', 'N'), (5, 1, 'price', 'Y')");
    // The table the driver describes; SQLite's catalog would give it no key.
    Run("CREATE TABLE product (code VARCHAR(8) NOT NULL, price NUMERIC(10,2))");

    EXPECT_THAT(Tables(), ElementsAre("cheap (view)", "product", "product"));
    EXPECT_THAT(Columns("shop.product"), ElementsAre(Column{"code", "string(8)", false, true},
                                                     Column{"price", "float(10,2)", true, false}));
    EXPECT_THAT(Columns("DBA.product"), ElementsAre(Column{"code", "string(8)", false, false},
                                                    Column{"price", "float(10,2)", true, true}));
    const SchemaNames names = catalog().Names();
    ASSERT_EQ(names.tables.size(), 3u);
    EXPECT_EQ(names.tables[0].name, "cheap");
    EXPECT_THAT(names.tables[0].columns, ElementsAre("code"));
}

} // namespace
} // namespace qelsql
