// The connector's module: its file, the count of its live objects and locks
// (it may be unloaded only at zero), and its type library, loaded from the
// module's own resource once and kept until the module is unloaded.
#pragma once

#include "automation/ComPtr.h"
#include "automation/support/ModuleUsage.h"

#include <ole2.h>
#include <windows.h>

#include <string>

namespace qel::connector {

using automation::TComPtr;

HMODULE ModuleHandle() noexcept;
std::wstring ModuleFileName();

void ObjectCreated() noexcept;
void ObjectDestroyed() noexcept;
bool ModuleInUse() noexcept;

// Counts one live object of the module for the lifetime of the member.
using TModuleObjectCount = com::TObjectCount<&ObjectCreated, &ObjectDestroyed>;

// The module's type library and one of its types; throw EConnectorError when
// they cannot be had.
TComPtr<ITypeLib> ModuleTypeLibrary();
TComPtr<ITypeInfo> ModuleTypeInfo(const GUID& id);
void ReleaseModuleTypeLibrary() noexcept;

} // namespace qel::connector
