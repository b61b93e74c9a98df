// Text between a session's byte strings and UTF-16. UTF-8 is worked out here
// rather than by the system, so that every platform decodes ill-formed input
// alike; the ANSI code page is the system's (AnsiToWide/WideToAnsi). ASCII,
// the common case of column values, costs one pass without a system call.
#include "platform/Platform.h"

#include <cstdint>
#include <cstring>

namespace qel::platform {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The well-formed sequences of the Unicode standard (its table 3-7): by lead
// byte, how many bytes follow and the range of the first of them, which rules
// out overlong forms, surrogates and what lies beyond U+10FFFF.
struct LeadByte {
    std::size_t following;
    unsigned char low;
    unsigned char high;
};

LeadByte LeadByteOf(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {1, 0x80, 0xBF};
    }
    if (lead == 0xE0) {
        return {2, 0xA0, 0xBF};
    }
    if (lead == 0xED) {
        return {2, 0x80, 0x9F};
    }
    if (lead >= 0xE1 && lead <= 0xEF) {
        return {2, 0x80, 0xBF};
    }
    if (lead == 0xF0) {
        return {3, 0x90, 0xBF};
    }
    if (lead >= 0xF1 && lead <= 0xF3) {
        return {3, 0x80, 0xBF};
    }
    if (lead == 0xF4) {
        return {3, 0x80, 0x8F};
    }
    return {0, 0, 0}; // a continuation byte, C0, C1 or F5 to FF: never a lead
}

void AppendCodePoint(std::u16string& result, char32_t code) {
    if (code >= 0x10000) {
        code -= 0x10000;
        result += static_cast<char16_t>(0xD800 + (code >> 10));
        result += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
        result += static_cast<char16_t>(code);
    }
}

void AppendUtf8(std::string& result, char32_t code) {
    if (code < 0x80) {
        result += static_cast<char>(code);
    } else if (code < 0x800) {
        result += static_cast<char>(0xC0 | (code >> 6));
        result += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        result += static_cast<char>(0xE0 | (code >> 12));
        result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        result += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        result += static_cast<char>(0xF0 | (code >> 18));
        result += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        result += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::u16string WidenedAscii(std::string_view text) {
    std::u16string result(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        result[i] = static_cast<char16_t>(text[i]);
    }
    return result;
}

std::string NarrowedAscii(std::u16string_view text) {
    std::string result(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        result[i] = static_cast<char>(text[i]);
    }
    return result;
}

} // namespace

bool IsAscii(std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t n = text.size();
    // Eight bytes at a time: most texts are short ASCII column values.
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0) {
            return false;
        }
    }
    for (; n > 0; --n, ++p) {
        if ((static_cast<unsigned char>(*p) & 0x80) != 0) {
            return false;
        }
    }
    return true;
}

bool IsAscii(std::u16string_view text) noexcept {
    const char16_t* p = text.data();
    std::size_t n = text.size();
    for (; n >= 4; p += 4, n -= 4) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if ((word & 0xFF80FF80FF80FF80ULL) != 0) {
            return false;
        }
    }
    for (; n > 0; --n, ++p) {
        if (*p >= 0x80) {
            return false;
        }
    }
    return true;
}

std::u16string Utf8ToWide(std::string_view text) {
    std::u16string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            result += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        const LeadByte form = LeadByteOf(lead);
        // The lead byte and as many of its continuation bytes as are right:
        // that prefix is one character, or one ill-formed subsequence.
        std::size_t length = 1;
        char32_t code = lead & (0x3F >> form.following);
        while (length <= form.following && i + length < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + length]);
            const bool fits =
                length == 1 ? next >= form.low && next <= form.high : IsContinuation(next);
            if (!fits) {
                break;
            }
            code = (code << 6) | (next & 0x3F);
            ++length;
        }
        if (form.following != 0 && length == form.following + 1) {
            AppendCodePoint(result, code);
        } else {
            result += kReplacement;
        }
        i += length;
    }
    return result;
}

std::optional<std::string> WideToUtf8(std::u16string_view text, std::size_t* unpaired) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (IsHighSurrogate(code) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(code) || IsLowSurrogate(code)) {
            if (unpaired != nullptr) {
                *unpaired = i;
            }
            return std::nullopt;
        }
        AppendUtf8(result, code);
    }
    return result;
}

std::u16string TextToWide(std::string_view text, TextEncoding encoding) {
    if (IsAscii(text)) {
        return WidenedAscii(text);
    }
    return encoding == TextEncoding::Utf8 ? Utf8ToWide(text) : AnsiToWide(text);
}

std::optional<std::string> WideToText(std::u16string_view text, TextEncoding encoding,
                                      std::size_t* unpaired) {
    if (IsAscii(text)) {
        return NarrowedAscii(text);
    }
    if (encoding == TextEncoding::Utf8) {
        return WideToUtf8(text, unpaired);
    }
    return WideToAnsi(text);
}

} // namespace qel::platform
