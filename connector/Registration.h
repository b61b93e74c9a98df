// Registration of the connector under the classes root: its type library and
// its class (class id, in-process server, ProgID, version, type library). The
// 32- and 64-bit builds register their class in their own registry views and
// share the ProgID and TypeLib keys, so unregistering one build leaves alone
// what the other still needs.
#pragma once

#include <ole2.h>

namespace qel::connector {

// S_OK, or SELFREG_E_CLASS / SELFREG_E_TYPELIB when a step fails.
HRESULT RegisterConnector() noexcept;
// Entries already missing are no failure.
HRESULT UnregisterConnector() noexcept;

} // namespace qel::connector
