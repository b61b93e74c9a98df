// VARIANT arguments into the components' Variant and Variant results back out.
// By-reference arguments are looked through (what a script passes for a
// variable is VT_BYREF|VT_VARIANT), so that a variable holding a number is a
// column number and a variable holding a value binds that value. Kinds the
// components do not know (objects, other integers, decimals, arrays of other
// elements) arrive as Variant::Other and are handled by the components' rules
// for unknown values.
#pragma once

#include "core/Variant.h"
#include "platform/Platform.h"

#include <ole2.h>

namespace qel::automation {

// What a conversion of a variant argument that cannot be made reports.
inline constexpr const char* kInvalidVariantTypeConversion = "Invalid variant type conversion";

// The caller's value, dereferenced; throws EAutomationError for a reference
// that cannot be followed.
Variant VariantFromArgument(const VARIANT& argument);

// An optional host-variable argument: Null when it was left out (VT_ERROR),
// else the dereferenced value.
Variant ValuesFromArgument(const VARIANT& argument);

// Writes a component's value into an [out] VARIANT that the caller has not
// initialised; a byte string, text in the encoding, becomes a BSTR. Throws
// std::bad_alloc or EAutomationError; result is left empty then.
void VariantToResult(const Variant& value, VARIANT* result, platform::TextEncoding encoding);

} // namespace qel::automation
