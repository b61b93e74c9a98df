#include "automation/Registration.h"

#include "automation/ClassFactory.h"
#include "automation/ServerModule.h"
#include "automation/support/ServerRegistration.h"

#include <QELASA_TLB.h>
#include <vector>

namespace qel::automation {

namespace {

// Every failure is E_FAIL, whatever the step.
const com::TServerRegistration kRegistration(LIBID_QELASA, {E_FAIL, E_FAIL, E_FAIL});

std::vector<com::TRegisteredClass> ServerClasses() {
    std::vector<com::TRegisteredClass> classes;
    for (const TClassFactory* factory : ServerClassFactories()) {
        const TAutoClass& autoClass = factory->Class();
        // The classes have no description: empty strings where one is written.
        classes.push_back({autoClass.classId, autoClass.progId, L""});
    }
    return classes;
}

} // namespace

HRESULT RegisterServer() noexcept {
    try {
        return kRegistration.Register(ServerModuleFileName(), ServerClasses());
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT UnregisterServer() noexcept {
    try {
        return kRegistration.Unregister(ServerModuleFileName(), ServerClasses());
    } catch (...) {
        return E_FAIL;
    }
}

} // namespace qel::automation
