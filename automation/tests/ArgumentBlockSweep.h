// Late-bound calls whose argument block itself is malformed or unusual — more
// named arguments than arguments, a named-argument count without its list, a
// named DISPID_PROPERTYPUT on a member that is no put, no arguments and no
// array — for every member an object's type information describes. Blocks
// that break the rules of DISPPARAMS end in E_INVALIDARG; the others in what
// the type library's own Invoke answers for the same block. Nothing reads or
// writes outside the caller's arrays: a reference lies in wait before them,
// and the heaps are validated after every call.
#pragma once

#include <ole2.h>

#include <functional>

namespace qel::com_test {

struct ArgumentBlockTarget {
    IDispatch* object = nullptr;   // called through its IDispatch::Invoke
    ITypeInfo* members = nullptr;  // an interface with its bases, or a dispinterface
    ITypeInfo* standard = nullptr; // the vtable part whose Invoke must answer alike, or nullptr
    IUnknown* standardInstance = nullptr;  // what that Invoke calls
    const wchar_t* goodText = L"x";        // the string arguments of a well-formed call
    std::function<void()> prepare = [] {}; // runs before every call
};

void SweepArgumentBlocks(const ArgumentBlockTarget& target);

} // namespace qel::com_test
