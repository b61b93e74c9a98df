// The parts of LocalFile that do not depend on the operating system.
#include "platform/Platform.h"

#include <utility>

namespace qel::platform {

LocalFile::LocalFile(LocalFile&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}

LocalFile& LocalFile::operator=(LocalFile&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, kClosed);
    }
    return *this;
}

// A file given up unclosed has no one left to hear of a failure.
LocalFile::~LocalFile() {
    Close();
}

} // namespace qel::platform
