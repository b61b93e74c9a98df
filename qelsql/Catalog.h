// What the prompt asks of the connected database: its tables and views, the
// columns of one, and the names completion offers. Column types and
// nullability are the driver's description of a query on the table, so they
// read the same on any server; the list of tables and the primary keys come
// from the catalog, SQL Anywhere's (SYS.SYSTABLE, SYS.SYSCOLUMN) or, on the
// embedded engine, SQLite's (sqlite_master, table_info). Which one answers is
// found by asking, once per connection.
#pragma once

#include "asa/QelAsa.h"
#include "qelsql/Completion.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qelsql {

// The database refused a question; the text is its message.
class CatalogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CatalogTable {
    std::string name;
    bool view = false;
};

struct CatalogColumn {
    std::string name;
    // The driver's field type: string(40), integer, float(10,2), memo ...
    std::string type;
    bool nullable = false;
    // Part of the primary key; nullopt when the catalog did not say.
    std::optional<bool> key;
};

class Catalog {
public:
    explicit Catalog(qel::TAsaSession& session) : session_(session) {}

    // The tables and views of the users of the database (not the system's
    // nor the engine's own), by name. Throws CatalogError.
    std::vector<CatalogTable> Tables();

    // The columns of table (a name as ParseQualifiedName takes it), in
    // order. Throws CatalogError, for one when there is no such table.
    std::vector<CatalogColumn> Columns(const std::string& table);

    // Every table with its columns. Throws CatalogError.
    SchemaNames Names();

    // Queries in the catalog's own tables; one per catalog.
    struct Dialect;

private:
    using Rows = std::vector<std::vector<std::string>>;
    // The rows of a query, NULL read as empty; nullopt with the reason in
    // error when it failed.
    std::optional<Rows> Query(const std::string& text, std::string& error);
    // The catalog that answers, with the rows of its table list.
    const Dialect& FindDialect(Rows* tables);

    qel::TAsaSession& session_;
    const Dialect* dialect_ = nullptr;
};

// A field definition's type as the prompt shows it.
std::string FieldTypeText(const qel::TVarnelFieldDef& def);

} // namespace qelsql
