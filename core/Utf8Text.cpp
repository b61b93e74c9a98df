#include "core/Utf8Text.h"

#include "core/AnsiText.h"

#include <algorithm>
#include <cstdint>

namespace qel {

namespace {

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length a lead byte announces; 1 for ASCII and for bytes that lead nothing.
std::size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 1;
}

// A byte that is no part of a well-formed character, kept apart from every
// code point.
constexpr char32_t kStrayByte = 0x80000000;

// The character at text[i] and its length; a byte that starts no well-formed
// character stands for itself. Overlong forms and surrogates are not taken,
// so that different bytes never give the same character.
char32_t Decode(std::string_view text, std::size_t i, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[i]);
    length = 1;
    if (lead < 0x80) {
        return lead;
    }
    const std::size_t expected = SequenceLength(lead);
    if (expected == 1 || i + expected > text.size()) {
        return kStrayByte | lead;
    }
    char32_t code = lead & (0x7F >> expected);
    for (std::size_t k = 1; k < expected; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if (!IsContinuation(next)) {
            return kStrayByte | lead;
        }
        code = (code << 6) | (next & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[expected] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return kStrayByte | lead;
    }
    length = expected;
    return code;
}

// Of a pair in which the capital has the even number and the small letter
// the next one (or the other way round when capitalOdd), the small letter.
char32_t PairedLower(char32_t code, bool capitalOdd) {
    return ((code & 1) != 0) == capitalOdd ? code + 1 : code;
}

// The small letter of a letter with a case partner; every other character
// itself.
char32_t FoldCase(char32_t c) {
    if (c < 0x80) {
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    }
    if (c < 0x100) {
        if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
            return c + 0x20;
        }
        return c;
    }
    if (c < 0x180) {
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) {
            return c; // dotted I and dotless i, kra, n with apostrophe, long s
        }
        if (c == 0x178) {
            return 0xFF;
        }
        const bool capitalOdd = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        return PairedLower(c, capitalOdd);
    }
    if (c >= 0x386 && c <= 0x3CE) {
        if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) {
            return c + 0x20;
        }
        if (c == 0x3C2) {
            return 0x3C3; // final sigma is sigma
        }
        if (c == 0x386) {
            return 0x3AC;
        }
        if (c >= 0x388 && c <= 0x38A) {
            return c + 0x25;
        }
        if (c == 0x38C) {
            return 0x3CC;
        }
        if (c == 0x38E || c == 0x38F) {
            return c + 0x3F;
        }
        return c;
    }
    if (c >= 0x400 && c <= 0x4FF) {
        if (c <= 0x40F) {
            return c + 0x50;
        }
        if (c <= 0x42F) {
            return c + 0x20;
        }
        if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || c >= 0x4D0) {
            return PairedLower(c, false);
        }
        if (c == 0x4C0) {
            return 0x4CF;
        }
        if (c >= 0x4C1 && c <= 0x4CE) {
            return PairedLower(c, true);
        }
    }
    return c;
}

bool AsciiSameText(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return FoldCase(static_cast<unsigned char>(x)) == FoldCase(static_cast<unsigned char>(y));
    });
}

bool HasHighBytes(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; });
}

} // namespace

bool Utf8SameText(std::string_view a, std::string_view b) {
    if (!HasHighBytes(a) && !HasHighBytes(b)) {
        return AsciiSameText(a, b);
    }
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        std::size_t lengthA = 0;
        std::size_t lengthB = 0;
        if (FoldCase(Decode(a, i, lengthA)) != FoldCase(Decode(b, j, lengthB))) {
            return false;
        }
        i += lengthA;
        j += lengthB;
    }
    return i == a.size() && j == b.size();
}

bool SameText(std::string_view a, std::string_view b, platform::TextEncoding encoding) {
    return encoding == platform::TextEncoding::Utf8 ? Utf8SameText(a, b) : AnsiSameText(a, b);
}

std::size_t Utf8CutLength(std::string_view text, std::size_t limit) {
    if (limit >= text.size()) {
        return text.size();
    }
    // The character the cut falls into starts at most three bytes before it.
    std::size_t start = limit;
    while (start > 0 && limit - start < 3 &&
           IsContinuation(static_cast<unsigned char>(text[start]))) {
        --start;
    }
    std::size_t length = 0;
    Decode(text, start, length);
    return start + length > limit ? start : limit;
}

std::size_t Utf8CompleteLength(std::string_view text) {
    std::size_t start = text.size();
    while (start > 0 && text.size() - start < 3 &&
           IsContinuation(static_cast<unsigned char>(text[start - 1]))) {
        --start;
    }
    if (start == 0) {
        return text.size();
    }
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    const std::size_t expected = SequenceLength(lead);
    // A lead byte whose character the text ends before completing.
    return expected > 1 && start - 1 + expected > text.size() ? start - 1 : text.size();
}

} // namespace qel
