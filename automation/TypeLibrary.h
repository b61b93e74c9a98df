// The module's own type library (resource TYPELIB 1 of the module file) and
// the type information each class dispatches through, loaded once per process
// and kept until the module may be unloaded.
#pragma once

#include "automation/AutoClass.h"
#include "automation/ComPtr.h"

#include <ole2.h>

#include <map>
#include <memory>
#include <vector>

namespace qel::automation {

struct TClassTypeInfo {
    TComPtr<ITypeInfo> dispatchInfo; // the default interface as clients see it
    TComPtr<ITypeInfo> vtableInfo;   // its vtable part, which Invoke calls through
    TComPtr<ITypeInfo> classInfo;    // the coclass
    TComPtr<ITypeInfo> eventInfo;    // the default source; empty without events
    // By member id: the positions of the [in, out] BSTR* parameters of its method.
    std::map<MEMBERID, std::vector<UINT>> inOutStringParameters;
};

// Throws EAutomationError when the library or one of the class's types cannot be had.
TComPtr<ITypeLib> ServerTypeLibrary();
std::shared_ptr<const TClassTypeInfo> ClassTypeInfo(const TAutoClass& autoClass);
// Drops the cached library and type information; objects still alive keep theirs.
void ReleaseServerTypeLibrary() noexcept;

} // namespace qel::automation
