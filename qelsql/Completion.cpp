#include "qelsql/Completion.h"

#include "qelsql/SqlName.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <span>

namespace qelsql {

namespace {

// The words of SQL Anywhere's dialect, and of SQLite's that the engine takes,
// that a statement typed at the prompt is made of.
constexpr std::string_view kKeywords[] = {
    "ADD",        "AFTER",     "ALL",       "ALTER",       "AND",
    "ANY",        "AS",        "ASC",       "AT",          "AUTOINCREMENT",
    "AVG",        "BEFORE",    "BEGIN",     "BETWEEN",     "BIGINT",
    "BINARY",     "BIT",       "BY",        "CALL",        "CASCADE",
    "CASE",       "CAST",      "CHAR",      "CHECK",       "CLIENT",
    "COALESCE",   "COLUMN",    "COMMIT",    "CONNECT",     "CONNECTION",
    "CONSTRAINT", "COUNT",     "CREATE",    "CROSS",       "CURRENT",
    "DATABASE",   "DATE",      "DECIMAL",   "DECLARE",     "DEFAULT",
    "DELETE",     "DESC",      "DISTINCT",  "DOUBLE",      "DROP",
    "EACH",       "ELSE",      "ELSEIF",    "END",         "ESCAPE",
    "EXCEPT",     "EXEC",      "EXECUTE",   "EXISTS",      "FIRST",
    "FLOAT",      "FOR",       "FOREIGN",   "FROM",        "FULL",
    "GLOBAL",     "GRANT",     "GROUP",     "HAVING",      "IDENTITY",
    "IF",         "IN",        "INDEX",     "INNER",       "INOUT",
    "INSERT",     "INT",       "INTEGER",   "INTERSECT",   "INTO",
    "IS",         "JOIN",      "KEY",       "LEFT",        "LIKE",
    "LONG",       "LOOP",      "MAX",       "MESSAGE",     "MIN",
    "NOT",        "NULL",      "NUMERIC",   "OFF",         "ON",
    "OPTION",     "OR",        "ORDER",     "OUT",         "OUTER",
    "PRIMARY",    "PROCEDURE", "PUBLIC",    "REAL",        "REFERENCES",
    "RELEASE",    "RENAME",    "REPLACE",   "RESULT",      "RETURN",
    "REVOKE",     "RIGHT",     "ROLLBACK",  "ROW",         "SAVEPOINT",
    "SELECT",     "SET",       "SMALLINT",  "START",       "SUM",
    "TABLE",      "TEMPORARY", "THEN",      "TIME",        "TIMESTAMP",
    "TINYINT",    "TO",        "TOP",       "TRANSACTION", "TRIGGER",
    "UNION",      "UNIQUE",    "UNSIGNED",  "UPDATE",      "USER",
    "USING",      "VALUES",    "VARBINARY", "VARCHAR",     "VARIABLE",
    "VIEW",       "WHEN",      "WHERE",     "WHILE",       "WITH",
    "WORK",
};

// Keywords after which only a table's name fits.
constexpr std::string_view kBeforeTable[] = {"FROM", "JOIN", "INTO", "UPDATE", "TABLE"};

constexpr std::string_view kCommandNames[] = {"\\?", "\\d", "\\i", "\\o", "\\q", "\\timing"};

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && Upper(a) == Upper(b);
}

bool StartsIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool IsOneOf(std::string_view word, std::span<const std::string_view> words) {
    const std::string upper = Upper(word);
    return std::find(words.begin(), words.end(), upper) != words.end();
}

bool IsKeyword(std::string_view word) {
    return IsOneOf(word, kKeywords);
}

// A token of the statement: a word (a quoted name unquoted) or one
// character of punctuation.
struct Token {
    std::string text;
    bool word = false;
    bool quoted = false;
    std::size_t start = 0;
};

enum class Tail { Code, String, Comment, QuotedName };

struct Scan {
    std::vector<Token> tokens;
    Tail tail = Tail::Code;
    // Where the unfinished string, comment or quoted name begins.
    std::size_t tailStart = 0;
};

Scan ScanStatement(std::string_view text) {
    Scan scan;
    std::size_t p = 0;
    while (p < text.size()) {
        const char c = text[p];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++p;
        } else if (c == '-' && p + 1 < text.size() && text[p + 1] == '-') {
            const std::size_t end = text.find('\n', p);
            if (end == std::string_view::npos) {
                scan.tail = Tail::Comment;
                scan.tailStart = p;
                return scan;
            }
            p = end + 1;
        } else if (c == '/' && p + 1 < text.size() && text[p + 1] == '*') {
            const std::size_t end = text.find("*/", p + 2);
            if (end == std::string_view::npos) {
                scan.tail = Tail::Comment;
                scan.tailStart = p;
                return scan;
            }
            p = end + 2;
        } else if (c == '\'' || c == '"') {
            // A doubled quote stands for itself inside.
            std::string content;
            std::size_t q = p + 1;
            for (;;) {
                if (q >= text.size()) {
                    scan.tail = c == '\'' ? Tail::String : Tail::QuotedName;
                    scan.tailStart = p;
                    return scan;
                }
                if (text[q] == c) {
                    if (q + 1 < text.size() && text[q + 1] == c) {
                        content += c;
                        q += 2;
                        continue;
                    }
                    break;
                }
                content += text[q++];
            }
            if (c == '"') {
                scan.tokens.push_back({content, true, true, p});
            } else {
                scan.tokens.push_back({"'", false, false, p});
            }
            p = q + 1;
        } else if (IsNameCharacter(c)) {
            const std::size_t start = p;
            while (p < text.size() && IsNameCharacter(text[p])) {
                ++p;
            }
            scan.tokens.push_back({std::string(text.substr(start, p - start)), true, false, start});
        } else {
            scan.tokens.push_back({std::string(1, c), false, false, p});
            ++p;
        }
    }
    return scan;
}

const TableNames* FindTable(const SchemaNames& names, std::string_view name) {
    for (const TableNames& table : names.tables) {
        if (EqualsIgnoringCase(table.name, name)) {
            return &table;
        }
    }
    return nullptr;
}

// The table a qualifier stands for: a table's name, or an alias the
// statement gives one ("FROM customer c", "JOIN orders AS o").
const TableNames* ResolveQualifier(const std::vector<Token>& tokens, std::size_t before,
                                   const SchemaNames& names, std::string_view qualifier) {
    if (const TableNames* table = FindTable(names, qualifier)) {
        return table;
    }
    for (std::size_t i = 0; i + 1 < before; ++i) {
        const TableNames* table = tokens[i].word ? FindTable(names, tokens[i].text) : nullptr;
        if (table == nullptr) {
            continue;
        }
        std::size_t alias = i + 1;
        if (alias + 1 < before && tokens[alias].word && !tokens[alias].quoted &&
            EqualsIgnoringCase(tokens[alias].text, "AS")) {
            ++alias;
        }
        if (alias < before && tokens[alias].word &&
            EqualsIgnoringCase(tokens[alias].text, qualifier) &&
            (tokens[alias].quoted || !IsKeyword(tokens[alias].text))) {
            return table;
        }
    }
    return nullptr;
}

// Whether the word at position before stands where a table's name goes:
// after one of kBeforeTable, possibly after a list of names ("FROM a, b c, ").
bool WantsTable(const std::vector<Token>& tokens, std::size_t before) {
    for (std::size_t i = before; i-- > 0;) {
        const Token& token = tokens[i];
        if (token.word && !token.quoted && IsKeyword(token.text)) {
            if (IsOneOf(token.text, kBeforeTable)) {
                return true;
            }
            if (!EqualsIgnoringCase(token.text, "AS")) {
                return false;
            }
        } else if (!token.word && token.text != "," && token.text != ".") {
            return false;
        }
    }
    return false;
}

class Candidates {
public:
    explicit Candidates(std::string_view prefix) : prefix_(prefix) {}

    // A word that begins as typed, in any case.
    void Add(std::string word) {
        if (StartsIgnoringCase(word, prefix_)) {
            Insert(std::move(word));
        }
    }

    // A name that begins as typed, written as a statement needs it.
    void AddName(const std::string& name) {
        if (StartsIgnoringCase(name, prefix_)) {
            Insert(SqlIdentifier(name));
        }
    }

    // Keywords in the case of the typed word: lower when it has a lower-case
    // letter, else upper.
    void AddKeywords() {
        const bool lower = std::any_of(prefix_.begin(), prefix_.end(), [](char c) {
            return std::islower(static_cast<unsigned char>(c)) != 0;
        });
        for (const std::string_view keyword : kKeywords) {
            Add(lower ? Lower(keyword) : std::string(keyword));
        }
    }

    void AddTables(const SchemaNames& names) {
        for (const TableNames& table : names.tables) {
            AddName(table.name);
        }
    }

    void AddColumns(const TableNames& table) {
        for (const std::string& column : table.columns) {
            AddName(column);
        }
    }

    // Alphabetically, ignoring case and quotes.
    std::vector<std::string> Sorted() && {
        const auto key = [](const std::string& word) {
            return Lower(word.starts_with('"') ? std::string_view(word).substr(1) : word);
        };
        std::stable_sort(
            words_.begin(), words_.end(),
            [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
        return std::move(words_);
    }

private:
    void Insert(std::string word) {
        if (std::find(words_.begin(), words_.end(), word) == words_.end()) {
            words_.push_back(std::move(word));
        }
    }

    std::string prefix_;
    std::vector<std::string> words_;
};

// Unquoted names matched against what is typed after an opening quote; the
// candidates are quoted whole.
Completion CompleteQuotedName(std::string_view text, std::size_t quote, const SchemaNames& names,
                              const TableNames* onlyTable) {
    std::string typed;
    for (std::size_t p = quote + 1; p < text.size(); ++p) {
        typed += text[p];
        if (text[p] == '"') {
            ++p; // doubled quote
        }
    }
    Candidates candidates(typed);
    if (onlyTable != nullptr) {
        for (const std::string& column : onlyTable->columns) {
            candidates.Add(column);
        }
    } else {
        for (const TableNames& table : names.tables) {
            candidates.Add(table.name);
            for (const std::string& column : table.columns) {
                candidates.Add(column);
            }
        }
    }
    Completion completion{quote, {}};
    for (std::string& name : std::move(candidates).Sorted()) {
        std::string quoted = "\"";
        for (const char c : name) {
            quoted += c;
            if (c == '"') {
                quoted += '"';
            }
        }
        completion.candidates.push_back(quoted + "\"");
    }
    return completion;
}

Completion CompleteFileName(std::string_view typed, std::size_t wordStart) {
    const std::size_t slash = typed.rfind('/');
    const std::string directory(slash == std::string_view::npos ? "" : typed.substr(0, slash + 1));
    const std::string_view rest = slash == std::string_view::npos ? typed : typed.substr(slash + 1);
    Completion completion{wordStart, {}};
    std::error_code error;
    std::filesystem::directory_iterator entries(directory.empty() ? "." : directory, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (!name.starts_with(rest) || (name.starts_with('.') && !rest.starts_with('.'))) {
            continue;
        }
        std::error_code ignored;
        completion.candidates.push_back(directory + name +
                                        (entries->is_directory(ignored) ? "/" : ""));
    }
    std::sort(completion.candidates.begin(), completion.candidates.end());
    return completion;
}

} // namespace

Completion CompleteStatement(std::string_view text, const SchemaNames& names) {
    const Scan scan = ScanStatement(text);
    const std::vector<Token>& tokens = scan.tokens;
    if (scan.tail == Tail::String || scan.tail == Tail::Comment) {
        return {text.size(), {}};
    }
    // The word being completed: the unfinished quoted name, else the last
    // token when it is a word that touches the end.
    std::size_t wordStart = text.size();
    std::size_t before = tokens.size();
    if (scan.tail == Tail::QuotedName) {
        wordStart = scan.tailStart;
    } else if (!tokens.empty() && tokens.back().word && !tokens.back().quoted &&
               tokens.back().start + tokens.back().text.size() == text.size()) {
        wordStart = tokens.back().start;
        before = tokens.size() - 1;
    }
    // "name." qualifies the word with a table or an alias (its columns), or
    // with an owner where a table goes; with nothing else.
    const TableNames* qualified = nullptr;
    const bool dotted = before >= 2 && tokens[before - 1].text == "." &&
                        tokens[before - 1].start + 1 == wordStart && tokens[before - 2].word;
    if (dotted) {
        qualified = ResolveQualifier(tokens, before - 2, names, tokens[before - 2].text);
    }
    const bool tablesOnly = qualified == nullptr && WantsTable(tokens, before);
    if (dotted && qualified == nullptr && !tablesOnly) {
        return {wordStart, {}};
    }
    if (scan.tail == Tail::QuotedName) {
        if (tablesOnly) {
            SchemaNames tablesAlone;
            for (const TableNames& table : names.tables) {
                tablesAlone.tables.push_back({table.name, {}});
            }
            return CompleteQuotedName(text, scan.tailStart, tablesAlone, nullptr);
        }
        return CompleteQuotedName(text, scan.tailStart, names, qualified);
    }

    const std::string_view prefix = text.substr(wordStart);
    Candidates candidates(prefix);
    if (qualified != nullptr) {
        candidates.AddColumns(*qualified);
    } else if (tablesOnly) {
        candidates.AddTables(names);
    } else {
        candidates.AddKeywords();
        candidates.AddTables(names);
        std::vector<const TableNames*> named;
        for (std::size_t i = 0; i < before; ++i) {
            const TableNames* table = tokens[i].word ? FindTable(names, tokens[i].text) : nullptr;
            if (table != nullptr && std::find(named.begin(), named.end(), table) == named.end()) {
                named.push_back(table);
            }
        }
        if (named.empty()) {
            for (const TableNames& table : names.tables) {
                named.push_back(&table);
            }
        }
        for (const TableNames* table : named) {
            candidates.AddColumns(*table);
        }
    }
    return {wordStart, std::move(candidates).Sorted()};
}

Completion CompleteMetaCommand(std::string_view line, const SchemaNames& names) {
    const std::size_t backslash = line.find('\\');
    if (backslash == std::string_view::npos) {
        return {line.size(), {}};
    }
    const std::size_t nameEnd = line.find_first_of(" \t", backslash);
    if (nameEnd == std::string_view::npos) {
        const std::string_view typed = line.substr(backslash);
        Completion completion{backslash, {}};
        for (const std::string_view name : kCommandNames) {
            if (name.starts_with(typed)) {
                completion.candidates.emplace_back(name);
            }
        }
        return completion;
    }
    const std::string_view name = line.substr(backslash + 1, nameEnd - backslash - 1);
    const std::size_t argumentStart = std::min(line.find_first_not_of(" \t", nameEnd), line.size());
    const std::string_view argument = line.substr(argumentStart);
    if (name == "i" || name == "o") {
        if (argument.starts_with('\'') || argument.starts_with('"')) {
            return {line.size(), {}};
        }
        return CompleteFileName(argument, argumentStart);
    }
    // One word only: the name, or on or off.
    if (argument.find_first_of(" \t") != std::string_view::npos) {
        return {line.size(), {}};
    }
    Candidates candidates(argument);
    if (name == "d") {
        candidates.AddTables(names);
    } else if (name == "timing") {
        candidates.Add("off");
        candidates.Add("on");
    }
    return {argumentStart, std::move(candidates).Sorted()};
}

CompletionEdit PlanCompletion(std::string_view word, const std::vector<std::string>& candidates) {
    if (candidates.empty()) {
        return {std::string(word), false};
    }
    if (candidates.size() == 1) {
        const std::string& only = candidates.front();
        return {only.ends_with('/') ? only : only + " ", false};
    }
    std::size_t shared = candidates.front().size();
    for (const std::string& candidate : candidates) {
        std::size_t i = 0;
        while (i < shared && i < candidate.size() &&
               std::tolower(static_cast<unsigned char>(candidate[i])) ==
                   std::tolower(static_cast<unsigned char>(candidates.front()[i]))) {
            ++i;
        }
        shared = i;
    }
    if (shared > word.size()) {
        return {candidates.front().substr(0, shared), false};
    }
    return {std::string(word), true};
}

} // namespace qelsql
