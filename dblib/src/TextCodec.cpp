#include "TextCodec.h"

#include "platform/Platform.h"

#include <cstdint>
#include <cstring>

namespace dblib {

bool IsAscii(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i) {
            if ((static_cast<unsigned char>(p[i]) & 0x80) != 0) {
                return false;
            }
        }
        return true;
    }
    // Eight bytes at a time, the last eight overlapping the words before:
    // the common case is short ASCII column values.
    std::uint64_t any = 0;
    std::uint64_t word = 0;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
        std::memcpy(&word, p + i, 8);
        any |= word;
    }
    std::memcpy(&word, p + n - 8, 8);
    any |= word;
    return (any & 0x8080808080808080ULL) == 0;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t code = 0xFFFD;
        std::size_t length = 1;
        if (lead < 0x80) {
            code = lead;
        } else {
            std::size_t expected = 0;
            char32_t minimum = 0;
            if ((lead & 0xE0) == 0xC0) {
                expected = 2;
                code = lead & 0x1F;
                minimum = 0x80;
            } else if ((lead & 0xF0) == 0xE0) {
                expected = 3;
                code = lead & 0x0F;
                minimum = 0x800;
            } else if ((lead & 0xF8) == 0xF0) {
                expected = 4;
                code = lead & 0x07;
                minimum = 0x10000;
            }
            bool valid = expected != 0 && i + expected <= text.size();
            for (std::size_t k = 1; valid && k < expected; ++k) {
                const auto next = static_cast<unsigned char>(text[i + k]);
                valid = (next & 0xC0) == 0x80;
                code = (code << 6) | (next & 0x3F);
            }
            if (valid && code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                length = expected;
            } else {
                code = 0xFFFD;
            }
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            result += static_cast<char16_t>(0xD800 + (code >> 10));
            result += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            result += static_cast<char16_t>(code);
        }
        i += length;
    }
    return result;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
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
    return result;
}

std::string TextCodec::ToUtf8(std::string_view clientText) const {
    if (charSet_ == CharSet::Utf8 || IsAscii(clientText)) {
        return std::string(clientText);
    }
    return Utf16ToUtf8(qel::platform::AnsiToWide(clientText));
}

std::string TextCodec::FromUtf8(std::string_view utf8Text) const {
    if (charSet_ == CharSet::Utf8 || IsAscii(utf8Text)) {
        return std::string(utf8Text);
    }
    return qel::platform::WideToAnsi(Utf8ToUtf16(utf8Text));
}

} // namespace dblib
