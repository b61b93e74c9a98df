#include "platform/Platform.h"

#include <windows.h>

#include <algorithm>

namespace qel::platform {

namespace {

// The conversions take a DWORD length.
constexpr std::size_t kChunk = 0x40000000;

} // namespace

void AnsiToOemChars(const char* source, char* target, std::size_t length) {
    for (std::size_t done = 0; done < length; done += kChunk) {
        CharToOemBuffA(source + done, target + done,
                       static_cast<DWORD>(std::min(kChunk, length - done)));
    }
}

void OemToAnsiChars(const char* source, char* target, std::size_t length) {
    for (std::size_t done = 0; done < length; done += kChunk) {
        OemToCharBuffA(source + done, target + done,
                       static_cast<DWORD>(std::min(kChunk, length - done)));
    }
}

} // namespace qel::platform
