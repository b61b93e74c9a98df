#include "platform/Platform.h"

#include <chrono>
#include <gtest/gtest.h>

namespace qel::platform {
namespace {

TEST(SleepTest, SleepsAtLeastTheTimeAsked) {
    const auto start = std::chrono::steady_clock::now();
    SleepMilliseconds(60);
    // A little slack for Windows' timer granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

} // namespace
} // namespace qel::platform
