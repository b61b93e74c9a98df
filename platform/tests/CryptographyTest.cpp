// Password hashing through the system's cryptography: the published
// PBKDF2-HMAC-SHA256 vectors (one and several blocks, a partial last block,
// NUL bytes inside password and salt), its refusals, and random bytes.
#include "platform/Platform.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qel::platform {
namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

TEST(CryptographyTest, DerivesThePublishedPbkdf2HmacSha256Vectors) {
    using namespace std::string_literals;
    struct Vector {
        std::string password;
        std::string salt;
        std::uint32_t iterations;
        const char* key;
    };
    const Vector vectors[] = {
        {"password", "salt", 1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {"password", "salt", 2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {"password", "salt", 4096,
         "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
        {"pass\0word"s, "sa\0lt"s, 4096, "89b69d0516f829893c696226650a8687"},
        // RFC 7914, section 11: two full blocks.
        {"passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
    };
    for (const Vector& vector : vectors) {
        std::vector<std::uint8_t> key(std::string_view(vector.key).size() / 2);
        ASSERT_TRUE(DerivePbkdf2HmacSha256(vector.password, vector.salt, vector.iterations, key))
            << LastErrorText();
        EXPECT_EQ(Hex(key), vector.key) << vector.iterations << " iterations";
    }
}

TEST(CryptographyTest, RefusesNoIterationsAndAnEmptyKey) {
    std::array<std::uint8_t, 32> key{};
    EXPECT_FALSE(DerivePbkdf2HmacSha256("password", "salt", 0, key));
    EXPECT_NE(LastErrorCode(), 0u);
    EXPECT_FALSE(DerivePbkdf2HmacSha256("password", "salt", 1, std::span<std::uint8_t>()));
}

TEST(CryptographyTest, RandomBytesDifferFromDrawToDraw) {
    std::array<std::uint8_t, 32> first{};
    std::array<std::uint8_t, 32> second{};
    ASSERT_TRUE(FillSecureRandom(first)) << LastErrorText();
    ASSERT_TRUE(FillSecureRandom(second)) << LastErrorText();
    // Equal 256-bit draws, or an all-zero one, would mean nothing was drawn.
    EXPECT_NE(first, second);
    EXPECT_NE(first, (std::array<std::uint8_t, 32>{}));
}

} // namespace
} // namespace qel::platform
