#include "connector/Registration.h"

#include "automation/support/ServerRegistration.h"
#include "connector/ConnectorModule.h"

#include <QELEVENTS_TLB.h>
#include <olectl.h>

namespace qel::connector {

namespace {

const com::TServerRegistration kRegistration(LIBID_QELEVENTS,
                                             {SELFREG_E_CLASS, SELFREG_E_TYPELIB, E_OUTOFMEMORY});

const com::TRegisteredClass kConnectorClass{&CLSID_Connector, L"QelEvents.Connector",
                                            L"QelEvents Connector"};

} // namespace

HRESULT RegisterConnector() noexcept {
    try {
        return kRegistration.Register(ModuleFileName(), {kConnectorClass});
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT UnregisterConnector() noexcept {
    try {
        return kRegistration.Unregister(ModuleFileName(), {kConnectorClass});
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

} // namespace qel::connector
