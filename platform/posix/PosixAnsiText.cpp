// UTF-16 <-> Windows-1252, the ANSI code page of the POSIX builds.
#include "platform/Platform.h"

#include <algorithm>
#include <array>

namespace qel::platform {

namespace {

// 0x80-0x9F; every other byte is the character of the same number. The five
// bytes that Windows-1252 leaves undefined stand for the C1 controls, as on Windows.
constexpr std::array<char16_t, 32> kC1Range = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

char ToAnsi(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<char>(c);
    }
    const auto* found = std::find(kC1Range.begin(), kC1Range.end(), c);
    return found == kC1Range.end() ? '?' : static_cast<char>(0x80 + (found - kC1Range.begin()));
}

} // namespace

std::string WideToAnsi(std::u16string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // One character beyond the code page, however many units it took.
            ++i;
            result += '?';
        } else {
            result += ToAnsi(text[i]);
        }
    }
    return result;
}

std::u16string AnsiToWide(std::string_view text) {
    std::u16string result;
    result.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        result += byte >= 0x80 && byte < 0xA0 ? kC1Range[byte - 0x80] : char16_t{byte};
    }
    return result;
}

} // namespace qel::platform
