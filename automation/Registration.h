// Registration of the module under the classes root: its type library and,
// per class, the class id, in-process server, ProgID, version and type library
// keys. 32- and 64-bit builds register the same classes in their own registry
// views but share the ProgID, Interface and TypeLib keys, so unregistering one
// build leaves alone what the other still needs.
#pragma once

#include <ole2.h>

namespace qel::automation {

// S_OK, or E_FAIL when a step fails; what was written before stays.
HRESULT RegisterServer() noexcept;
// S_OK, or E_FAIL when a step fails; what was deleted before stays deleted.
// Entries already missing are no failure.
HRESULT UnregisterServer() noexcept;

} // namespace qel::automation
