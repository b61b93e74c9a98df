#include "qelsql/Catalog.h"

#include "qelsql/SqlName.h"

#include <array>
#include <unordered_map>

namespace qelsql {

struct Catalog::Dialect {
    // Rows of (name, "table" or "view"), by name.
    const char* tables;
    // Rows of (table, column), by table and column order.
    const char* columns;
    // Rows of (column) of the primary key of the table, for a table's and an
    // owner's string literals (the owner may be '').
    std::string (*keyColumns)(const std::string& table, const std::string& owner);
};

namespace {

using qel::Variant;

std::string SqlAnywhereKey(const std::string& table, const std::string& owner) {
    return "SELECT c.column_name FROM SYS.SYSCOLUMN c "
           "JOIN SYS.SYSTABLE t ON t.table_id = c.table_id "
           "JOIN SYS.SYSUSERPERMS u ON u.user_id = t.creator "
           "WHERE t.table_name = " +
           table + " AND (" + owner + " = '' OR u.user_name = " + owner +
           ") AND c.pkey = 'Y' ORDER BY c.column_id";
}

std::string SqliteKey(const std::string& table, const std::string&) {
    return "SELECT name FROM pragma_table_info(" + table + ") WHERE pk > 0 ORDER BY pk";
}

// SQL Anywhere's first: the embedded engine has no SYS tables, and SQLite's
// catalog is what the engine keeps its files in.
const std::array<Catalog::Dialect, 2> kDialects = {{
    {"SELECT t.table_name, CASE WHEN t.table_type = 'VIEW' THEN 'view' ELSE 'table' END "
     "FROM SYS.SYSTABLE t JOIN SYS.SYSUSERPERMS u ON u.user_id = t.creator "
     "WHERE u.user_name NOT IN ('SYS', 'dbo') ORDER BY t.table_name",
     "SELECT t.table_name, c.column_name FROM SYS.SYSCOLUMN c "
     "JOIN SYS.SYSTABLE t ON t.table_id = c.table_id "
     "JOIN SYS.SYSUSERPERMS u ON u.user_id = t.creator "
     "WHERE u.user_name NOT IN ('SYS', 'dbo') ORDER BY t.table_name, c.column_id",
     SqlAnywhereKey},
    // The engine keeps its users, procedures and options in tables named
    // dblib_...; SQLite's own begin with sqlite_.
    {"SELECT name, type FROM sqlite_master WHERE type IN ('table', 'view') "
     "AND lower(substr(name, 1, 7)) <> 'sqlite_' AND lower(substr(name, 1, 6)) <> 'dblib_' "
     "ORDER BY name",
     "SELECT m.name, p.name FROM sqlite_master m JOIN pragma_table_info(m.name) p "
     "WHERE m.type IN ('table', 'view') "
     "AND lower(substr(m.name, 1, 7)) <> 'sqlite_' AND lower(substr(m.name, 1, 6)) <> 'dblib_' "
     "ORDER BY m.name, p.cid",
     SqliteKey},
}};

std::string WithSize(const char* type, std::int32_t size) {
    return std::string(type) + "(" + std::to_string(size) + ")";
}

} // namespace

std::string FieldTypeText(const qel::TVarnelFieldDef& def) {
    switch (def.FieldType) {
    case qel::ntString:
        return WithSize("string", def.Length);
    case qel::ntInteger:
        return "integer";
    case qel::ntInt64:
        return "int64";
    case qel::ntFloat:
        // A decimal column is read as a double; its digits stay the column's.
        if (def.Precision > 0) {
            return "float(" + std::to_string(def.Precision) + "," + std::to_string(def.Decimals) +
                   ")";
        }
        return "float";
    case qel::ntCurrency:
        return "currency";
    case qel::ntDate:
        return "date";
    case qel::ntTime:
        return "time";
    case qel::ntDateTime:
        return "datetime";
    case qel::ntBoolean:
        return "boolean";
    case qel::ntBinary:
        return WithSize("binary", def.Length);
    case qel::ntMemo:
        return "memo";
    case qel::ntBlob:
        return "blob";
    default:
        break;
    }
    return "unknown";
}

std::optional<Catalog::Rows> Catalog::Query(const std::string& text, std::string& error) {
    qel::TAsaSQL sql;
    sql.SetSession(&session_);
    try {
        bool hasRow = sql.OpenRead(text, {});
        if (!hasRow && (!sql.Opened() || session_.LastErrorCode() < 0)) {
            error = session_.LastError();
            return std::nullopt;
        }
        Rows rows;
        const std::int32_t columns = sql.GetFieldCount();
        for (; hasRow; hasRow = sql.Next()) {
            std::vector<std::string>& row = rows.emplace_back();
            for (std::int32_t c = 0; c < columns; ++c) {
                const Variant key = Variant::FromInteger(c);
                row.push_back(sql.IsFieldNull(key)
                                  ? std::string()
                                  : sql.FieldValues(key).toString().value_or(std::string()));
            }
        }
        if (session_.LastErrorCode() < 0) {
            error = session_.LastError();
            return std::nullopt;
        }
        return rows;
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

const Catalog::Dialect& Catalog::FindDialect(Rows* tables) {
    if (dialect_ != nullptr) {
        if (tables != nullptr) {
            std::string error;
            std::optional<Rows> rows = Query(dialect_->tables, error);
            if (!rows) {
                throw CatalogError(error);
            }
            *tables = std::move(*rows);
        }
        return *dialect_;
    }
    std::string firstError;
    for (const Dialect& dialect : kDialects) {
        std::string error;
        std::optional<Rows> rows = Query(dialect.tables, error);
        if (rows) {
            dialect_ = &dialect;
            if (tables != nullptr) {
                *tables = std::move(*rows);
            }
            return dialect;
        }
        if (firstError.empty()) {
            firstError = error;
        }
    }
    throw CatalogError(firstError.empty() ? "the database has no catalog qelsql knows"
                                          : firstError);
}

std::vector<CatalogTable> Catalog::Tables() {
    Rows rows;
    FindDialect(&rows);
    std::vector<CatalogTable> tables;
    for (const std::vector<std::string>& row : rows) {
        tables.push_back({row.at(0), row.at(1) == "view"});
    }
    return tables;
}

std::vector<CatalogColumn> Catalog::Columns(const std::string& table) {
    const std::optional<QualifiedName> name = ParseQualifiedName(table);
    if (!name) {
        throw CatalogError("not a table name: " + table);
    }
    std::vector<CatalogColumn> columns;
    {
        qel::TAsaSQL sql;
        sql.SetSession(&session_);
        try {
            if (!sql.Describe("SELECT * FROM " + table)) {
                throw CatalogError(session_.LastError());
            }
        } catch (const CatalogError&) {
            throw;
        } catch (const std::exception& e) {
            throw CatalogError(e.what());
        }
        for (std::int32_t i = 0; i < sql.FieldDefs().Count(); ++i) {
            const qel::TVarnelFieldDef& def = *sql.FieldDefs().Items(i);
            columns.push_back({def.Name, FieldTypeText(def), def.Nulls, std::nullopt});
        }
    }
    // Without a catalog, or where it does not answer, the key stays unknown.
    try {
        const Dialect& dialect = FindDialect(nullptr);
        std::string error;
        const std::optional<Rows> key = Query(
            dialect.keyColumns(SqlStringLiteral(name->name), SqlStringLiteral(name->owner)), error);
        if (key) {
            for (CatalogColumn& column : columns) {
                column.key = false;
                for (const std::vector<std::string>& row : *key) {
                    if (row.at(0) == column.name) {
                        column.key = true;
                    }
                }
            }
        }
    } catch (const CatalogError&) {
    }
    return columns;
}

SchemaNames Catalog::Names() {
    Rows tables;
    const Dialect& dialect = FindDialect(&tables);
    SchemaNames names;
    std::unordered_map<std::string, std::size_t> positions;
    for (const std::vector<std::string>& row : tables) {
        positions.emplace(row.at(0), names.tables.size());
        names.tables.push_back({row.at(0), {}});
    }
    std::string error;
    const std::optional<Rows> columns = Query(dialect.columns, error);
    if (!columns) {
        throw CatalogError(error);
    }
    for (const std::vector<std::string>& row : *columns) {
        if (const auto position = positions.find(row.at(0)); position != positions.end()) {
            names.tables[position->second].columns.push_back(row.at(1));
        }
    }
    return names;
}

} // namespace qelsql
