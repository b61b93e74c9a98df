// Callbacks around requests, waiting and cancelling, messages to the client,
// and debug text that never shows a password.
#include "CallbackLog.h"
#include "EngineFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace dblib::test {
namespace {

using Clock = std::chrono::steady_clock;

// Runs until something stops it.
constexpr const char* kEndlessQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
    "SELECT count(*) FROM c WHERE x < 0";

// Cancels the area's request from another thread if the test has not ended it
// within a generous time, so that a fault fails the test instead of hanging it.
class Watchdog {
public:
    explicit Watchdog(Session& session) : session_(session) {
        thread_ = std::thread([this] {
            const auto deadline = Clock::now() + std::chrono::seconds(30);
            while (!done_ && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (!done_) {
                fired_ = true;
                session_.Api().db_cancel_request(session_.Ca());
            }
        });
    }
    ~Watchdog() {
        done_ = true;
        thread_.join();
    }
    bool Fired() const { return fired_; }

private:
    Session& session_;
    std::atomic<bool> done_{false};
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

class CallbackTest : public EngineTest {};

TEST_F(CallbackTest, RequestsAreAnnouncedAndALongOneIsWaitedForUntilCancelled) {
    CallbackLog log(session);
    session.Run("SELECT 1");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"start", "finish"}));
    log.Clear();

    int waits = 0;
    bool workingInEveryWait = true;
    std::vector<Clock::time_point> times{Clock::now()};
    log.onWait = [&](dbl_sqlca* ca) {
        times.push_back(Clock::now());
        workingInEveryWait = workingInEveryWait && session.Api().db_is_working(ca) == 1;
        if (++waits == 3) {
            EXPECT_EQ(session.Api().db_cancel_request(ca), 1);
        }
    };
    {
        Watchdog watchdog(session);
        EXPECT_EQ(session.Execute(kEndlessQuery), DBL_ERR_INTERRUPTED);
        EXPECT_FALSE(watchdog.Fired());
    }
    EXPECT_EQ(session.Message(), "Statement interrupted by user");
    EXPECT_EQ(waits, 3);
    EXPECT_TRUE(workingInEveryWait);
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_LT(times[i] - times[i - 1], std::chrono::seconds(2)) << "wait " << i;
    }
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"start", "wait", "wait", "wait", "finish"}));
    EXPECT_EQ(session.Api().db_is_working(session.Ca()), 0);
    EXPECT_EQ(session.Api().db_cancel_request(session.Ca()), 0); // nothing runs
    EXPECT_EQ(QueryText("SELECT 7"), "7");
}

TEST_F(CallbackTest, ACancelFromAnotherThreadStopsTheRequestAndAWaitForALock) {
    std::thread canceller([&] {
        while (session.Api().db_is_working(session.Ca()) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(session.Api().db_cancel_request(session.Ca()), 1);
    });
    {
        Watchdog watchdog(session);
        EXPECT_EQ(session.Execute(kEndlessQuery), DBL_ERR_INTERRUPTED);
        EXPECT_FALSE(watchdog.Fired());
    }
    canceller.join();

    // Waiting for another connection's lock is a request that runs, too.
    session.Run("CREATE TABLE t (a INTEGER)");
    Session holder;
    holder.ConnectFile(File());
    holder.Run("INSERT INTO t VALUES (1)");
    session.Run("SET TEMPORARY OPTION blocking_timeout = 60000");
    CallbackLog log(session, {DBL_CALLBACK_WAIT});
    log.onWait = [&](dbl_sqlca* ca) { session.Api().db_cancel_request(ca); };
    {
        Watchdog watchdog(session);
        EXPECT_EQ(session.Execute("INSERT INTO t VALUES (2)"), DBL_ERR_INTERRUPTED);
        EXPECT_FALSE(watchdog.Fired());
    }
    EXPECT_EQ(log.Lines().size(), 1u);
    holder.Run("COMMIT");
    session.Run("INSERT INTO t VALUES (3)");
}

TEST_F(CallbackTest, MessagesReachTheClientWithTheirType) {
    session.Run("CREATE PROCEDURE tell() BEGIN MESSAGE 'from tell' TYPE ACTION TO CLIENT END");
    CallbackLog log(session, {DBL_CALLBACK_MESSAGE, DBL_CALLBACK_DEBUG_MESSAGE});
    const struct {
        const char* statement;
        const char* line; // what the callbacks show
    } cases[] = {
        {"MESSAGE 'plain' TO CLIENT", "message 0 plain"},
        {"MESSAGE 'careful' TYPE WARNING TO CLIENT", "message 1 careful"},
        {"MESSAGE 'n = ', 6 * 7 TYPE STATUS TO CLIENT", "message 3 n = 42"},
        {"MESSAGE 'to do' TYPE INFO TO CLIENT", "message 0 to do"},
        {"CALL tell()", "message 2 from tell"},
        {"MESSAGE 'for the console'", "debug for the console"},
    };
    for (const auto& c : cases) {
        log.Clear();
        EXPECT_EQ(session.Execute(c.statement), 0) << c.statement << ": " << session.Status();
        EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line}) << c.statement;
    }
    log.Clear();
    EXPECT_EQ(session.Execute("MESSAGE 'x' TYPE loud TO CLIENT"), DBL_ERR_SYNTAX);
    EXPECT_EQ(session.Execute("MESSAGE no_such_column TO CLIENT"), DBL_ERR_COLUMN_NOT_FOUND);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(CallbackTest, ACallbackThatCallsInOnItsOwnAreaIsRefused) {
    CallbackLog log(session, {DBL_CALLBACK_MESSAGE});
    std::int32_t nested = 0;
    log.onMessage = [&](dbl_sqlca* ca) {
        session.Api().dbpp_execute_imm(ca, "SELECT 1", 0);
        nested = ca->sqlcode;
    };
    EXPECT_EQ(session.Execute("MESSAGE 'hello' TO CLIENT"), 0) << session.Status();
    EXPECT_EQ(nested, DBL_ERR_DOUBLE_REQUEST);

    // A nil callback unregisters; a kind the engine does not call is refused.
    session.Api().db_register_a_callback(session.Ca(), DBL_CALLBACK_MESSAGE, nullptr);
    log.Clear();
    session.Run("MESSAGE 'unheard' TO CLIENT");
    EXPECT_TRUE(log.Lines().empty());
    session.Api().db_register_a_callback(session.Ca(), 5, nullptr);
    EXPECT_EQ(session.Code(), DBL_ERR_NOT_IMPLEMENTED);
}

TEST(Callbacks, DebugTextAndTraceNameTheAttemptButNoPassword) {
    TemporaryDirectory directory;
    const std::string file = directory.File("secret.db");
    const std::vector<std::string> secrets = {"Secr3t", "Util1ty", "Fre5h", "Wr0ng"};
    Session setup;
    setup.ConnectFile(file);
    setup.Run("GRANT CONNECT TO dba IDENTIFIED BY Secr3t");
    setup.Disconnect();

    Session session;
    CallbackLog log(session, {DBL_CALLBACK_DEBUG_MESSAGE});
    session.Api().dblib_trace_enable(1);
    EXPECT_EQ(session.Connect("uid=dba;pwd=Wr0ng;dbf=" + file), DBL_ERR_INVALID_LOGON);
    ASSERT_EQ(session.Connect("uid=dba;pwd=Secr3t;dbf=" + file), 0) << session.Status();
    session.Disconnect();
    session.Api().db_start_engine(session.Ca(), "eng=vault;Start=dbeng7 -su Util1ty -c 8M");
    EngineGuard guard("vault");
    ASSERT_EQ(session.Code(), 0) << session.Status();
    ASSERT_EQ(session.Connect("eng=vault;dbn=utility_db;uid=dba;pwd=Util1ty"), 0);
    session.Run(Cat("CREATE DATABASE '", directory.File("fresh.db"), "' DBA PASSWORD 'Fre5h'"));
    session.Api().dblib_trace_enable(0);

    const auto lines = log.Lines();
    const auto has = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("debug Connecting")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("as user 'dba' with a password"));
    EXPECT_TRUE(has("debug Connection failed: Invalid user ID or password"));
    EXPECT_TRUE(has("debug Connected to database 'secret' on engine 'secret'"));
    EXPECT_TRUE(has("debug Engine 'vault' started"));
    const auto trace = TraceLines(session.Lib());
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const std::string& line) {
        return line.find(R"(db_start_engine(ca1, "eng=vault;Start=dbeng7 -su *** -c 8M") = 0)") !=
               std::string::npos;
    })) << ::testing::PrintToString(trace);
    for (const auto& secret : secrets) {
        for (const auto& line : lines) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
        for (const auto& line : trace) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

} // namespace
} // namespace dblib::test
