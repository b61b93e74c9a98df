// Reads the subset of the interface definition language that the type library's source uses:
// imports, one library with enumerations, dual interfaces, dispatch interfaces and classes.
// Anything else stops the reader with the line it found it on, so that a construct the reference
// would silently leave out is noticed when it is first written.
#pragma once

#include "docs/tools/IdlModel.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace qel::idl {

class IdlError : public std::runtime_error {
public:
    IdlError(const std::string& source, int line, const std::string& what);
    int line() const { return line_; }

private:
    int line_;
};

Library parseIdl(std::string_view text, const std::string& sourceName);

} // namespace qel::idl
