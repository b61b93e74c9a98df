#include "automation/ServerModule.h"

#include <atomic>
#include <vector>

namespace qel::automation {

namespace {

std::atomic<long> objectCount{0};
std::atomic<long> factoryCount{0};

} // namespace

HMODULE ServerModuleHandle() noexcept {
    // The address of this function lies in the module that holds the server.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ServerModuleHandle), &module);
    return module;
}

std::wstring ServerModuleFileName() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(ServerModuleHandle(), buffer.data(), size);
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

void LockServerModule(bool lock) noexcept {
    if (lock) {
        ++objectCount;
    } else {
        --objectCount;
    }
}

void FactoryReferenced() noexcept {
    ++factoryCount;
}

void FactoryReleased() noexcept {
    --factoryCount;
}

bool ServerModuleInUse() noexcept {
    return objectCount.load() != 0 || factoryCount.load() != 0;
}

} // namespace qel::automation
