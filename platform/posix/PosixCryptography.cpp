#include "platform/Platform.h"
#include "platform/posix/PosixErrors.h"

#include <cerrno>
#include <climits>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace qel::platform {

namespace {

// OpenSSL's reason for the failure it queued last.
bool Failed() {
    const unsigned long code = ERR_get_error();
    char text[256] = "OpenSSL failed";
    if (code != 0) {
        ERR_error_string_n(code, text, sizeof text);
    }
    ERR_clear_error();
    posix::RecordError(EIO, text);
    return false;
}

bool InvalidArgument() {
    errno = EINVAL;
    posix::RecordErrno();
    return false;
}

bool FitsInt(std::size_t size) {
    return size <= static_cast<std::size_t>(INT_MAX);
}

} // namespace

bool DerivePbkdf2HmacSha256(std::string_view password, std::string_view salt,
                            std::uint32_t iterations, std::span<std::uint8_t> key) {
    if (iterations == 0 || iterations > static_cast<std::uint32_t>(INT_MAX) || key.empty() ||
        !FitsInt(password.size()) || !FitsInt(salt.size()) || !FitsInt(key.size())) {
        return InvalidArgument();
    }
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                             reinterpret_cast<const unsigned char*>(salt.data()),
                             static_cast<int>(salt.size()), static_cast<int>(iterations),
                             EVP_sha256(), static_cast<int>(key.size()), key.data()) == 1 ||
           Failed();
}

bool FillSecureRandom(std::span<std::uint8_t> bytes) {
    if (!FitsInt(bytes.size())) {
        return InvalidArgument();
    }
    return RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1 || Failed();
}

} // namespace qel::platform
