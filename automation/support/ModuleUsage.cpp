#include "automation/support/ModuleUsage.h"

#include <vector>

namespace qel::com {

HMODULE LinkingModuleHandle() noexcept {
    // This library is linked statically: the address of this function lies in
    // the module that holds the server.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&LinkingModuleHandle), &module);
    return module;
}

std::wstring LinkingModuleFileName() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const auto size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(LinkingModuleHandle(), buffer.data(), size);
        if (length == 0) {
            return {};
        }
        if (length < size) {
            return std::wstring(buffer.data(), length);
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace qel::com
