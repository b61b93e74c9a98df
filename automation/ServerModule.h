// The in-process server module: its file and its two counts. The object count
// covers every live object of the module and every LockServer lock; the
// factory count every reference to a class factory handed out. The module may
// be unloaded only while both are zero. Both change atomically, since
// factories may be used from several apartments.
#pragma once

#include "automation/support/ModuleUsage.h"

#include <windows.h>

#include <string>

namespace qel::automation {

// The module that holds this code (the server DLL, or a program linking it).
HMODULE ServerModuleHandle() noexcept;
// Its full path.
std::wstring ServerModuleFileName();

void ObjectCreated() noexcept;
void ObjectDestroyed() noexcept;
void LockServerModule(bool lock) noexcept;
void FactoryReferenced() noexcept;
void FactoryReleased() noexcept;
bool ServerModuleInUse() noexcept;

// Counts one live object of the module for the lifetime of the member.
using TModuleObjectCount = com::TObjectCount<&ObjectCreated, &ObjectDestroyed>;

} // namespace qel::automation
