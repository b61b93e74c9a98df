#include "platform/Platform.h"

#include <windows.h>

#include <bcrypt.h>
#include <climits>
#include <winternl.h>

namespace qel::platform {

namespace {

// The failure of a CNG call as a system error code, as LastErrorCode reports.
bool Failed(NTSTATUS status) {
    SetLastError(RtlNtStatusToDosError(status));
    return false;
}

bool InvalidArgument() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

// CNG takes its inputs as modifiable bytes without changing them.
PUCHAR Bytes(std::string_view text) {
    return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
}

} // namespace

bool DerivePbkdf2HmacSha256(std::string_view password, std::string_view salt,
                            std::uint32_t iterations, std::span<std::uint8_t> key) {
    if (iterations == 0 || key.empty() || password.size() > ULONG_MAX || salt.size() > ULONG_MAX ||
        key.size() > ULONG_MAX) {
        return InvalidArgument();
    }
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                  BCRYPT_ALG_HANDLE_HMAC_FLAG);
    if (!BCRYPT_SUCCESS(status)) {
        return Failed(status);
    }
    status = BCryptDeriveKeyPBKDF2(algorithm, Bytes(password), static_cast<ULONG>(password.size()),
                                   Bytes(salt), static_cast<ULONG>(salt.size()), iterations,
                                   key.data(), static_cast<ULONG>(key.size()), 0);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return BCRYPT_SUCCESS(status) || Failed(status);
}

bool FillSecureRandom(std::span<std::uint8_t> bytes) {
    if (bytes.size() > ULONG_MAX) {
        return InvalidArgument();
    }
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    return BCRYPT_SUCCESS(status) || Failed(status);
}

} // namespace qel::platform
