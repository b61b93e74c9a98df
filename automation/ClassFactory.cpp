#include "automation/ClassFactory.h"

#include "automation/AxAsa.h"
#include "automation/ServerModule.h"

namespace qel::automation {

namespace {

TClassFactory sessionFactory(XAsaSessionClass, &CreateXAsaSession);
TClassFactory sqlFactory(XAsaSQLClass, &CreateXAsaSQL);

} // namespace

const std::vector<TClassFactory*>& ServerClassFactories() {
    static const std::vector<TClassFactory*> factories{&sessionFactory, &sqlFactory};
    return factories;
}

TClassFactory* FindClassFactory(REFCLSID classId) noexcept {
    for (TClassFactory* factory : ServerClassFactories()) {
        if (*factory->Class().classId == classId) {
            return factory;
        }
    }
    return nullptr;
}

HRESULT TClassFactory::QueryInterface(REFIID iid, void** result) {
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

ULONG TClassFactory::AddRef() {
    FactoryReferenced();
    return ++references_;
}

ULONG TClassFactory::Release() {
    // The factory itself lives as long as the module.
    FactoryReleased();
    return --references_;
}

HRESULT TClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** result) {
    if (result == nullptr) {
        return E_POINTER;
    }
    *result = nullptr;
    // An aggregating object must hold the new object's own IUnknown.
    if (outer != nullptr && iid != IID_IUnknown) {
        return CLASS_E_NOAGGREGATION;
    }
    return create_(outer, iid, result);
}

HRESULT TClassFactory::LockServer(BOOL lock) {
    LockServerModule(lock != FALSE);
    return S_OK;
}

HRESULT ReportCreationFailure(const TAutoClass& autoClass) noexcept {
    const HRESULT reported = ReportCurrentException({autoClass.progId, autoClass.ErrorInterface()});
    return reported == E_OUTOFMEMORY ? reported : E_UNEXPECTED;
}

} // namespace qel::automation
