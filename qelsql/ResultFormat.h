// Result sets as text: aligned tables for people, CSV (RFC 4180) for programs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qelsql {

struct ResultColumn {
    std::string name;
    // Numbers are aligned to the right in tables.
    bool numeric = false;
};

// A value is nullopt for NULL.
using ResultRow = std::vector<std::optional<std::string>>;

struct ResultTable {
    std::vector<ResultColumn> columns;
    std::vector<ResultRow> rows;
};

struct TableStyle {
    // Values wider than this are cut, ending in "..."; 0 cuts nothing.
    std::size_t maxWidth = 40;
    // Text is UTF-8, so widths count characters rather than bytes.
    bool utf8 = false;
};

// Header, rule, rows and a "(n rows)" line; NULL is shown as NULL and line
// breaks and tabs inside values as \n, \r and \t.
std::string FormatTable(const ResultTable& table, const TableStyle& style);

// A header record and one record per row, each ended by CR LF; NULL is an
// empty field, an empty text ""; fields with a comma, a quote or a line
// break are quoted.
std::string FormatCsv(const ResultTable& table);

} // namespace qelsql
