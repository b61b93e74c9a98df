// The argument block of a late-bound call, checked before anything reads it.
// Standard dispatch refuses a missing block and more named arguments than
// arguments with E_INVALIDARG, before it looks at the member; a count whose
// array is missing is refused the same way, since nothing may be read
// through it (the system's own Invoke would). A block that passes holds
// cArgs arguments and cNamedArgs named ones, the named ones first; whether
// they fit the member is the member's dispatch's to judge.
#pragma once

#include <ole2.h>

namespace qel::com {

HRESULT CheckArgumentBlock(const DISPPARAMS* params) noexcept;

} // namespace qel::com
