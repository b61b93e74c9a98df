#include "platform/Platform.h"

#include <windows.h>

namespace qel::platform {

void SleepMilliseconds(std::uint32_t milliseconds) {
    Sleep(milliseconds);
}

} // namespace qel::platform
