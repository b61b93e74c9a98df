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
        LoginToFile(*session, file);
        session->SetServerType(stWorkgroup);
    }

    // Another process holds the mutex for holdMs; returns how long the connect
    // took from the moment the other process had it.
    milliseconds ConnectWhileHeld(int holdMs, std::unique_ptr<ChildProcess>& holder) {
        // The holder belongs to the caller, so the second process is not given up when this
        // function returns and can be waited for afterwards.
        holder = ChildProcess::Start(
            {kHoldTimingMutexArgument, signals.Path().string(), std::to_string(holdMs)});
        if (!holder) {
            // Fatal assertions need a function that returns void, so the failure is recorded and a
            // time of zero returned, which also fails the lower bounds in the tests.
            ADD_FAILURE() << "the second process did not start";
            return {};
        }
        // The file named held signals that the other process has the mutex. Without this wait the
        // session could take it first and connect at once.
        if (!WaitForFile(signals.Path() / "held", milliseconds(30000))) {
            ADD_FAILURE() << "the second process never held the mutex";
            return {};
        }
        // The clock starts only now, so the start-up time of the second process does not count as
        // waiting.
        const Clock::time_point start = Clock::now();
        session->Open();
        return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    }

    // The order of these members matters: file is created inside directory, and destruction runs
    // backwards, so the session goes before the directory with its database.
    ScratchDirectory directory;
    std::string file = directory.NewDatabase("test.db");
    ScratchDirectory signals;
    std::unique_ptr<TAsaSession> session = NewSession(7);
};

TEST_F(WorkgroupTest, WaitsUntilAnotherProcessReleasesTheMutex) {
    std::unique_ptr<ChildProcess> holder;
    const milliseconds took = ConnectWhileHeld(1500, holder);
    EXPECT_TRUE(session->Connected()) << session->LastError();
    // The mutex is held for 1500 ms, but the clock starts a little after that hold began, so 1200
    // is enough. Staying under 9000 shows that the release ended the wait, not the 10 s limit.
    EXPECT_GE(took.count(), 1200);
    EXPECT_LT(took.count(), 9000);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->WaitForExit(), 0);
}

TEST_F(WorkgroupTest, GoesOnAfterTenSecondsWhenTheMutexIsNotReleased) {
    std::unique_ptr<ChildProcess> holder;
    const milliseconds took = ConnectWhileHeld(30000, holder);
    EXPECT_TRUE(session->Connected()) << session->LastError();
    // The hold of 30 s outlasts the limit of 10 s. At least 9500 ms shows that the session waited,
    // and under 20000 that it went on without the release.
    EXPECT_GE(took.count(), 9500);
    EXPECT_LT(took.count(), 20000);
}

TEST_F(WorkgroupTest, StartsTheEngineWhenNoServerAnswersAndConnectsAgain) {
    // A password on the database, so that the second attempt can be refused.
    auto owner = NewSession(7);
    LoginToFile(*owner, file);
    owner->Open();
    ASSERT_EQ(ExecuteBehindSession(*owner, "GRANT CONNECT TO dba IDENTIFIED BY 'Secret7'"), 0);
    owner->Close();

    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "second attempt refused" : "second attempt connects");
        EngineGuard engine("test");
        session->SetLoginPassword(refused ? "Wrong7" : "Secret7");
        session->SetClientParams(""); // nothing to autostart: no server answers at first
        CallTrace trace(*session);
        if (refused) {
            EXPECT_THROW(session->Open(), EAsaException);
            EXPECT_EQ(session->LastErrorCode(), DBL_ERR_INVALID_LOGON);
        } else {
            session->Open();
        }
        EXPECT_EQ(session->Connected(), !refused) << session->LastError();
        // The first connect finds no server, so the session starts the engine with the database
        // file and repeats the same connect string. The trace shows the password as asterisks.
        std::vector<std::string> expected{
            "db_string_connect(ca1, \"eng=test;dbn=test;uid=dba;pwd=***\") = -100",
            "db_start_engine(ca1, \"eng=test;dbf=" + TraceQuoted(file) + ";dbn=test\") = 0",
            std::string("db_string_connect(ca1, \"eng=test;dbn=test;uid=dba;pwd=***\") = ") +
                (refused ? "-103" : "0")};
        // When the second attempt is refused, the session stops the engine it has just started, so
        // a failed login leaves none running.
        if (refused) {
            expected.push_back("db_stop_engine(ca1, \"eng=test\") = 0");
        }
        EXPECT_EQ(trace.Calls({"db_string_connect", "db_start_engine", "db_stop_engine"}),
                  expected);
        EXPECT_EQ(engine.Runs(), !refused);
        session->Close();
    }
}

TEST_F(WorkgroupTest, StartsOnlyWhenTheFirstAttemptFindsNoServerOrNoDatabase) {
    // The cases share this beginning of the connect string. In the second one db_start_engine
    // fails with -96 because the engine already runs, so the database alone is started on it
    // before connecting again.
    const std::string connect = "db_string_connect(ca1, \"eng=test;";
    const struct {
        const char* what;
        bool engineRuns;          // without the database
        std::string clientParams; // dbf= lets the first attempt start the database
        std::vector<std::string> expected;
    } cases[] = {
        {"the first attempt connects",
         false,
         "dbf=" + file,
         {connect + "dbf=" + TraceQuoted(file) + ";dbn=test;uid=dba;pwd=***\") = 0"}},
        {"the engine runs without the database",
         true,
         "",
         {connect + "dbn=test;uid=dba;pwd=***\") = -83",
          "db_start_engine(ca1, \"eng=test;dbf=" + TraceQuoted(file) + ";dbn=test\") = -96",
          "db_start_database(ca1, \"eng=test;dbf=" + TraceQuoted(file) + ";dbn=test\") = 0",
          connect + "dbn=test;uid=dba;pwd=***\") = 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineGuard engine("test");
        // The engine must run before Open, or the first attempt would find no server instead of a
        // server without the database.
        if (c.engineRuns) {
            ASSERT_EQ(engine.Start(), 0);
        }
        session->SetClientParams(c.clientParams);
        CallTrace trace(*session);
        session->Open();
        EXPECT_TRUE(session->Connected()) << session->LastError();
        // The lists are compared whole, so an extra start fails too: in the first case one connect
        // call must be all there is.
        EXPECT_EQ(trace.Calls({"db_string_connect", "db_start_engine", "db_start_database"}),
                  c.expected);
        session->Close();
    }
}

} // namespace
} // namespace qel::test
