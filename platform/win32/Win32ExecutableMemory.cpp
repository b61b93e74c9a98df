#include "platform/Platform.h"

#include <windows.h>

namespace qel::platform {

void* AllocateExecutablePages(std::size_t size) {
    return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
}

void ReleaseExecutablePages(void* pages, std::size_t size) {
    if (pages != nullptr) {
        VirtualFree(pages, size, MEM_DECOMMIT);
        VirtualFree(pages, 0, MEM_RELEASE);
    }
}

void FlushCodeCache(void* code, std::size_t size) {
    FlushInstructionCache(GetCurrentProcess(), code, size);
}

} // namespace qel::platform
