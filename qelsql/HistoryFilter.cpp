#include "qelsql/HistoryFilter.h"

#include <array>
#include <cctype>
#include <string>

namespace qelsql {

namespace {

bool IsWordCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) != 0 || c == '_' || c == '$' || c == '#' || c == '@' || byte >= 0x80;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

// Words that are a secret's sign wherever they stand.
constexpr std::array<std::string_view, 6> kSecretWords = {"identified",  "pwd",     "dbkey",
                                                          "databasekey", "encrypt", "decrypt"};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The first character after position that is no blank, or '\0'.
char NextNonBlank(const std::string& text, std::size_t position) {
    while (position < text.size() && IsBlank(text[position])) {
        ++position;
    }
    return position < text.size() ? text[position] : '\0';
}

} // namespace

bool MayHoldSecret(std::string_view entry) {
    const std::string text = Lower(entry);
    if (text.find("passw") != std::string::npos) {
        return true;
    }
    // The prompt's command to connect, had it one, names the password.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && (text.compare(first, 8, "\\connect") == 0 ||
                                       (text.compare(first, 2, "\\c") == 0 &&
                                        (first + 2 == text.size() || IsBlank(text[first + 2]))))) {
        return true;
    }
    std::size_t position = 0;
    while (position < text.size()) {
        if (!IsWordCharacter(text[position])) {
            // The utility password switch: "-su secret".
            if (text.compare(position, 3, "-su") == 0 &&
                (position + 3 == text.size() || !IsWordCharacter(text[position + 3]))) {
                return true;
            }
            ++position;
            continue;
        }
        const std::size_t start = position;
        while (position < text.size() && IsWordCharacter(text[position])) {
            ++position;
        }
        const std::string_view word = std::string_view(text).substr(start, position - start);
        for (const std::string_view secret : kSecretWords) {
            if (word == secret) {
                return true;
            }
        }
        // KEY 'secret' (CREATE DATABASE ... ENCRYPTED KEY, START DATABASE ... KEY),
        // never PRIMARY KEY (...) or FOREIGN KEY (...).
        if (word == "key") {
            const char next = NextNonBlank(text, position);
            if (next == '\'' || next == '"' || next == '=') {
                return true;
            }
        }
    }
    return false;
}

} // namespace qelsql
