// The components' exception: a message and a 32-bit error code, 0 for the
// errors the components detect themselves. Drivers derive their own classes
// from it for database status codes. The message is a byte string in the
// encoding of the session that raised it (the ANSI code page when none did).
#pragma once

#include "platform/Platform.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qel {

class EVarnelException : public std::runtime_error {
public:
    EVarnelException(const std::string& message, std::int32_t errorCode,
                     platform::TextEncoding encoding = platform::TextEncoding::Ansi)
        : std::runtime_error(message), errorCode_(errorCode), encoding_(encoding) {}

    std::string Message() const { return what(); }
    std::int32_t ErrorCode() const noexcept { return errorCode_; }
    platform::TextEncoding TextEncoding() const noexcept { return encoding_; }

private:
    std::int32_t errorCode_;
    platform::TextEncoding encoding_;
};

} // namespace qel
