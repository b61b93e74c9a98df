// SHA-256 and PBKDF2-HMAC-SHA256, for salted password hashes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dblib {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    void Update(std::string_view data);
    Sha256Digest Finish();

private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;
};

// One 32-byte block of PBKDF2 (all a 32-byte key needs).
Sha256Digest Pbkdf2Sha256(std::string_view password, std::string_view salt,
                          std::uint32_t iterations);

} // namespace dblib
