#include "core/QelUtil.h"

#include <cstring>
#include <stdexcept>

namespace qel {

namespace {

bool IsSlash(char c) {
    return c == '/' || c == '\\';
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "C:" at the start of a file name. A network name (\\server\share) needs no
// rule of its own: it starts with a backslash, so it is path-prefixed.
bool HasDriveLetter(std::string_view fileName) {
    return fileName.size() >= 2 && IsAsciiLetter(fileName[0]) && fileName[1] == ':';
}

constexpr std::string_view kDirectorySeparators = "\\:";

} // namespace

void AppendWithSeparator(std::string& s, std::string_view separator, std::string_view value) {
    if (!s.empty() && !value.empty()) {
        s += separator;
    }
    s += value;
}

std::string ExtractPart(std::string_view s, std::string_view delimiter, int n) {
    if (delimiter.size() != 1) {
        throw std::invalid_argument(
            "ExtractPart: the delimiter must be exactly one character, not \"" +
            std::string(delimiter) + "\"");
    }
    if (n < 1) {
        return {};
    }
    std::size_t partStart = 0;
    for (int part = 1; part < n; ++part) {
        const std::size_t next = s.find(delimiter[0], partStart);
        if (next == std::string_view::npos) {
            return {};
        }
        partStart = next + 1;
    }
    const std::size_t partEnd = s.find(delimiter[0], partStart);
    return std::string(s.substr(partStart, partEnd == std::string_view::npos
                                               ? std::string_view::npos
                                               : partEnd - partStart));
}

bool IsPathPrefixed(std::string_view s) {
    if (!s.empty() && IsSlash(s[0])) {
        return true;
    }
    if (s.size() >= 2 && s[0] == '.' && IsSlash(s[1])) {
        return true;
    }
    return s.size() >= 3 && s[0] == '.' && s[1] == '.' && IsSlash(s[2]);
}

std::string DatabaseNameOf(std::string_view fileName) {
    const std::size_t lastSeparator = fileName.find_last_of(kDirectorySeparators);
    std::string_view name = fileName;
    if (lastSeparator != std::string_view::npos &&
        (HasDriveLetter(fileName) || IsPathPrefixed(fileName))) {
        name = fileName.substr(lastSeparator + 1);
    }
    const std::size_t nameStart = name.find_last_of(kDirectorySeparators);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && (nameStart == std::string_view::npos || dot > nameStart)) {
        name = name.substr(0, dot);
    }
    return std::string(name);
}

std::string ReplaceChars(std::string_view chars, std::string_view newText, std::string_view s) {
    std::string result(s);
    // From the end, so that the positions still to visit do not move.
    for (std::size_t i = result.size(); i-- > 0;) {
        if (chars.find(result[i]) != std::string_view::npos) {
            result.replace(i, 1, newText);
        }
    }
    return result;
}

void TrimTrailing(char* text) {
    if (text == nullptr) {
        return;
    }
    std::size_t length = std::strlen(text);
    while (length > 0 && static_cast<unsigned char>(text[length - 1]) <= 32) {
        --length;
    }
    text[length] = '\0';
}

} // namespace qel
