// The four entry points of the in-process server, exported undecorated
// through qelasa.def.
#include "automation/ClassFactory.h"
#include "automation/Registration.h"
#include "automation/ServerModule.h"
#include "automation/TypeLibrary.h"

#include <ole2.h>

using namespace qel::automation;

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, LPVOID* result) {
    if (result == nullptr) {
        return E_POINTER;
    }
    *result = nullptr;
    TClassFactory* factory = FindClassFactory(classId);
    if (factory == nullptr) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return factory->QueryInterface(iid, result);
}

STDAPI DllCanUnloadNow() {
    if (ServerModuleInUse()) {
        return S_FALSE;
    }
    // The module goes next: what it holds of the system's goes first.
    ReleaseServerTypeLibrary();
    return S_OK;
}

STDAPI DllRegisterServer() {
    return RegisterServer();
}

STDAPI DllUnregisterServer() {
    return UnregisterServer();
}
