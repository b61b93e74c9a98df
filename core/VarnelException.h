// The components' exception: a message and a 32-bit error code, 0 for the
// errors the components detect themselves. Drivers derive their own classes
// from it for database status codes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qel {

class EVarnelException : public std::runtime_error {
public:
    EVarnelException(const std::string& message, std::int32_t errorCode)
        : std::runtime_error(message), errorCode_(errorCode) {}

    std::string Message() const { return what(); }
    std::int32_t ErrorCode() const noexcept { return errorCode_; }

private:
    std::int32_t errorCode_;
};

} // namespace qel
