// Writes the object-model reference, in Markdown, from a library read by the IDL reader.
#pragma once

#include "docs/tools/IdlModel.h"

#include <stdexcept>
#include <string>

namespace qel::idl {

// A library that the reference cannot describe faithfully: a base interface, a class's interface
// or a member's type that names nothing the library or the standard library offers.
class ReferenceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// sourceName is the file name shown as the reference's source ("QELASA.idl").
std::string writeReference(const Library& library, const std::string& sourceName);

} // namespace qel::idl
