// The case tables of Windows-1252 (the ANSI code page here), 1251 and 1250 as
// Windows makes them: a byte has a partner exactly when both letters are in
// the code page. Sharp s, micro sign, feminine and masculine ordinals and
// every other character without a partner in the code page compare only with
// themselves.
#include "platform/CaseTables.h"

#include <initializer_list>
#include <utility>

namespace qel::platform {

namespace {

using Pairs = std::initializer_list<std::pair<std::uint8_t, std::uint8_t>>; // upper, lower

// upper[lower] := upper for the pairs, and for the run of count letters whose
// capitals begin at first and small letters 0x20 after them (but skip).
CaseTable TableOf(Pairs pairs, std::uint8_t first, int count, int skip) {
    CaseTable table = detail::AsciiCaseTable();
    for (const auto& [upper, lower] : pairs) {
        table.upper[lower] = upper;
    }
    for (int i = 0; i < count; ++i) {
        if (first + i != skip) {
            table.upper[static_cast<std::size_t>(first + i + 0x20)] =
                static_cast<std::uint8_t>(first + i);
        }
    }
    return table;
}

} // namespace

std::optional<CaseTable> MakeCaseTable(std::uint32_t codePage) {
    switch (codePage) {
    case 1252: // Latin-1 letters, S, OE and Z with caron, Y with diaeresis
        return TableOf({{0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E}, {0x9F, 0xFF}}, 0xC0, 31, 0xD7);
    case 1251: // Cyrillic: the Russian alphabet and the letters of the other languages
        return TableOf({{0x80, 0x90},
                        {0x81, 0x83},
                        {0x8A, 0x9A},
                        {0x8C, 0x9C},
                        {0x8D, 0x9D},
                        {0x8E, 0x9E},
                        {0x8F, 0x9F},
                        {0xA1, 0xA2},
                        {0xA3, 0xBC},
                        {0xA5, 0xB4},
                        {0xA8, 0xB8},
                        {0xAA, 0xBA},
                        {0xAF, 0xBF},
                        {0xB2, 0xB3},
                        {0xBD, 0xBE}},
                       0xC0, 32, -1);
    case 1250: // Central European
        return TableOf({{0x8A, 0x9A},
                        {0x8C, 0x9C},
                        {0x8D, 0x9D},
                        {0x8E, 0x9E},
                        {0x8F, 0x9F},
                        {0xA3, 0xB3},
                        {0xA5, 0xB9},
                        {0xAA, 0xBA},
                        {0xAF, 0xBF},
                        {0xBC, 0xBE}},
                       0xC0, 31, 0xD7);
    default:
        return std::nullopt;
    }
}

const CaseTable& AnsiCaseTable() {
    static const CaseTable table = *MakeCaseTable(1252);
    return table;
}

} // namespace qel::platform
