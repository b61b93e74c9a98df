#include "platform/Platform.h"
#include "platform/posix/PosixErrors.h"

#include <cerrno>
#include <unistd.h>

namespace qel::platform {

std::string WorkingDirectory() {
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(buffer.find('\0'));
            return buffer;
        }
        if (errno != ERANGE) {
            posix::RecordErrno();
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool ChangeWorkingDirectory(const std::string& path) {
    if (chdir(posix::ToPosixPath(path).c_str()) != 0) {
        posix::RecordErrno();
        return false;
    }
    return true;
}

} // namespace qel::platform
