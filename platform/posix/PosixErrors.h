// The POSIX side's record of the last failure, which LastErrorCode and
// LastErrorText report, and the path spelling shared by every call.
#pragma once

#include <cstdint>
#include <string>

namespace qel::platform::posix {

// Records a failure of this thread's last platform call.
void RecordError(std::uint32_t code, std::string text);
// Records errno as the failing call left it, with the system's text for it.
void RecordErrno();

// The layers above build Windows-style paths: a backslash separates directories.
std::string ToPosixPath(const std::string& path);

} // namespace qel::platform::posix
