#include "asa/tests/DriverTestSupport.h"
#include "core/Messages.h"

#include <stdexcept>
#include <thread>

namespace qel::test {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;

class ServerServicesTest : public ::testing::Test {
protected:
    void SetUp() override { LoginToFile(*session, file); }

    ScratchDirectory directory;
    std::string file = directory.NewDatabase("test.db");
    std::unique_ptr<TAsaSession> session = NewSession(7);
};

TEST_F(ServerServicesTest, StopWithoutARunningRequestSucceedsWithoutCancelling) {
    session->Open();
    CallTrace trace(*session);
    EXPECT_FALSE(session->IsWorking());
    EXPECT_TRUE(session->Stop());
    EXPECT_TRUE(trace.Calls({"db_cancel_request"}).empty());
}

TEST_F(ServerServicesTest, ServicesOfAMissingEntryPointAnswerFalseWithoutACall) {
    session = NewSession(5);
    LoginToFile(*session, file);
    session->Open();
    session->NeedQuotes("select"); // something in LastError to keep
    const std::string lastError = session->LastError();
    session->OnLocateServers = [](TComponent*, const std::string&, const std::string&, std::int32_t,
                                  bool&) { ADD_FAILURE() << "a server was found"; };
    CallTrace trace(*session);

    EXPECT_FALSE(session->TimeChange());
    std::string address = "unchanged";
    EXPECT_FALSE(session->GetProperty(ptServerAddress, address));
    EXPECT_EQ(address, "unchanged");
    EXPECT_FALSE(session->LocateServers());
    EXPECT_EQ(session->LastError(), lastError);
    EXPECT_TRUE(trace.Lines().empty());
}

TEST_F(ServerServicesTest, LocateServersWithoutAHandlerMakesNoCall) {
    CallTrace trace(*session);
    EXPECT_FALSE(session->LocateServers());
    EXPECT_TRUE(trace.Calls({"db_locate_servers"}).empty());
}

TEST_F(ServerServicesTest, PingFallsBackToFindingTheEngineByName) {
    const struct {
        const char* params;
        const char* asked;
    } cases[] = {
        {"ENG=Srv1;LINKS=tcpip", R"(db_find_engine(ca1, "Srv1"))"},
        {"links=tcpip;Eng=Srv2", R"(db_find_engine(ca1, "Srv2"))"},
        {"Srv3", R"(db_find_engine(ca1, "Srv3"))"},
    };
    session = NewSession(5);
    {
        CallTrace trace(*session);
        for (const auto& c : cases) {
            trace.Clear();
            session->Ping(c.params);
            EXPECT_THAT(trace.Calls({"db_find_engine", "db_string_ping_server"}),
                        ElementsAre(StartsWith(c.asked)))
                << c.params;
        }
    }

    session = NewSession(7);
    CallTrace trace(*session);
    session->Ping("eng=Srv1;links=tcpip");
    EXPECT_THAT(
        trace.Calls({"db_find_engine", "db_string_ping_server"}),
        ElementsAre(StartsWith(R"(db_string_ping_server(ca1, "eng=Srv1;links=tcpip", 0))")));
}

TEST_F(ServerServicesTest, DatabasesAreNotStartedOrStoppedWhileConnected) {
    session->Open();
    CallTrace trace(*session);
    for (const bool start : {true, false}) {
        try {
            start ? session->StartDatabase("") : session->StopDatabase("");
            FAIL() << "no exception";
        } catch (const EAsaException& error) {
            EXPECT_EQ(error.Message(), MessageText(MessageId::NotWhileConnected));
            EXPECT_EQ(error.ErrorCode(), 0);
        }
    }
    EXPECT_TRUE(trace.Lines().empty());
    EXPECT_TRUE(session->Connected());
}

TEST_F(ServerServicesTest, AUtilityConnectionIsMadeForTheRequestAndEndedAfterIt) {
    const std::string utility = "uid=dba;pwd=sql;dbf=" + file;
    const std::string tracedUtility = "uid=dba;pwd=***;dbf=" + TraceQuoted(file);
    session->SetClientParams("");
    CallTrace trace(*session);
    session->StartDatabase(utility);
    session->StopDatabase(utility);
    EXPECT_THAT(trace.Calls({"db_string_connect", "db_start_database", "db_stop_database",
                             "db_string_disconnect"}),
                ElementsAre(StartsWith("db_string_connect(ca1, \"" + tracedUtility + "\")"),
                            StartsWith("db_start_database(ca1, \"eng=test;dbf=" +
                                       TraceQuoted(file) + ";dbn=test\")"),
                            StartsWith("db_string_disconnect(ca1, \"" + tracedUtility + "\")"),
                            StartsWith("db_string_connect(ca1, \"" + tracedUtility + "\")"),
                            StartsWith("db_stop_database(ca1, \"eng=test;dbf=test.db;dbn=test\")"),
                            StartsWith("db_string_disconnect(ca1, \"" + tracedUtility + "\")")));
}

TEST_F(ServerServicesTest, AUtilityConnectionThatFailsEndsTheRequest) {
    session->SetWantExceptions(true);
    CallTrace trace(*session);
    EXPECT_THROW(session->StartDatabase("uid=dba;pwd=sql;dbf=" + directory.File("missing.db")),
                 EAsaException);
    EXPECT_EQ(session->LastErrorCode(), DBL_ERR_DATABASE_NOT_FOUND);
    EXPECT_TRUE(trace.Calls({"db_start_database", "db_string_disconnect"}).empty());
}

TEST_F(ServerServicesTest, LocateServersReportsEachEngineUntilTheHandlerStops) {
    EngineGuard alpha("alpha"), beta("beta");
    ASSERT_EQ(alpha.Start(), 0);
    ASSERT_EQ(beta.Start(), 0);
    std::vector<std::string> found;
    std::size_t stopAfter = 0; // the server whose handler aborts; 0: none
    bool failing = false;
    session->OnLocateServers = [&](TComponent* sender, const std::string& name,
                                   const std::string& address, std::int32_t port, bool& abort) {
        EXPECT_EQ(sender, session.get());
        found.push_back(name + "@" + address + ":" + std::to_string(port));
        if (failing) {
            throw std::runtime_error("handler failed");
        }
        abort = found.size() == stopAfter;
    };
    EXPECT_TRUE(session->LocateServers()) << session->LastError();
    EXPECT_THAT(found, ElementsAre("alpha@local:0", "beta@local:0"));

    found.clear();
    stopAfter = 1;
    EXPECT_TRUE(session->LocateServers());
    EXPECT_THAT(found, ElementsAre("alpha@local:0"));

    // A handler's exception stops the search and comes out of the call.
    found.clear();
    failing = true;
    EXPECT_THROW(session->LocateServers(), std::runtime_error);
    EXPECT_EQ(found.size(), 1u);
    failing = false;
    found.clear();
    stopAfter = 0;
    EXPECT_TRUE(session->LocateServers());
    EXPECT_EQ(found.size(), 2u);
}

TEST_F(ServerServicesTest, PingAndFindEngineAnswerForARunningEngine) {
    for (const int version : {7, 5}) {
        SCOPED_TRACE("library build " + std::to_string(version));
        EngineGuard engine("Srv1", version);
        ASSERT_EQ(engine.Start(), 0);
        session = NewSession(version);
        EXPECT_TRUE(session->Ping("ENG=Srv1;LINKS=tcpip")) << session->LastError();
        EXPECT_EQ(session->LastErrorCode(), 0);
        EXPECT_FALSE(session->Ping("eng=Srv2;links=tcpip"));
        EXPECT_EQ(session->LastErrorCode(), DBL_ERR_SERVER_NOT_FOUND);
        EXPECT_THAT(session->LastError(), StartsWith("Error -100: "));
        session->SetWantExceptions(true);
        EXPECT_THROW(session->Ping("eng=Srv2"), EAsaException);
    }
}

TEST_F(ServerServicesTest, TimeChangeAndThePropertyNeedAConnection) {
    std::string address = "unchanged";
    EXPECT_FALSE(session->GetProperty(ptServerAddress, address));
    EXPECT_EQ(address, "unchanged");
    EXPECT_EQ(session->LastErrorCode(), DBL_ERR_NOT_CONNECTED);
    EXPECT_FALSE(session->TimeChange());
    EXPECT_EQ(session->LastErrorCode(), DBL_ERR_NOT_CONNECTED);

    session->Open();
    EXPECT_TRUE(session->GetProperty(ptServerAddress, address)) << session->LastError();
    EXPECT_EQ(address, "local");
    EXPECT_TRUE(session->TimeChange()) << session->LastError();
    EXPECT_TRUE(session->LastError().empty());
}

TEST_F(ServerServicesTest, IsWorkingDuringARequestAndStopCancelsIt) {
    // From a handler on the request's own thread, as the library allows it.
    bool workingInHandler = false;
    bool stopped = false;
    session->OnServerWait = [&](TComponent*, bool&) {
        workingInHandler = session->IsWorking();
        stopped = session->Stop();
    };
    session->Open();
    CallTrace trace(*session);
    {
        RequestWatchdog watchdog(*session);
        EXPECT_EQ(ExecuteBehindSession(*session, kEndlessQuery), DBL_ERR_INTERRUPTED);
        EXPECT_FALSE(watchdog.Fired());
    }
    EXPECT_TRUE(workingInHandler);
    EXPECT_TRUE(stopped);
    EXPECT_THAT(trace.Calls({"db_cancel_request"}), ElementsAre("db_cancel_request(ca1) = 1"));
    EXPECT_FALSE(session->IsWorking());

    // From another thread while the request runs.
    session->OnServerWait = nullptr;
    session->Close();
    session->Open();
    std::thread stopper([&] {
        while (!session->IsWorking()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        session->Stop();
    });
    {
        RequestWatchdog watchdog(*session);
        EXPECT_EQ(ExecuteBehindSession(*session, kEndlessQuery), DBL_ERR_INTERRUPTED);
        EXPECT_FALSE(watchdog.Fired());
    }
    stopper.join();
    EXPECT_TRUE(session->Connected());
    EXPECT_EQ(ExecuteBehindSession(*session, "SELECT 1"), 0);
}

TEST_F(ServerServicesTest, StartsAndStopsTheDatabaseThroughAUtilityConnection) {
    EngineGuard engine("srv");
    ASSERT_EQ(engine.Start("-su Util1ty"), 0);
    session->SetLoginEngineName("srv");
    session->SetClientParams("");
    const std::string utility = "eng=srv;dbn=utility_db;uid=DBA;pwd=Util1ty";

    EXPECT_FALSE(session->StartDatabase("eng=srv;dbn=utility_db;uid=DBA;pwd=wrong"));
    EXPECT_EQ(session->LastErrorCode(), DBL_ERR_INVALID_LOGON);

    EXPECT_TRUE(session->StartDatabase(utility)) << session->LastError();
    EXPECT_FALSE(session->StartDatabase(utility)); // runs already
    EXPECT_EQ(session->LastErrorCode(), DBL_ERR_DATABASE_NAME_TAKEN);
    session->Open(); // a client connect finds the started database
    EXPECT_TRUE(session->Connected());
    session->Close();

    EXPECT_TRUE(session->StopDatabase(utility)) << session->LastError();
    EXPECT_THROW(session->Open(), EAsaException);
    EXPECT_EQ(session->LastErrorCode(), DBL_ERR_DATABASE_NOT_FOUND);
    EXPECT_FALSE(session->StopDatabase(utility));
    EXPECT_TRUE(engine.Runs());
}

TEST_F(ServerServicesTest, StartDatabaseWithoutAServerConnectsThroughTheEngineString) {
    EngineGuard engine("test");
    // No engine runs: -100 and the engine string reaches none either.
    session->SetClientParams("");
    EXPECT_FALSE(session->StartDatabase(""));
    EXPECT_EQ(session->LastErrorCode(), DBL_ERR_SERVER_NOT_FOUND);

    // The engine string's parameters start an engine with another database;
    // the request, asked again, starts the login database on it.
    session->SetClientParams("dbf=" + directory.NewDatabase("other.db"));
    CallTrace trace(*session);
    EXPECT_TRUE(session->StartDatabase("")) << session->LastError();
    EXPECT_THAT(trace.Calls({"db_start_database", "db_string_connect", "db_string_disconnect"}),
                ElementsAre(AllOf(StartsWith("db_start_database("), EndsWith(" = -100")),
                            AllOf(StartsWith("db_string_connect("), EndsWith(" = 0")),
                            AllOf(StartsWith("db_start_database("), EndsWith(" = 0")),
                            StartsWith("db_string_disconnect(ca1, nil)")));
    EXPECT_FALSE(session->Connected());
    EXPECT_TRUE(engine.Runs());

    session->SetClientParams("");
    session->Open(); // finds the database on the running engine
    EXPECT_TRUE(session->Connected()) << session->LastError();
}

TEST_F(ServerServicesTest, StopDatabaseWithoutAServerConnectsThroughTheEngineString) {
    // No engine runs: the engine string's dbf= starts the database on a new
    // engine, and the request, asked again, stops it with the engine.
    EngineGuard engine("test");
    CallTrace trace(*session);
    EXPECT_TRUE(session->StopDatabase("")) << session->LastError();
    EXPECT_THAT(
        trace.Calls({"db_stop_database", "db_string_connect", "db_string_disconnect"}),
        ElementsAre(
            AllOf(StartsWith("db_stop_database(ca1, \"eng=test;dbf=" + TraceQuoted(file) +
                             ";dbf=test.db;dbn=test\")"),
                  EndsWith(" = -100")),
            AllOf(StartsWith("db_string_connect(ca1, \"eng=test;dbf=" + TraceQuoted(file) + "\")"),
                  EndsWith(" = 0")),
            AllOf(StartsWith("db_stop_database("), EndsWith(" = 0")),
            StartsWith("db_string_disconnect(ca1, nil)")));
    EXPECT_FALSE(session->Connected());
    EXPECT_FALSE(engine.Runs());
}

} // namespace
} // namespace qel::test
