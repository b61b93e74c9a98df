#include "core/QelUtil.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace qel {
namespace {

struct Tok {
    SQLTokenKind kind;
    std::string text;
    bool operator==(const Tok&) const = default;
};

const char* KindName(SQLTokenKind kind) {
    static const char* const names[] = {
        "skNone",      "skTableName", "skFieldName", "skAscending", "skDescending", "skSelect",
        "skFrom",      "skWhere",     "skGroupBy",   "skHaving",    "skUnion",      "skPlan",
        "skOrderBy",   "skForUpdate", "skEnd",       "skPredicate", "skValue",      "skIsNull",
        "skIsNotNull", "skLike",      "skAnd",       "skOr",        "skNumber",     "skAllFields",
        "skComment",   "skDistinct",  "skAssign"};
    return kind >= skNone && kind <= skAssign ? names[kind] : "?";
}

void PrintTo(const Tok& t, std::ostream* os) {
    *os << KindName(t.kind) << " \"" << t.text << '"';
}

// Reads a whole text the way a caller walks a statement: each clause keyword
// becomes the section of the tokens after it.
std::vector<Tok> Tokenize(const std::string& sql) {
    std::vector<Tok> tokens;
    const char* p = sql.c_str();
    SQLTokenKind section = skNone;
    std::string text = "stale";
    for (;;) {
        const char* const before = p;
        const SQLTokenKind kind = ReadSQLToken(p, text, section);
        if (kind == skEnd) {
            EXPECT_EQ(text, "");
            EXPECT_EQ(*p, '\0');
            return tokens;
        }
        tokens.push_back({kind, text});
        if (p <= before) {
            ADD_FAILURE() << "the read did not advance after " << tokens.size() << " tokens";
            return tokens;
        }
        if (IsClauseKeyword(kind)) {
            section = kind;
        }
    }
}

struct TokenCase {
    std::string sql;
    std::vector<Tok> expected;
};

TEST(ReadSQLTokenTest, TokenKindsAndTexts) {
    const TokenCase cases[] = {
        {"SELECT * FROM customer WHERE id = 1",
         {{skSelect, "SELECT"},
          {skAllFields, "*"},
          {skFrom, "FROM"},
          {skTableName, "customer"},
          {skWhere, "WHERE"},
          {skFieldName, "id"},
          {skPredicate, "="},
          {skNumber, "1"}}},
        {"", {}},
        {" ,\r\n, ", {}},
        // Only blank, comma, CR and LF separate; a tab is part of the word.
        {"SELECT\ta,b", {{skFieldName, "SELECT\ta"}, {skFieldName, "b"}}},
        // A doubled quote ends the name: the two halves are separate values.
        {"SELECT 'it''s', \"a\"\"b\", `x`",
         {{skSelect, "SELECT"},
          {skValue, "it"},
          {skValue, "s"},
          {skValue, "a"},
          {skValue, "b"},
          {skValue, "x"}}},
        {"SELECT \"My Table\" FROM t",
         {{skSelect, "SELECT"}, {skValue, "My Table"}, {skFrom, "FROM"}, {skTableName, "t"}}},
        // An unclosed quote is an ordinary character of the word.
        {"SELECT 'abc FROM t",
         {{skSelect, "SELECT"}, {skFieldName, "'abc"}, {skFrom, "FROM"}, {skTableName, "t"}}},
        // A quote inside a word: the text does not open with the quote, so no name.
        {"SELECT x'y' z", {{skSelect, "SELECT"}, {skValue, ""}, {skFieldName, "z"}}},
        {"SELECT a /* one */ b // two\nFROM t -- three",
         {{skSelect, "SELECT"},
          {skFieldName, "a"},
          {skComment, "/* one "},
          {skFieldName, "b"},
          {skComment, "// two"},
          {skFrom, "FROM"},
          {skTableName, "t"},
          {skTableName, "--"},
          {skTableName, "three"}}},
        {"SELECT a /* open", {{skSelect, "SELECT"}, {skFieldName, "a"}, {skComment, "/* open"}}},
        {"/**/x", {{skComment, "/*"}, {skFieldName, "x"}}},
        // The opening "*" cannot close the comment.
        {"/*/ x", {{skComment, "/*/ x"}}},
        {"SELECT a/b, //", {{skSelect, "SELECT"}, {skFieldName, "a/b"}, {skComment, "//"}}},
        {"SELECT t.a, \"T\".\"b\", x1.y FROM dba.t",
         {{skSelect, "SELECT"},
          {skTableName, "t"},
          {skFieldName, "a"},
          {skTableName, "T"},
          {skFieldName, "b"},
          {skTableName, "x1"},
          {skFieldName, "y"},
          {skFrom, "FROM"},
          {skTableName, "dba"},
          {skFieldName, "t"}}},
        // A word after a lone "." is a field name even when it is a keyword.
        {"SELECT . FROM t", {{skSelect, "SELECT"}, {skFieldName, "FROM"}, {skFieldName, "t"}}},
        {"WHERE a<=b AND c <> 'x' OR d=1 LIKE >",
         {{skWhere, "WHERE"},
          {skFieldName, "a<=b"},
          {skAnd, "AND"},
          {skFieldName, "c"},
          {skPredicate, "<>"},
          {skValue, "x"},
          {skOr, "OR"},
          {skFieldName, "d=1"},
          {skLike, "LIKE"},
          {skPredicate, ">"}}},
        {"10.25 1. 7a x9 .5",
         {{skNumber, "10.25"},
          {skNumber, "1."},
          {skNumber, "7"},
          {skFieldName, "a"},
          {skFieldName, "x9"},
          {skNumber, "5"}}},
        {"x := 10, y:=3 := :name :",
         {{skFieldName, "x"},
          {skAssign, ":="},
          {skNumber, "10"},
          {skAssign, "y:="},
          {skNumber, "3"},
          {skAssign, ":="},
          {skFieldName, ":name"},
          {skFieldName, ":"}}},
        {"WHERE a IS  NULL AND b is not null AND c IS x AND d IS NOT 5 AND e IS",
         {{skWhere, "WHERE"},
          {skFieldName, "a"},
          {skIsNull, "IS NULL"},
          {skAnd, "AND"},
          {skFieldName, "b"},
          {skIsNotNull, "is not null"},
          {skAnd, "AND"},
          {skFieldName, "c"},
          {skValue, "IS"},
          {skFieldName, "x"},
          {skAnd, "AND"},
          {skFieldName, "d"},
          {skValue, "IS"},
          {skFieldName, "NOT"},
          {skNumber, "5"},
          {skAnd, "AND"},
          {skFieldName, "e"},
          {skValue, "IS"}}},
        // The second word is read as a token, so a quoted NULL matches too.
        {"a IS \"null\" IS NULL",
         {{skFieldName, "a"}, {skIsNull, "IS null"}, {skIsNull, "IS NULL"}}},
        {"NULL null", {{skValue, "NULL"}, {skValue, "null"}}},
        {"SELECT a FROM t GROUP BY a HAVING x UNION SELECT b FROM u ORDER  by 1 DESC FOR UPDATE",
         {{skSelect, "SELECT"},
          {skFieldName, "a"},
          {skFrom, "FROM"},
          {skTableName, "t"},
          {skGroupBy, "GROUP BY"},
          {skFieldName, "a"},
          {skHaving, "HAVING"},
          {skFieldName, "x"},
          {skUnion, "UNION"},
          {skSelect, "SELECT"},
          {skFieldName, "b"},
          {skFrom, "FROM"},
          {skTableName, "u"},
          {skOrderBy, "ORDER by"},
          {skNumber, "1"},
          {skDescending, "DESC"},
          {skForUpdate, "FOR UPDATE"}}},
        // Without the second word they are plain names of the section.
        {"SELECT GROUP FROM t GROUP x ORDER FOR",
         {{skSelect, "SELECT"},
          {skFieldName, "GROUP"},
          {skFrom, "FROM"},
          {skTableName, "t"},
          {skTableName, "GROUP"},
          {skTableName, "x"},
          {skTableName, "ORDER"},
          {skTableName, "FOR"}}},
        {"ORDER BY a asc, b Ascending, c DESCENDING PLAN x",
         {{skOrderBy, "ORDER BY"},
          {skFieldName, "a"},
          {skAscending, "asc"},
          {skFieldName, "b"},
          {skAscending, "Ascending"},
          {skFieldName, "c"},
          {skDescending, "DESCENDING"},
          {skPlan, "PLAN"},
          {skFieldName, "x"}}},
        // "*" and DISTINCT are special only in the SELECT section.
        {"* DISTINCT SELECT DISTINCT * FROM t WHERE DISTINCT * 2",
         {{skFieldName, "*"},
          {skFieldName, "DISTINCT"},
          {skSelect, "SELECT"},
          {skDistinct, "DISTINCT"},
          {skAllFields, "*"},
          {skFrom, "FROM"},
          {skTableName, "t"},
          {skWhere, "WHERE"},
          {skFieldName, "DISTINCT"},
          {skFieldName, "*"},
          {skNumber, "2"}}},
        {"select f\xE9"
         "e from \xC4rger",
         {{skSelect, "select"},
          {skFieldName, "f\xE9"
                        "e"},
          {skFrom, "from"},
          {skTableName, "\xC4rger"}}},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(Tokenize(c.sql), c.expected);
    }
}

TEST(ReadSQLTokenTest, StaysAtTheEndOfTheText) {
    const std::string sql = "x";
    const char* p = sql.c_str();
    std::string token;
    ASSERT_EQ(ReadSQLToken(p, token, skNone), skFieldName);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ReadSQLToken(p, token, skNone), skEnd);
        EXPECT_EQ(p, sql.c_str() + 1);
        EXPECT_EQ(token, "");
    }
}

TEST(ReadSQLTokenTest, FailedLookAheadLeavesThePositionAfterTheWord) {
    const std::string sql = "IS NOT x";
    const char* p = sql.c_str();
    std::string token;
    EXPECT_EQ(ReadSQLToken(p, token, skWhere), skValue);
    EXPECT_EQ(token, "IS");
    EXPECT_EQ(p, sql.c_str() + 2);
}

// Each IS looks ahead at the next word; a long run of them must not make the
// look-ahead re-read the rest of the run.
TEST(ReadSQLTokenTest, LongRunOfIsReadsInLinearTime) {
    std::string sql = "WHERE x";
    std::vector<Tok> expected = {{skWhere, "WHERE"}, {skFieldName, "x"}};
    for (int i = 0; i < 200; ++i) {
        sql += " IS";
        expected.push_back({skValue, "IS"});
    }
    sql += " IS NOT NULL";
    expected.push_back({skIsNotNull, "IS NOT NULL"});
    EXPECT_EQ(Tokenize(sql), expected);
}

TEST(ExtractTableNameTest, FindsTheTableOfTheFromClause) {
    const struct {
        std::string sql;
        std::string table;
    } cases[] = {
        {"SELECT * FROM customer WHERE id = 1", "customer"},
        {"select a from Customer", "Customer"},
        {"SELECT * FROM dba.customer", "customer"},
        {"SELECT * FROM \"dba\".\"customer\" WHERE x = 1", "customer"},
        {"SELECT * FROM \"My Table\"", "My Table"},
        {"SELECT * FROM 'My Table'", "My Table"},
        {"SELECT * FROM `My Table` ORDER BY 1", "My Table"},
        {"SELECT * FROM a, b", "a"},
        {"SELECT * FROM customer c", "customer"},
        {"DELETE FROM \xC4rger WHERE 1 = 1", "\xC4rger"},
        {"SELECT 1", ""},
        {"UPDATE t SET a = 1", ""},
        {"", ""},
        {"SELECT * FROM", ""},
        {"SELECT * FROM  , ", ""},
        {"SELECT 1 FROM WHERE x", ""},
        {"SELECT 1 FROM WHERE 'x' = 1", ""},
        {"SELECT * FROM FROM t", "t"},
        {"SELECT * FROM (SELECT a FROM t) d", "(SELECT"},
        {"SELECT /* FROM x */ a FROM t", "t"},
        {"SELECT a // FROM x\nFROM t", "t"},
        {"SELECT a -- FROM x\nFROM t", "x"},
        {"SELECT a /* FROM t", ""},
        {"SELECT * FROM // c\n t", "t"},
        {"SELECT * FROM /* c */ t", "t"},
        {"SELECT * FROM 1 = t", "t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(ExtractTableName(c.sql), c.table);
    }
}

} // namespace
} // namespace qel
