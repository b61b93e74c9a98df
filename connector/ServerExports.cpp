// The four entry points of the connector's module, exported undecorated
// through qelevents.def, and its one class factory.
#include "connector/ConnectorModule.h"
#include "connector/EventConnector.h"
#include "connector/Registration.h"

#include <ole2.h>

#include <QELEVENTS_TLB.h>
#include <atomic>

using namespace qel::connector;

namespace {

// Lives as long as the module; its references count as the module's objects.
class TConnectorFactory final : public IClassFactory {
public:
    TConnectorFactory() = default;
    TConnectorFactory(const TConnectorFactory&) = delete;
    TConnectorFactory& operator=(const TConnectorFactory&) = delete;
    virtual ~TConnectorFactory() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
        if (result == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            AddRef();
            *result = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *result = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        ObjectCreated();
        return ++references_;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        ObjectDestroyed();
        return --references_;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** result) override {
        if (result == nullptr) {
            return E_POINTER;
        }
        *result = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        return TEventConnector::Create(iid, result);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock != FALSE) {
            ObjectCreated();
        } else {
            ObjectDestroyed();
        }
        return S_OK;
    }

private:
    std::atomic<ULONG> references_{0};
};

TConnectorFactory factory;

} // namespace

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, LPVOID* result) {
    if (result == nullptr) {
        return E_POINTER;
    }
    *result = nullptr;
    if (classId != CLSID_Connector) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return factory.QueryInterface(iid, result);
}

STDAPI DllCanUnloadNow() {
    if (ModuleInUse()) {
        return S_FALSE;
    }
    ReleaseModuleTypeLibrary();
    return S_OK;
}

STDAPI DllRegisterServer() {
    return RegisterConnector();
}

STDAPI DllUnregisterServer() {
    return UnregisterConnector();
}
