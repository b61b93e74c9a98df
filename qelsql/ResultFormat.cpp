#include "qelsql/ResultFormat.h"

#include <algorithm>

namespace qelsql {

namespace {

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t DisplayWidth(const std::string& text, bool utf8) {
    if (!utf8) {
        return text.size();
    }
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuationByte(c); }));
}

// The first count characters of text.
std::string Prefix(const std::string& text, std::size_t count, bool utf8) {
    if (!utf8) {
        return text.substr(0, count);
    }
    std::size_t end = 0;
    for (std::size_t characters = 0; end < text.size(); ++end) {
        if (!IsContinuationByte(text[end]) && characters++ == count) {
            break;
        }
    }
    return text.substr(0, end);
}

std::string Printable(const std::string& value) {
    std::string shown;
    shown.reserve(value.size());
    for (const char c : value) {
        switch (c) {
        case '\n':
            shown += "\\n";
            break;
        case '\r':
            shown += "\\r";
            break;
        case '\t':
            shown += "\\t";
            break;
        default:
            shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return shown;
}

std::string Cell(const std::optional<std::string>& value, const TableStyle& style) {
    if (!value) {
        return "NULL";
    }
    std::string shown = Printable(*value);
    if (style.maxWidth > 0 && DisplayWidth(shown, style.utf8) > style.maxWidth) {
        const std::size_t kept = style.maxWidth > 3 ? style.maxWidth - 3 : 0;
        shown =
            Prefix(shown, kept, style.utf8) + std::string("...").substr(0, style.maxWidth - kept);
    }
    return shown;
}

void AppendPadded(std::string& out, const std::string& text, std::size_t width, bool right,
                  bool utf8) {
    const std::size_t padding = width - std::min(width, DisplayWidth(text, utf8));
    if (right) {
        out.append(padding, ' ');
        out += text;
    } else {
        out += text;
        out.append(padding, ' ');
    }
}

// An empty text is quoted, so that it differs from NULL.
std::string CsvField(const std::string& value) {
    if (!value.empty() && value.find_first_of(",\"\r\n") == std::string::npos) {
        return value;
    }
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    return quoted + '"';
}

} // namespace

std::string FormatTable(const ResultTable& table, const TableStyle& style) {
    const std::size_t columns = table.columns.size();
    std::vector<std::vector<std::string>> cells;
    cells.reserve(table.rows.size());
    std::vector<std::size_t> widths(columns);
    std::vector<std::string> headers(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        headers[c] = Cell(table.columns[c].name, style);
        widths[c] = DisplayWidth(headers[c], style.utf8);
    }
    for (const ResultRow& row : table.rows) {
        std::vector<std::string>& line = cells.emplace_back(columns);
        for (std::size_t c = 0; c < columns; ++c) {
            line[c] = Cell(c < row.size() ? row[c] : std::nullopt, style);
            widths[c] = std::max(widths[c], DisplayWidth(line[c], style.utf8));
        }
    }

    std::string out;
    const auto appendLine = [&](const std::vector<std::string>& line, bool isHeader) {
        for (std::size_t c = 0; c < columns; ++c) {
            if (c > 0) {
                out += " | ";
            }
            const bool right = !isHeader && table.columns[c].numeric;
            // The last column of a line gets no trailing blanks.
            AppendPadded(out, line[c], c + 1 < columns || right ? widths[c] : 0, right, style.utf8);
        }
        out += '\n';
    };
    appendLine(headers, true);
    for (std::size_t c = 0; c < columns; ++c) {
        out += c > 0 ? "-+-" : "";
        out.append(widths[c], '-');
    }
    out += '\n';
    for (const auto& line : cells) {
        appendLine(line, false);
    }
    const std::size_t count = table.rows.size();
    out += '(';
    out += std::to_string(count);
    out += count == 1 ? " row)\n" : " rows)\n";
    return out;
}

std::string FormatCsv(const ResultTable& table) {
    std::string out;
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        out += c > 0 ? "," : "";
        out += CsvField(table.columns[c].name);
    }
    out += "\r\n";
    for (const ResultRow& row : table.rows) {
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            out += c > 0 ? "," : "";
            if (c < row.size() && row[c]) {
                out += CsvField(*row[c]);
            }
        }
        out += "\r\n";
    }
    return out;
}

} // namespace qelsql
