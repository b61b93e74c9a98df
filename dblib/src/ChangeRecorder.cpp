#include "ChangeRecorder.h"

#include "Concat.h"
#include "Sqlite.h"
#include "sql/Lexer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

namespace dblib {

namespace {

// How a table's rows are written: its columns and whether rowid needs naming.
struct TableShape {
    bool logged = false;
    std::vector<std::string> columns; // generated columns left out
    bool rowidAlias = false;          // an INTEGER PRIMARY KEY is among the columns
    std::string columnList;           // as the INSERT names them
    std::string updateList;           // and sets them when the row exists
    std::string creation;             // for the engine's own tables, made when first needed
    SqliteStatement select;
};

TableShape ShapeOf(sqlite3* db, const std::string& table) {
    TableShape shape;
    auto list = PrepareSqlite(
        db, "SELECT type = 'table' AND wr = 0 FROM pragma_table_list WHERE schema = 'main' "
            "AND name = ?1");
    sqlite3_bind_text(list.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(list.get()) != SQLITE_ROW || sqlite3_column_int(list.get(), 0) == 0) {
        return shape;
    }
    auto info =
        PrepareSqlite(db, "SELECT name, type, pk, hidden FROM pragma_table_xinfo(?1, 'main')");
    sqlite3_bind_text(info.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
    int keyColumns = 0;
    bool integerKey = false;
    while (sqlite3_step(info.get()) == SQLITE_ROW) {
        const int hidden = sqlite3_column_int(info.get(), 3);
        if (hidden != 0) {
            continue; // generated, or hidden in a virtual table
        }
        shape.columns.emplace_back(
            reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0)));
        if (sqlite3_column_int(info.get(), 2) > 0) {
            ++keyColumns;
            integerKey = sql::EqualsIgnoringCase(
                reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1)), "integer");
        }
    }
    shape.rowidAlias = keyColumns == 1 && integerKey;
    std::string& columns = shape.columnList;
    columns = shape.rowidAlias ? std::string() : std::string("rowid");
    for (const auto& column : shape.columns) {
        if (!columns.empty()) {
            columns += ", ";
        }
        columns += sql::QuoteName(column);
    }
    for (const auto& column : shape.columns) {
        if (!shape.updateList.empty()) {
            shape.updateList += ", ";
        }
        shape.updateList += Concat(sql::QuoteName(column), " = excluded.", sql::QuoteName(column));
    }
    shape.select = PrepareSqlite(
        db, Concat("SELECT ", columns, " FROM main.", sql::QuoteName(table), " WHERE rowid = ?1"));
    // The engine makes its catalog tables on first use, not by a statement of
    // the log: their definition goes before their first row.
    if (table.rfind("dblib_", 0) == 0) {
        auto schema = PrepareSqlite(
            db, "SELECT sql FROM main.sqlite_master WHERE type = 'table' AND name = ?1");
        sqlite3_bind_text(schema.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(schema.get()) == SQLITE_ROW) {
            std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(schema.get(), 0));
            if (sql.rfind("CREATE TABLE ", 0) == 0) {
                sql.insert(13, "IF NOT EXISTS ");
            }
            shape.creation = sql + ";\n";
        }
    }
    shape.logged = true;
    return shape;
}

// Room for `more` bytes at the end of text, growing it geometrically so that
// a transaction of many long values does not reallocate for each.
void Reserve(std::string& text, std::size_t more) {
    const std::size_t needed = text.size() + more;
    if (needed > text.capacity()) {
        text.reserve(std::max(needed, 2 * text.capacity()));
    }
}

// Two hex digits for each byte value, so that a byte costs one lookup.
struct HexPairs {
    char pairs[256][2];
    constexpr HexPairs() : pairs() {
        constexpr char digits[] = "0123456789ABCDEF";
        for (int byte = 0; byte < 256; ++byte) {
            pairs[byte][0] = digits[byte >> 4];
            pairs[byte][1] = digits[byte & 0xF];
        }
    }
};
constexpr HexPairs kHexPairs;

// Appends a blob as X'...': a long value is logged at every commit that touches
// its row, so its digits go straight into the log text, a block at a time.
void AppendBlobLiteral(std::string& text, const unsigned char* bytes, std::size_t size) {
    Reserve(text, 2 * size + 3);
    text += "X'";
    char block[8192];
    std::size_t i = 0;
    while (i < size) {
        const std::size_t count = std::min(size - i, sizeof block / 2);
        char* digit = block;
        for (const unsigned char* byte = bytes + i; byte != bytes + i + count; ++byte) {
            std::memcpy(digit, kHexPairs.pairs[*byte], 2);
            digit += 2;
        }
        text.append(block, 2 * count);
        i += count;
    }
    text += '\'';
}

void AppendLiteral(std::string& text, sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        text += "NULL";
        return;
    case SQLITE_INTEGER:
        text += std::to_string(sqlite3_column_int64(statement, column));
        return;
    case SQLITE_FLOAT: {
        const double value = sqlite3_column_double(statement, column);
        if (std::isnan(value)) {
            text += "NULL";
            return;
        }
        if (std::isinf(value)) {
            text += value > 0 ? "9e999" : "-9e999";
            return;
        }
        char digits[32];
        std::snprintf(digits, sizeof digits, "%.17g", value);
        const std::string_view literal = digits;
        text += literal;
        if (literal.find_first_of(".eE") == std::string_view::npos) {
            text += ".0"; // stays a REAL when read back
        }
        return;
    }
    case SQLITE_BLOB: {
        const auto* bytes =
            static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
        AppendBlobLiteral(text, bytes,
                          static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        return;
    }
    default: {
        const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        text += sql::QuoteString(std::string_view(
            chars, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
        return;
    }
    }
}

} // namespace

void ChangeRecorder::Install(sqlite3* database) {
    sqlite3_preupdate_hook(database, &ChangeRecorder::OnChange, this);
}

void ChangeRecorder::Uninstall(sqlite3* database) {
    sqlite3_preupdate_hook(database, nullptr, nullptr);
}

void ChangeRecorder::OnChange(void* self, sqlite3* database, int operation, const char* schema,
                              const char* table, sqlite3_int64 oldRowid, sqlite3_int64 newRowid) {
    // Changes that triggers make are made again by the triggers on replay.
    if (std::string_view(schema) != "main" || sqlite3_preupdate_depth(database) > 0 ||
        std::string_view(table).substr(0, 7) == "sqlite_") {
        return;
    }
    auto& recorder = *static_cast<ChangeRecorder*>(self);
    try {
        if (operation != SQLITE_INSERT) {
            recorder.Touch(table, oldRowid);
        }
        if (operation != SQLITE_DELETE) {
            recorder.Touch(table, newRowid);
        }
    } catch (...) {
        // Out of memory inside SQLite's hook: the commit's text comes out short
        // of this row rather than failing the statement.
    }
}

void ChangeRecorder::Touch(const char* table, sqlite3_int64 rowid) {
    auto found = tableIndex_.find(table);
    if (found == tableIndex_.end()) {
        found = tableIndex_.emplace(table, static_cast<int>(tables_.size())).first;
        tables_.emplace_back(table);
    }
    if (touched_.emplace(found->second, rowid).second) {
        entries_.push_back({found->second, rowid, {}});
    }
}

void ChangeRecorder::RecordStatement(std::string text) {
    entries_.push_back({-1, 0, std::move(text)});
}

void ChangeRecorder::Clear() {
    entries_.clear();
    touched_.clear();
    tables_.clear();
    tableIndex_.clear();
}

void ChangeRecorder::Render(sqlite3* database, std::string& text) const {
    std::map<int, TableShape> shapes;
    for (const auto& entry : entries_) {
        if (entry.table < 0) {
            text += entry.text;
            text += ";\n";
            continue;
        }
        const std::string& table = tables_[static_cast<std::size_t>(entry.table)];
        auto shape = shapes.find(entry.table);
        if (shape == shapes.end()) {
            shape = shapes.emplace(entry.table, ShapeOf(database, table)).first;
        }
        if (!shape->second.logged) {
            continue;
        }
        if (!shape->second.creation.empty()) {
            text += shape->second.creation;
            shape->second.creation.clear();
        }
        sqlite3_stmt* select = shape->second.select.get();
        sqlite3_bind_int64(select, 1, entry.rowid);
        if (sqlite3_step(select) == SQLITE_ROW) {
            // An existing row is updated, not replaced: replacing would delete
            // it first, with the foreign-key actions of a deletion.
            text += Concat("INSERT INTO ", sql::QuoteName(table), " (", shape->second.columnList,
                           ") VALUES (");
            for (int c = 0; c < sqlite3_column_count(select); ++c) {
                if (c > 0) {
                    text += ", ";
                }
                AppendLiteral(text, select, c);
            }
            text += ") ON CONFLICT (rowid) DO UPDATE SET ";
            text += shape->second.updateList;
            text += ";\n";
        } else {
            text += Concat("DELETE FROM ", sql::QuoteName(table),
                           " WHERE rowid = ", std::to_string(entry.rowid), ";\n");
        }
        sqlite3_reset(select);
    }
}

} // namespace dblib
