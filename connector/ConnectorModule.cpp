#include "connector/ConnectorModule.h"

#include "connector/ConnectorError.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace qel::connector {

namespace {

std::atomic<long> objectCount{0};
std::mutex libraryMutex;
TComPtr<ITypeLib> library;

} // namespace

HMODULE ModuleHandle() noexcept {
    // The address of this function lies in the module that holds the connector.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ModuleHandle), &module);
    return module;
}

std::wstring ModuleFileName() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const auto size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(ModuleHandle(), buffer.data(), size);
        if (length == 0) {
            return {};
        }
        if (length < size) {
            return std::wstring(buffer.data(), length);
        }
        buffer.resize(buffer.size() * 2);
    }
}

void ObjectCreated() noexcept {
    ++objectCount;
}

void ObjectDestroyed() noexcept {
    --objectCount;
}

bool ModuleInUse() noexcept {
    return objectCount.load() != 0;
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
