// What the two implementations of the case tables share.
#pragma once

#include "platform/Platform.h"

namespace qel::platform::detail {

// A table in which only the ASCII letters have partners: the rules every code
// page starts from.
CaseTable AsciiCaseTable() noexcept;

} // namespace qel::platform::detail
