// Text utilities of the data-access core: a small SQL tokenizer, whose one use
// is to find the table a query reads from, and the plain text routines the
// driver needs while binding the client library, building connection strings,
// parsing version numbers, naming backup directories and trimming fetched
// values. Strings are byte strings in the ANSI code page; keywords and names
// compare without regard to case by that code page's rules (AnsiText.h).
#pragma once

#include <string>
#include <string_view>

namespace qel {

// --- SQL tokenizer ------------------------------------------------------------

// Kinds of token. The values are fixed: the clause keywords skSelect..skForUpdate
// form one range that callers test as a whole (IsClauseKeyword).
enum SQLTokenKind {
    skNone = 0,      // never read; the section before any keyword
    skTableName = 1, // a word ended by ".", a quoted name before ".", a word in FROM
    skFieldName = 2, // a word after ".", or a word outside FROM
    skAscending = 3,
    skDescending = 4,
    skSelect = 5,
    skFrom = 6,
    skWhere = 7,
    skGroupBy = 8,
    skHaving = 9,
    skUnion = 10,
    skPlan = 11,
    skOrderBy = 12,
    skForUpdate = 13,
    skEnd = 14,       // end of the text
    skPredicate = 15, // a run of <, = and >
    skValue = 16,     // a quoted name not before ".", NULL, or IS without [NOT] NULL
    skIsNull = 17,
    skIsNotNull = 18,
    skLike = 19,
    skAnd = 20,
    skOr = 21,
    skNumber = 22,    // a run of digits and "." starting with a digit
    skAllFields = 23, // "*" in the SELECT section
    skComment = 24,
    skDistinct = 25, // DISTINCT in the SELECT section
    skAssign = 26,   // a token ending in ":="
};

constexpr bool IsClauseKeyword(SQLTokenKind kind) {
    return kind >= skSelect && kind <= skForUpdate;
}

// Reads the token that starts at p in a NUL-terminated text, moves p past it
// and returns its kind; token receives its text (quoted names unquoted, the
// two words of IS NULL, GROUP BY ... joined by one blank). section is the
// clause the caller is in: it decides skAllFields, skDistinct and table versus
// field names. At the end of the text p stays on the NUL and skEnd is returned
// with an empty token, however often it is called.
SQLTokenKind ReadSQLToken(const char*& p, std::string& token, SQLTokenKind section);

// The name of the table a query reads from (for owner.table the table part),
// or empty when the text has no FROM clause with a name.
std::string ExtractTableName(const std::string& sql);

// --- Text helpers -------------------------------------------------------------

// found unless it is null, else fallback; binds an optional entry point.
template <class F>
constexpr F ChooseEntryPoint(F found, F fallback) {
    return found != nullptr ? found : fallback;
}

// Appends value to s, with separator between them when both are not empty.
void AppendWithSeparator(std::string& s, std::string_view separator, std::string_view value);

// The n-th part (1-based) of s split at the one-character delimiter; empty
// when s has fewer than n parts or n < 1. Throws std::invalid_argument when
// delimiter is not exactly one character.
std::string ExtractPart(std::string_view s, std::string_view delimiter, int n);

// Whether s starts with "/" or "\", or with "." or ".." followed by one of them.
bool IsPathPrefixed(std::string_view s);

// The database name a file name stands for: the file name without its
// directory when it has a drive ("C:", "\\server\share") or is path-prefixed
// and has a directory; otherwise the name as given; in every case without its
// extension. Only "\" and ":" separate directories here.
std::string DatabaseNameOf(std::string_view fileName);

// s with every character that occurs in chars replaced by newText. The
// replacement text is never scanned again.
std::string ReplaceChars(std::string_view chars, std::string_view newText, std::string_view s);

// Cuts the blanks and control characters (codes 1 to 32) off the end of a
// NUL-terminated buffer, in place. Bytes of 128 and above are kept. A null
// pointer is left alone.
void TrimTrailing(char* text);

} // namespace qel
