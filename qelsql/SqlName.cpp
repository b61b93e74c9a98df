#include "qelsql/SqlName.h"

#include <cctype>

namespace qelsql {

namespace {

bool IsPlainName(std::string_view name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front())) != 0) {
        return false;
    }
    for (const char c : name) {
        if (!IsNameCharacter(c)) {
            return false;
        }
    }
    return true;
}

// One part of a qualified name from position, unquoted; moves position past it.
std::optional<std::string> ReadPart(std::string_view text, std::size_t& position) {
    if (position < text.size() && text[position] == '"') {
        std::string part;
        for (++position; position < text.size(); ++position) {
            if (text[position] != '"') {
                part += text[position];
            } else if (position + 1 < text.size() && text[position + 1] == '"') {
                part += '"';
                ++position;
            } else {
                ++position;
                return part.empty() ? std::nullopt : std::optional<std::string>(part);
            }
        }
        return std::nullopt;
    }
    const std::size_t start = position;
    while (position < text.size() && IsNameCharacter(text[position])) {
        ++position;
    }
    if (position == start) {
        return std::nullopt;
    }
    return std::string(text.substr(start, position - start));
}

} // namespace

bool IsNameCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) != 0 || c == '_' || c == '$' || c == '#' || c == '@' || byte >= 0x80;
}

std::optional<QualifiedName> ParseQualifiedName(std::string_view text) {
    std::size_t position = 0;
    std::optional<std::string> first = ReadPart(text, position);
    if (!first) {
        return std::nullopt;
    }
    if (position == text.size()) {
        return QualifiedName{"", std::move(*first)};
    }
    if (text[position] != '.') {
        return std::nullopt;
    }
    ++position;
    std::optional<std::string> second = ReadPart(text, position);
    if (!second || position != text.size()) {
        return std::nullopt;
    }
    return QualifiedName{std::move(*first), std::move(*second)};
}

std::string SqlIdentifier(std::string_view name) {
    if (IsPlainName(name)) {
        return std::string(name);
    }
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

std::string SqlStringLiteral(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c;
        if (c == '\'') {
            quoted += '\'';
        }
    }
    return quoted + "'";
}

} // namespace qelsql
