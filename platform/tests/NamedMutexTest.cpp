#include "platform/Platform.h"
#include "platform/tests/PlatformTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace qel::platform {
namespace {

using WaitResult = NamedMutex::WaitResult;
using namespace std::chrono_literals;

constexpr int kChildExitedHoldingTheMutex = 7;

// Unique to this run; the backslash is Windows' namespace separator.
std::string MutexName(const std::string& purpose) {
    return "Local\\qel-platform-test-" + purpose + "-" + std::to_string(test::CurrentProcessId());
}

// Another thread is another owner for a Windows mutex.
WaitResult WaitOnAnotherThread(NamedMutex& mutex, std::uint32_t timeoutMilliseconds) {
    WaitResult result = WaitResult::Failed;
    std::thread([&] {
        result = mutex.Wait(timeoutMilliseconds);
        if (result == WaitResult::Acquired || result == WaitResult::Abandoned) {
            mutex.Release();
        }
    }).join();
    return result;
}

TEST(NamedMutexTest, OwnerWaitsRecursivelyAndReleasesAsOften) {
    const std::string name = MutexName("recursive");
    const auto mutex = NamedMutex::Open(name);
    const auto sameName = NamedMutex::Open(name);
    ASSERT_TRUE(mutex && sameName) << LastErrorText();

    EXPECT_EQ(mutex->Wait(0), WaitResult::Acquired);
    EXPECT_EQ(mutex->Wait(0), WaitResult::Acquired);
    EXPECT_TRUE(mutex->Release()) << LastErrorText();
    EXPECT_EQ(WaitOnAnotherThread(*sameName, 50), WaitResult::TimedOut);

    EXPECT_TRUE(mutex->Release()) << LastErrorText();
    EXPECT_EQ(WaitOnAnotherThread(*sameName, 1000), WaitResult::Acquired);

    EXPECT_FALSE(mutex->Release());
    EXPECT_TRUE(test::IsTrimmedSystemText(LastErrorText()));
}

TEST(NamedMutexTest, DestroyingTheOwnerGivesTheMutexUp) {
    const std::string name = MutexName("destroyed");
    auto mutex = NamedMutex::Open(name);
    const auto other = NamedMutex::Open(name);
    ASSERT_TRUE(mutex && other) << LastErrorText();
    ASSERT_EQ(mutex->Wait(0), WaitResult::Acquired);
    ASSERT_EQ(mutex->Wait(0), WaitResult::Acquired);
    mutex.reset();
    EXPECT_EQ(WaitOnAnotherThread(*other, 1000), WaitResult::Acquired);
}

TEST(NamedMutexTest, EmptyNameIsRefused) {
    EXPECT_EQ(NamedMutex::Open(""), nullptr);
    EXPECT_TRUE(test::IsTrimmedSystemText(LastErrorText()));
}

TEST(NamedMutexTest, WaitTimesOutWhileAnotherProcessHoldsIt) {
    const test::TemporaryDirectory signals;
    const std::string name = MutexName("processes");
    const auto mutex = NamedMutex::Open(name);
    ASSERT_TRUE(mutex) << LastErrorText();

    const auto child =
        test::ChildProcess::Start({test::kHoldMutexArgument, name, signals.Path().string()});
    ASSERT_TRUE(child) << "could not start the child process";
    ASSERT_TRUE(test::WaitForFile(signals.Path() / "held", 30s)) << "the child never held it";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(mutex->Wait(200), WaitResult::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);

    std::ofstream(signals.Path() / "finish").close();
    EXPECT_EQ(child->WaitForExit(), kChildExitedHoldingTheMutex);
#ifdef _WIN32
    // Windows knows that the holder died without releasing it.
    EXPECT_EQ(mutex->Wait(5000), WaitResult::Abandoned);
#else
    EXPECT_EQ(mutex->Wait(5000), WaitResult::Acquired);
#endif
    EXPECT_TRUE(mutex->Release()) << LastErrorText();
}

} // namespace

namespace test {

int HoldNamedMutexChild(const std::string& name, const std::filesystem::path& signals) {
    const auto mutex = NamedMutex::Open(name);
    if (!mutex || mutex->Wait(10000) != WaitResult::Acquired) {
        return 2;
    }
    std::ofstream(signals / "held").close();
    if (!WaitForFile(signals / "finish", 30s)) {
        return 3;
    }
    // Ends holding the mutex, as a holder that crashes would.
    std::_Exit(kChildExitedHoldingTheMutex);
}

} // namespace test
} // namespace qel::platform
