// Byte strings in UTF-8, as a UTF-8 session holds its texts: names compared
// without regard to case, and where a text may be cut without splitting a
// character. Lengths are in bytes, as the server counts them.
//
// Case rules: the letters of ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic have their case partner, letter for letter (E acute and e acute,
// omega and Omega, zhe and Zhe; final sigma goes with sigma). Every other
// character compares only with itself: sharp s is not "SS", the Turkish dotted
// capital I and dotless small i have no partner, and a byte that is no part of
// a well-formed character matches only the same byte.
#pragma once

#include "platform/Platform.h"

#include <cstddef>
#include <string_view>

namespace qel {

bool Utf8SameText(std::string_view a, std::string_view b);

// Equality without regard to case by the rules of a session's encoding: those
// of the ANSI code page (AnsiSameText, the platform's case table) or of UTF-8
// above. Names of columns, streams and host variables compare through here.
bool SameText(std::string_view a, std::string_view b, platform::TextEncoding encoding);

// The length of the longest prefix of text, at most limit bytes, that does
// not end inside a character: where a value cut at limit bytes ends.
std::size_t Utf8CutLength(std::string_view text, std::size_t limit);

// The length of text without a character that its last bytes only begin:
// what is left of a value that someone else cut by bytes.
std::size_t Utf8CompleteLength(std::string_view text);

} // namespace qel
