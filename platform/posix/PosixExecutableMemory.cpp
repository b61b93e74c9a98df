#include "platform/Platform.h"
#include "platform/posix/PosixErrors.h"

#include <sys/mman.h>

namespace qel::platform {

void* AllocateExecutablePages(std::size_t size) {
    void* pages =
        mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        posix::RecordErrno();
        return nullptr;
    }
    return pages;
}

void ReleaseExecutablePages(void* pages, std::size_t size) {
    if (pages != nullptr && munmap(pages, size) != 0) {
        posix::RecordErrno();
    }
}

void FlushCodeCache(void* code, std::size_t size) {
    char* begin = static_cast<char*>(code);
    __builtin___clear_cache(begin, begin + size);
}

} // namespace qel::platform
