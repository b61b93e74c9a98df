// Workgroup connects are serialised between the processes of the machine by a
// named mutex; an attempt waits at most 10 s for it and then goes on.
#include "asa/tests/DriverTestSupport.h"

namespace qel::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class WorkgroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoginToFile(*session, directory.NewDatabase("test.db"));
        session->SetServerType(stWorkgroup);
    }

    // Another process holds the mutex for holdMs; returns how long the connect
    // took from the moment the other process had it.
    milliseconds ConnectWhileHeld(int holdMs, std::unique_ptr<ChildProcess>& holder) {
        holder = ChildProcess::Start(
            {kHoldTimingMutexArgument, signals.Path().string(), std::to_string(holdMs)});
        if (!holder) {
            ADD_FAILURE() << "the second process did not start";
            return {};
        }
        if (!WaitForFile(signals.Path() / "held", milliseconds(30000))) {
            ADD_FAILURE() << "the second process never held the mutex";
            return {};
        }
        const Clock::time_point start = Clock::now();
        session->Open();
        return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    }

    ScratchDirectory directory;
    ScratchDirectory signals;
    std::unique_ptr<TAsaSession> session = NewSession(7);
};

TEST_F(WorkgroupTest, WaitsUntilAnotherProcessReleasesTheMutex) {
    std::unique_ptr<ChildProcess> holder;
    const milliseconds took = ConnectWhileHeld(1500, holder);
    EXPECT_TRUE(session->Connected()) << session->LastError();
    EXPECT_GE(took.count(), 1200);
    EXPECT_LT(took.count(), 9000);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->WaitForExit(), 0);
}

TEST_F(WorkgroupTest, GoesOnAfterTenSecondsWhenTheMutexIsNotReleased) {
    std::unique_ptr<ChildProcess> holder;
    const milliseconds took = ConnectWhileHeld(30000, holder);
    EXPECT_TRUE(session->Connected()) << session->LastError();
    EXPECT_GE(took.count(), 9500);
    EXPECT_LT(took.count(), 20000);
}

} // namespace
} // namespace qel::test
