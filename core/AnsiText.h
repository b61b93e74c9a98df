// Letter case of byte strings in the ANSI code page, by the platform's table
// of the system's code page (Windows: made from the system's conversions;
// elsewhere Windows-1252): names of columns, streams and host variables and
// the tokenizer's keywords compare through here.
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
