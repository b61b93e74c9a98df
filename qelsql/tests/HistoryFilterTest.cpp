#include "qelsql/HistoryFilter.h"

#include <gtest/gtest.h>
#include <string>

namespace qelsql {
namespace {

TEST(HistoryFilterTest, LeavesOutWhatMayCarryAPassword) {
    const struct {
        std::string entry;
        bool secret;
    } cases[] = {
        // Statements that set or grant passwords, in any case and layout.
        {"GRANT CONNECT TO bob IDENTIFIED BY 'x1'", true},
        {"grant connect to bob\n  identified by \"x1\";", true},
        {"CREATE USER carol IDENTIFIED BY x1", true},
        {"ALTER USER carol IDENTIFIED BY x2", true},
        {"CONNECT TO demo USER dba IDENTIFIED BY sql", true},
        {"CREATE DATABASE 'new.db' DBA USER 'dba' DBA PASSWORD 'sql'", true},
        {"SET OPTION PUBLIC.min_password_length = 8", true},
        {"CALL sp_password('old', 'new')", true},
        {"SELECT passwd FROM users", true},
        // Connection strings and the engine's switches inside statements.
        {"CALL xp_connect('uid=dba;pwd=sql')", true},
        {"CALL xp_connect('uid=dba; PWD = sql')", true},
        {"START DATABASE 'x.db' WITH dbkey=k1", true},
        {"CALL start_engine('eng=demo -su util-secret')", true},
        // Encryption keys.
        {"CREATE DATABASE 'x.db' ENCRYPTED KEY 'k1'", true},
        {"START DATABASE 'x.db' KEY \"k1\"", true},
        {"SELECT ENCRYPT(note, 'k1') FROM t", true},
        {"SELECT decrypt(note, 'k1') FROM t", true},
        // The prompt's command to connect, were there one.
        {"\\connect uid=dba", true},
        {"  \\c demo", true},
        {"\\c", true},
        // Everything else stays.
        {"SELECT * FROM customer", false},
        {"CREATE TABLE t (id INTEGER PRIMARY KEY, p INTEGER REFERENCES s, FOREIGN KEY (p) "
         "REFERENCES s)",
         false},
        {"SELECT name, city\nFROM customer\nWHERE id = 1;", false},
        {"UPDATE t SET su = 1, keyword = 'identity'", false},
        {"SELECT a - sum(b) FROM t", false},
        {"\\d customer", false},
        {"\\copy", false},
        {"\\i setup.sql", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(MayHoldSecret(c.entry), c.secret);
    }
}

} // namespace
} // namespace qelsql
