// Names of tables and columns as SQL spells them: plain words, or in double
// quotes (a quote inside doubled), owner-qualified with a dot.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qelsql {

struct QualifiedName {
    // Empty when the name has no owner.
    std::string owner;
    std::string name;
};

// A character that may stand in a plain name (bytes of non-ASCII text too).
bool IsNameCharacter(char c);

// "owner.name", "name", "\"Odd Name\"" ... unquoted; nullopt for anything
// else (blanks, operators, a third part, an empty part).
std::optional<QualifiedName> ParseQualifiedName(std::string_view text);

// name as it can be written in a statement: unchanged when it is a plain
// word, else in double quotes.
std::string SqlIdentifier(std::string_view name);

// text as a string literal: in single quotes, each quote doubled.
std::string SqlStringLiteral(std::string_view text);

} // namespace qelsql
