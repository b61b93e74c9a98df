// Tab completion at the prompt: SQL keywords and the connected database's
// table and column names for statements, the command names, table names and
// file names for the prompt's commands. Pure functions of the text before the
// cursor, so that the line editor only applies what they return.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qelsql {

struct TableNames {
    std::string name;
    std::vector<std::string> columns;
};

// What completion knows of the database: its tables and views with their
// columns, as the database named them.
struct SchemaNames {
    std::vector<TableNames> tables;
};

struct Completion {
    // Where in the text the word being completed begins.
    std::size_t wordStart = 0;
    // Whole words that may stand in its place, without repeats, sorted.
    std::vector<std::string> candidates;
};

// Completes the word that ends text, which is the statement so far: its
// earlier lines and the current line up to the cursor. After FROM, JOIN,
// INTO, UPDATE and TABLE only tables; after "name." the columns of the table
// or alias name; elsewhere keywords (in the case the word is typed in), the
// tables, and the columns of the tables the statement names (of all tables
// when it names none). Nothing inside a string or a comment.
Completion CompleteStatement(std::string_view text, const SchemaNames& names);

// Completes the word that ends line, a line of the prompt's commands: the
// command's name, the table of \d, the file of \i and \o, on or off for
// \timing.
Completion CompleteMetaCommand(std::string_view line, const SchemaNames& names);

struct CompletionEdit {
    // What replaces the word: the only candidate and a blank (none after a
    // directory), else the longest beginning all candidates share.
    std::string replacement;
    // Whether to show the candidates: several, and nothing could be added.
    bool list = false;
};

// What one Tab does to word, given its candidates (none: nothing).
CompletionEdit PlanCompletion(std::string_view word, const std::vector<std::string>& candidates);

} // namespace qelsql
