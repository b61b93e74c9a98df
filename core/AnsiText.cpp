#include "core/AnsiText.h"

#include <algorithm>

namespace qel {

namespace {

unsigned char UpperByte(unsigned char c) {
    if (c >= 'a' && c <= 'z') {
        return static_cast<unsigned char>(c - ('a' - 'A'));
    }
    // 0xF7 is the division sign; its counterpart 0xD7 is the multiplication sign.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
        return static_cast<unsigned char>(c - 0x20);
    }
    switch (c) {
    case 0x9A: // s caron
    case 0x9C: // oe ligature
    case 0x9E: // z caron
        return static_cast<unsigned char>(c - 0x10);
    case 0xFF: // y diaeresis; its capital sits in the 0x80 block
        return 0x9F;
    default:
        return c;
    }
}

} // namespace

char AnsiUpperChar(char c) {
    return static_cast<char>(UpperByte(static_cast<unsigned char>(c)));
}

bool AnsiSameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && AnsiCompareText(a, b) == 0;
}

int AnsiCompareText(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const int ua = UpperByte(static_cast<unsigned char>(a[i]));
        const int ub = UpperByte(static_cast<unsigned char>(b[i]));
        if (ua != ub) {
            return ua - ub;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

} // namespace qel
