// The changes of a connection's open transaction, for its transaction log: the
// rows it touched (seen by SQLite's pre-update hook) and its data definition
// statements. When the transaction commits they are written out as SQL that
// redoes them: each touched row as it is at the commit (inserted, or updated
// when it exists), or its deletion. Rows changed by triggers are left to the triggers; temporary
// tables, attached databases and WITHOUT ROWID tables are not logged.
#pragma once

#include <cstdint>
#include <sqlite3.h>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dblib {

class ChangeRecorder {
public:
    void Install(sqlite3* database);
    void Uninstall(sqlite3* database);

    void RecordStatement(std::string text);
    bool Empty() const { return entries_.empty(); }
    void Clear();

    // Appends the transaction as SQL to text, read from the database before it
    // commits (a long value is written in place, not copied through parts).
    void Render(sqlite3* database, std::string& text) const;

private:
    static void OnChange(void* self, sqlite3* database, int operation, const char* schema,
                         const char* table, sqlite3_int64 oldRowid, sqlite3_int64 newRowid);
    void Touch(const char* table, sqlite3_int64 rowid);

    struct Entry {
        int table = -1; // a row of tables_[table]; -1: the statement text
        sqlite3_int64 rowid = 0;
        std::string text;
    };
    struct KeyHash {
        std::size_t operator()(const std::pair<int, sqlite3_int64>& key) const {
            return std::hash<sqlite3_int64>()(key.second) * 31u +
                   static_cast<std::size_t>(key.first);
        }
    };
    std::vector<std::string> tables_;
    std::unordered_map<std::string, int> tableIndex_;
    std::vector<Entry> entries_;
    std::unordered_set<std::pair<int, sqlite3_int64>, KeyHash> touched_;
};

} // namespace dblib
