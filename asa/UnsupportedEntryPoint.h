// What an entry point the loaded client library lacks is bound to: a stub with
// exactly the entry point's own signature and calling convention, one per
// signature. A 32-bit stdcall callee removes its arguments from the stack, so
// a stub of any other signature would leave the caller's stack wrong; calling
// the right one raises "Function not supported by this version of the Database
// Interface library" instead.
#pragma once

#include "core/VarnelSession.h"

// The driver binds the library at run time and never links it.
#ifndef DBLIB_NO_PROTOTYPES
#define DBLIB_NO_PROTOTYPES
#endif
#include "dblib/dblib.h"

namespace qel {

template <typename Function>
struct UnsupportedEntryPointFor;

template <typename Result, typename... Parameters>
struct UnsupportedEntryPointFor<Result(DBLIB_CALL*)(Parameters...)> {
    static Result DBLIB_CALL Call(Parameters...) { UnsupportedEntryPoint(); }
};

// The stub standing in for an entry point of type Function.
template <typename Function>
constexpr Function UnsupportedStub() {
    return &UnsupportedEntryPointFor<Function>::Call;
}

} // namespace qel
