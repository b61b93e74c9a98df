#include "qelsql/Completion.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qelsql {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

const SchemaNames kNames = {{
    {"customer", {"id", "name", "city"}},
    {"Orders", {"id", "customer", "amount", "note"}},
    {"Odd Name", {"a b", "plain"}},
    {"cupboard", {"shelf"}},
}};

TEST(CompletionTest, OffersWhatFitsWhereTheWordStands) {
    const struct {
        std::string text;
        std::size_t wordStart;
        std::vector<std::string> candidates;
    } cases[] = {
        // Only tables after FROM, JOIN, INTO, UPDATE, TABLE, also in a list.
        {"SELECT * FROM cu", 14, {"cupboard", "customer"}},
        {"select * from customer c join or", 30, {"Orders"}},
        {"INSERT INTO Or", 12, {"Orders"}},
        {"update cus", 7, {"customer"}},
        {"SELECT * FROM customer c, cu", 26, {"cupboard", "customer"}},
        {"SELECT * FROM customer AS c, ", 29, {"cupboard", "customer", "\"Odd Name\"", "Orders"}},
        {"DROP TABLE o", 11, {"\"Odd Name\"", "Orders"}},
        {"SELECT * FROM dba.cust", 18, {"customer"}},
        // The columns of a table or of an alias the statement gives it.
        {"SELECT customer.", 16, {"city", "id", "name"}},
        {"SELECT * FROM orders o WHERE o.a", 31, {"amount"}},
        {"SELECT * FROM Orders AS x\nWHERE x.", 34, {"amount", "customer", "id", "note"}},
        {"SELECT nosuch.", 14, {}},
        // Elsewhere keywords in the typed case, tables, and the columns of
        // the tables named (all tables' when none is).
        {"SEL", 0, {"SELECT"}},
        {"sel", 0, {"select"}},
        {"Sel", 0, {"select"}},
        {"SELECT ci", 7, {"city"}},
        {"SELECT * FROM Orders WHERE C",
         27,
         {"CALL", "CASCADE", "CASE", "CAST", "CHAR", "CHECK", "CLIENT", "COALESCE", "COLUMN",
          "COMMIT", "CONNECT", "CONNECTION", "CONSTRAINT", "COUNT", "CREATE", "CROSS", "cupboard",
          "CURRENT", "customer"}},
        {"SELECT * FROM cupboard WHERE S",
         29,
         {"SAVEPOINT", "SELECT", "SET", "shelf", "SMALLINT", "START", "SUM"}},
        {"SELECT pl", 7, {"plain"}},
        // Quoted names, begun with their quote.
        {"SELECT * FROM \"Od", 14, {"\"Odd Name\""}},
        {"SELECT \"a", 7, {"\"a b\"", "\"amount\""}},
        // Nothing inside strings and comments, nor for a word already ended.
        {"SELECT 'cu", 10, {}},
        {"SELECT 1 -- cu", 14, {}},
        {"SELECT 1 /* cu", 14, {}},
        {"SELECT nosuchword", 7, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Completion completion = CompleteStatement(c.text, kNames);
        EXPECT_THAT(completion.candidates, ElementsAreArray(c.candidates));
        if (!c.candidates.empty()) {
            EXPECT_EQ(completion.wordStart, c.wordStart);
        }
    }
    // Comments and strings earlier in the statement do not end it.
    const Completion afterComment =
        CompleteStatement("SELECT 'it''s' /* x */ -- y\nFROM cupb", kNames);
    EXPECT_THAT(afterComment.candidates, ElementsAre("cupboard"));
    // An empty word after a keyword offers every keyword.
    EXPECT_THAT(CompleteStatement("SELECT ", kNames).candidates, Contains("WHERE"));
    EXPECT_THAT(CompleteStatement("SELECT * FROM ", kNames).candidates, Not(Contains("WHERE")));
}

TEST(CompletionTest, CompletesTheCommandsOfThePrompt) {
    const struct {
        std::string line;
        std::size_t wordStart;
        std::vector<std::string> candidates;
    } cases[] = {
        {"\\", 0, {"\\?", "\\d", "\\i", "\\o", "\\q", "\\timing"}},
        {"  \\t", 2, {"\\timing"}},
        {"\\d cu", 3, {"cupboard", "customer"}},
        {"\\d   O", 5, {"\"Odd Name\"", "Orders"}},
        {"\\d a b", 0, {}},
        {"\\timing o", 8, {"off", "on"}},
        {"\\q x", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Completion completion = CompleteMetaCommand(c.line, kNames);
        EXPECT_THAT(completion.candidates, ElementsAreArray(c.candidates));
        if (!c.candidates.empty()) {
            EXPECT_EQ(completion.wordStart, c.wordStart);
        }
    }
}

TEST(CompletionTest, CompletesFileNamesForRunningAndOutput) {
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() /
        ("qelsql-completion-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory / "reports");
    for (const char* file : {"setup.sql", "seed.sql", ".hidden.sql"}) {
        std::ofstream(directory / file) << "SELECT 1;\n";
    }
    const std::string base = directory.generic_string() + "/";

    const Completion prefix = CompleteMetaCommand("\\i " + base + "se", kNames);
    EXPECT_EQ(prefix.wordStart, 3u);
    EXPECT_THAT(prefix.candidates, ElementsAre(base + "seed.sql", base + "setup.sql"));
    EXPECT_THAT(CompleteMetaCommand("\\o " + base + "r", kNames).candidates,
                ElementsAre(base + "reports/"));
    EXPECT_THAT(CompleteMetaCommand("\\i " + base, kNames).candidates,
                ElementsAre(base + "reports/", base + "seed.sql", base + "setup.sql"));
    EXPECT_THAT(CompleteMetaCommand("\\i " + base + ".h", kNames).candidates,
                ElementsAre(base + ".hidden.sql"));
    EXPECT_THAT(CompleteMetaCommand("\\i " + base + "nosuch/", kNames).candidates, IsEmpty());
    EXPECT_THAT(CompleteMetaCommand("\\i '" + base, kNames).candidates, IsEmpty());
    std::filesystem::remove_all(directory);
}

TEST(CompletionTest, PlansWhatOneTabDoes) {
    const struct {
        std::string word;
        std::vector<std::string> candidates;
        std::string replacement;
        bool list;
    } cases[] = {
        {"cu", {"customer"}, "customer ", false},
        {"se", {"dir/"}, "dir/", false},
        {"c", {"customer", "customers"}, "customer", false},
        {"sel", {"SELECT"}, "SELECT ", false},
        {"cu", {"cupboard", "customer"}, "cu", true},
        {"s", {"SELECT", "Set"}, "SE", false},
        {"x", {}, "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const CompletionEdit edit = PlanCompletion(c.word, c.candidates);
        EXPECT_EQ(edit.replacement, c.replacement);
        EXPECT_EQ(edit.list, c.list);
    }
}

} // namespace
} // namespace qelsql
