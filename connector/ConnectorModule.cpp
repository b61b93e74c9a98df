#include "connector/ConnectorModule.h"

#include "automation/support/ModuleUsage.h"
#include "connector/ConnectorError.h"

#include <mutex>

namespace qel::connector {

namespace {

com::TModuleUsage usage;
std::mutex libraryMutex;
TComPtr<ITypeLib> library;

} // namespace

HMODULE ModuleHandle() noexcept {
    return com::LinkingModuleHandle();
}

std::wstring ModuleFileName() {
    return com::LinkingModuleFileName();
}

void ObjectCreated() noexcept {
    usage.ObjectCreated();
}

void ObjectDestroyed() noexcept {
    usage.ObjectDestroyed();
}

bool ModuleInUse() noexcept {
    return usage.InUse();
}

TComPtr<ITypeLib> ModuleTypeLibrary() {
    const std::lock_guard lock(libraryMutex);
    if (!library) {
        const std::wstring file = ModuleFileName();
        if (file.empty()) {
            throw EConnectorError(E_FAIL, "The connector cannot find its own module file");
        }
        const HRESULT loaded = LoadTypeLibEx(file.c_str(), REGKIND_NONE, library.Receive());
        if (FAILED(loaded)) {
            throw EConnectorError(loaded, "The connector cannot load its type library: " +
                                              HResultText(loaded));
        }
    }
    return library;
}

TComPtr<ITypeInfo> ModuleTypeInfo(const GUID& id) {
    TComPtr<ITypeInfo> info;
    const HRESULT found = ModuleTypeLibrary()->GetTypeInfoOfGuid(id, info.Receive());
    if (FAILED(found)) {
        throw EConnectorError(found, "The connector's type library lacks one of its types: " +
                                         HResultText(found));
    }
    return info;
}

void ReleaseModuleTypeLibrary() noexcept {
    const std::lock_guard lock(libraryMutex);
    library.Reset();
}

} // namespace qel::connector
