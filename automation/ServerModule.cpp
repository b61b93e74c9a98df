#include "automation/ServerModule.h"

#include "automation/support/ModuleUsage.h"

namespace qel::automation {

namespace {

com::TModuleUsage usage;

} // namespace

HMODULE ServerModuleHandle() noexcept {
    return com::LinkingModuleHandle();
}

std::wstring ServerModuleFileName() {
    return com::LinkingModuleFileName();
}

void ObjectCreated() noexcept {
    usage.ObjectCreated();
}

void ObjectDestroyed() noexcept {
    usage.ObjectDestroyed();
}

void LockServerModule(bool lock) noexcept {
    usage.Lock(lock);
}

void FactoryReferenced() noexcept {
    usage.FactoryReferenced();
}

void FactoryReleased() noexcept {
    usage.FactoryReleased();
}

bool ServerModuleInUse() noexcept {
    return usage.InUse();
}

} // namespace qel::automation
