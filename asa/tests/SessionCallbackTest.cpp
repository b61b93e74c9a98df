// The library's callbacks as the session's events, against the engine: each
// fires its event with what the library passed, and a handler's exception
// comes back out of the client call that was running.
#include "asa/tests/DriverTestSupport.h"

#include <stdexcept>

namespace qel::test {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class SessionCallbackTest : public ::testing::Test {
protected:
    void SetUp() override { LoginToFile(*session, file); }

    ScratchDirectory directory;
    std::string file = directory.NewDatabase("test.db");
    std::unique_ptr<TAsaSession> session = NewSession(7);
    std::vector<std::string> events;
};

TEST_F(SessionCallbackTest, StartAndFinishFireAroundEachRequestOfAConnection) {
    session->Open();
    const auto note = [this](const char* name) {
        return [this, name](TComponent* sender) {
            EXPECT_EQ(sender, session.get());
            events.push_back(name);
        };
    };
    session->OnServerStart = note("start");
    session->OnServerFinish = note("finish");
    session->Commit(); // assigned while connected: registered at the next connect
    EXPECT_TRUE(events.empty());

    session->Close();
    session->Open();
    events.clear();
    session->Commit();
    EXPECT_THAT(events, ElementsAre("start", "finish"));

    session->Close();
    events.clear();
    session->Commit(); // unregistered with the disconnect
    EXPECT_TRUE(events.empty());
}

TEST_F(SessionCallbackTest, AWaitHandlerThatAbortsCancelsTheRequest) {
    int waits = 0;
    bool workingInEveryWait = true;
    session->OnServerWait = [&](TComponent*, bool& abortRequest) {
        workingInEveryWait = workingInEveryWait && session->IsWorking();
        abortRequest = ++waits == 3; // the waits before leave the request alone
    };
    session->Open();
    CallTrace trace(*session);
    {
        RequestWatchdog watchdog(*session);
        EXPECT_EQ(ExecuteBehindSession(*session, kEndlessQuery), DBL_ERR_INTERRUPTED);
        EXPECT_FALSE(watchdog.Fired());
    }
    EXPECT_EQ(waits, 3);
    EXPECT_TRUE(workingInEveryWait);
    EXPECT_THAT(trace.Calls({"db_cancel_request"}), ElementsAre("db_cancel_request(ca1) = 1"));
    EXPECT_FALSE(session->CheckError(false));
    EXPECT_THAT(session->LastError(), StartsWith("Error -299: "));
    EXPECT_TRUE(session->Connected());
    EXPECT_EQ(ExecuteBehindSession(*session, "SELECT 1"), 0);
}

TEST_F(SessionCallbackTest, MessagesArriveWithTheirTypeAndAtMost32766Characters) {
    struct Received {
        TServerMessageType type;
        std::int32_t code;
        std::string text;
    };
    std::vector<Received> received;
    session->OnServerMessage = [&](TComponent*, TServerMessageType type, std::int32_t code,
                                   const std::string& text) {
        received.push_back({type, code, text});
    };
    session->Open();
    const struct {
        const char* statement;
        TServerMessageType type;
        const char* text;
    } cases[] = {
        {"MESSAGE 'plain' TO CLIENT", smtInfo, "plain"},
        {"MESSAGE 'careful' TYPE WARNING TO CLIENT", smtWarning, "careful"},
        {"MESSAGE 'do this' TYPE ACTION TO CLIENT", smtAction, "do this"},
        {"MESSAGE 'n = ', 6 * 7 TYPE STATUS TO CLIENT", smtStatus, "n = 42"},
        {"MESSAGE 'told' TYPE INFO TO CLIENT", smtInfo, "told"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        received.clear();
        ASSERT_EQ(ExecuteBehindSession(*session, c.statement), 0) << session->LastError();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].type, c.type);
        EXPECT_EQ(received[0].code, 0);
        EXPECT_EQ(received[0].text, c.text);
    }
    for (const std::size_t length : {32765u, 32766u, 32767u, 40000u}) {
        SCOPED_TRACE("a message of " + std::to_string(length) + " characters");
        received.clear();
        ASSERT_EQ(
            ExecuteBehindSession(*session, "MESSAGE replace(substr(hex(zeroblob(20000)), 1, " +
                                               std::to_string(length) + "), '0', 'm') TO CLIENT"),
            0);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].text, std::string(std::min<std::size_t>(length, 32766), 'm'));
    }
}

TEST_F(SessionCallbackTest, ADroppedConnectionIsToldAndItsNextCallClosesTheSession) {
    SessionEventLog log(*session);
    session->OnConnectionDropped = [&](TComponent* sender) {
        EXPECT_EQ(sender, session.get());
        log.events.push_back("OnConnectionDropped");
    };
    session->Open();
    log.events.clear();

    // Another session stops the database under it.
    auto stopper = NewSession(7);
    stopper->SetLoginDatabase(file);
    stopper->SetClientParams("unconditional=yes");
    EXPECT_TRUE(stopper->StopDatabase("")) << stopper->LastError();
    EXPECT_THAT(log.events, ElementsAre("OnConnectionDropped"));
    EXPECT_TRUE(session->Connected()); // it learns with its next call

    session->Commit();
    EXPECT_FALSE(session->Connected());
    EXPECT_THAT(log.events, ElementsAre("OnConnectionDropped", "OnError", "BeforeDisconnect",
                                        "AfterDisconnect", "OnConnectionTerminated"));
    EXPECT_EQ(session->LastErrorCode(), DBL_ERR_CONNECTION_TERMINATED);
    EXPECT_THAT(session->LastError(), StartsWith("Error -308: "));
    EXPECT_THAT(session->LastError(), Not(HasSubstr("(")));

    session->Open(); // the area connects again (and starts the database again)
    EXPECT_TRUE(session->Connected()) << session->LastError();
}

TEST_F(SessionCallbackTest, DebugLinesNameTheAttemptButNeverThePassword) {
    LoginToFile(*session, file, "dba", "Pa55word");
    std::vector<std::string> lines;
    session->OnDebugMessage = [&](TComponent*, const std::string& line) { lines.push_back(line); };
    session->Open();
    EXPECT_THAT(lines, Contains(AllOf(HasSubstr("Connecting"), HasSubstr("with a password"))));
    EXPECT_THAT(lines, Contains(HasSubstr("Connected to database 'test'")));

    // One event per line: a run of line breaks is one break, and no empty line is told.
    lines.clear();
    ASSERT_EQ(ExecuteBehindSession(
                  *session, "MESSAGE 'first' || char(13, 10, 13, 10) || 'second' || char(10)"),
              0);
    EXPECT_THAT(lines, ElementsAre("first", "second"));

    // A text that quotes the login as a connection string shows no password either.
    lines.clear();
    ASSERT_EQ(ExecuteBehindSession(*session, "MESSAGE 'retry with uid=dba;pwd=Pa55word'"), 0);
    EXPECT_THAT(lines, ElementsAre("retry with uid=dba;pwd=***"));

    session->Close();
    for (const std::string& line : lines) {
        EXPECT_THAT(line, Not(HasSubstr("Pa55word")));
    }
}

TEST_F(SessionCallbackTest, AHandlersExceptionComesOutOfTheClientCall) {
    bool failing = false;
    session->OnServerStart = [&](TComponent*) {
        if (failing) {
            throw std::runtime_error("start failed");
        }
    };
    session->OnServerFinish = [&](TComponent*) {
        if (failing) {
            throw std::runtime_error("finish failed");
        }
    };
    session->Open();
    failing = true;
    try {
        session->Commit();
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "start failed"); // the first one is the cause
    }
    failing = false;
    EXPECT_TRUE(session->Connected());
    EXPECT_NO_THROW(session->Commit());
    EXPECT_EQ(session->LastErrorCode(), 0);
}

TEST_F(SessionCallbackTest, AHandlersExceptionDuringTheConnectLeavesNoConnectionAndNoEngine) {
    for (const std::uint8_t serverType : {stClient, stServer}) {
        SCOPED_TRACE(serverType == stClient ? "client" : "server");
        EngineGuard engine("test");
        session->SetServerType(serverType);
        bool failing = true;
        session->OnDebugMessage = [&](TComponent*, const std::string& line) {
            if (failing) {
                throw std::runtime_error("debug handler failed on: " + line);
            }
        };
        CallTrace trace(*session);
        EXPECT_THROW(session->Open(), std::runtime_error);
        EXPECT_FALSE(session->Connected());
        EXPECT_FALSE(engine.Runs());
        const std::vector<std::string> registrations = trace.Calls({"db_register_a_callback"});
        ASSERT_FALSE(registrations.empty());
        EXPECT_THAT(registrations.back(), StartsWith("db_register_a_callback(ca1, 9, nil)"));

        failing = false;
        session->Open();
        EXPECT_TRUE(session->Connected()) << session->LastError();
        session->Close();
    }
}

} // namespace
} // namespace qel::test
