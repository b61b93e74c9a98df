// Case rules of the ANSI code page (Windows-1252) for byte strings. The core
// may not ask the operating system, so the table of letter pairs lives here:
// ASCII letters, the Latin-1 letters 0xC0-0xDE / 0xE0-0xFE (without the
// multiplication and division signs) and the pairs S/s, OE/oe and Z/z with
// caron (0x8A/0x9A, 0x8C/0x9C, 0x8E/0x9E) and Y with diaeresis (0x9F/0xFF).
// Every other byte, including sharp s (0xDF) and micro sign (0xB5), has no
// case partner and compares only with itself.
#pragma once

#include <string_view>

namespace qel {

// The upper-case form of one byte; bytes without a case partner unchanged.
char AnsiUpperChar(char c);

// Equality of two byte strings without regard to case.
bool AnsiSameText(std::string_view a, std::string_view b);

// Ordering of two byte strings without regard to case: negative when a sorts
// before b, 0 when AnsiSameText holds, positive otherwise. Bytes are compared
// by the unsigned value of their upper-case form, a shorter prefix first; this
// is a byte ordering, not a linguistic one.
int AnsiCompareText(std::string_view a, std::string_view b);

} // namespace qel
