#include "asa/tests/DriverTestSupport.h"
#include "core/Messages.h"

namespace qel::test {
namespace {

using ::testing::ElementsAre;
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

} // namespace
} // namespace qel::test
