#include "platform/Platform.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>

namespace qel::platform {
namespace {

TEST(ExecutablePagesTest, GeneratedCodeRunsAnywhereInThePages) {
#if !defined(__i386__) && !defined(__x86_64__)
    GTEST_SKIP() << "the generated code is x86 code";
#endif
    constexpr std::size_t kSize = 8192;
    void* pages = AllocateExecutablePages(kSize);
    ASSERT_NE(pages, nullptr) << LastErrorText();

    struct Case {
        std::size_t offset;
        std::uint32_t value;
    };
    // At the start of the first page and at the very end of the second.
    for (const Case c : {Case{0, 0x12345678}, Case{kSize - 6, 42}}) {
        // mov eax, imm32; ret: the same bytes in 32- and 64-bit code.
        std::array<unsigned char, 6> code{0xB8, 0, 0, 0, 0, 0xC3};
        std::memcpy(&code[1], &c.value, sizeof c.value);
        unsigned char* target = static_cast<unsigned char*>(pages) + c.offset;
        std::memcpy(target, code.data(), code.size());
        FlushCodeCache(target, code.size());

        const auto function = reinterpret_cast<std::uint32_t (*)()>(target);
        EXPECT_EQ(function(), c.value);
    }
    ReleaseExecutablePages(pages, kSize);
}

} // namespace
} // namespace qel::platform
