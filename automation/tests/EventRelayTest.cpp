// The events that come from the engine's callbacks and from backup, relayed
// to the sink with their arguments; by-reference Booleans carry the sink's
// answer back to the operation that raised the event.

#include "automation/tests/EngineConnection.h"
#include "automation/tests/ServerClient.h"
#include "automation/tests/TestSink.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace qel::com_test {
namespace {

// The events of IXAsaSessionEvents, by the dispatch ids of the library.
constexpr DISPID kOnBackup = 5;
constexpr DISPID kOnConnectionDropped = 6;
constexpr DISPID kOnConnectionTerminated = 7;
constexpr DISPID kOnDebugMessage = 8;
constexpr DISPID kOnLocateServers = 10;
constexpr DISPID kOnServerFinish = 11;
constexpr DISPID kOnServerStart = 14;

std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

class BString {
public:
    explicit BString(const std::wstring& text) : text_(SysAllocString(text.c_str())) {}
    BString(const BString&) = delete;
    BString& operator=(const BString&) = delete;
    ~BString() { SysFreeString(text_); }
    operator BSTR() const { return text_; }

private:
    BSTR text_;
};

class EventRelayTest : public testing::Test {
protected:
    // A connected session of a database that holds a table of some pages.
    ComRef<IXAsaSession> ConnectedSession(const std::wstring& name, const std::wstring& password) {
        const std::wstring file = scratch.NewDatabase(name + L".db");
        {
            EngineConnection seed;
            EXPECT_EQ(seed.Connect("dbf=" + Narrow(file) + ";uid=dba;pwd=sql"), 0);
            EXPECT_EQ(
                seed.Execute("CREATE TABLE filler (id INTEGER PRIMARY KEY, data LONG BINARY)"), 0);
            EXPECT_EQ(seed.Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                   "WHERE i < 200) INSERT INTO filler SELECT i, randomblob(2000) "
                                   "FROM n"),
                      0);
            EXPECT_EQ(seed.Execute("COMMIT"), 0);
        }
        ComRef<IXAsaSession> session = NewSession();
        LoginToFile(*session, file);
        EXPECT_EQ(session->put_LoginPassword(BString(password)), S_OK);
        Advise(*session);
        const HRESULT opened = session->Open();
        EXPECT_EQ(opened, S_OK) << TakeErrorObject().description;
        return session;
    }
    void Advise(IXAsaSession& session) {
        const ComRef<IConnectionPointContainer> container =
            Query<IConnectionPointContainer>(session, IID_IConnectionPointContainer);
        IConnectionPoint* raw = nullptr;
        ASSERT_EQ(container->FindConnectionPoint(DIID_IXAsaSessionEvents, &raw), S_OK);
        point.reset(raw);
        DWORD cookie = 0;
        ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    }
    std::vector<const RecordedEvent*> EventsWithId(DISPID id) const {
        std::vector<const RecordedEvent*> found;
        for (const RecordedEvent& event : sink.events) {
            if (event.id == id) {
                found.push_back(&event);
            }
        }
        return found;
    }

    ScratchDirectory scratch;
    TestSink sink{DIID_IXAsaSessionEvents};
    ComRef<IConnectionPoint> point;
};

TEST_F(EventRelayTest, BackupReportsEveryPageAndStopsWhenTheSinkAborts) {
    sink.handled = {kOnBackup};
    const ComRef<IXAsaSession> session = ConnectedSession(L"pages", L"sql");
    ASSERT_TRUE(session);
    const std::filesystem::path target = scratch.Path() / "backup";
    std::filesystem::create_directories(target / "whole");
    std::filesystem::create_directories(target / "aborted");
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(session->Backup(BString((target / "whole").wstring()), btFull, &result), S_OK);
    EXPECT_EQ(result, VARIANT_TRUE);
    const std::size_t pages = sink.events.size();
    ASSERT_GT(pages, 2u);
    const RecordedEvent& first = sink.events.front();
    ASSERT_EQ(first.arguments.size(), 5u);
    EXPECT_EQ(first.arguments[0].Type(), VT_DISPATCH);
    EXPECT_EQ(first.arguments[1].Type(), VT_BSTR);
    EXPECT_NE(first.arguments[1].Text().find(L"pages"), std::wstring::npos)
        << "the file being written";
    EXPECT_EQ(first.arguments[2].Type(), VT_I4);
    EXPECT_EQ(first.arguments[2].Text(), L"1");
    EXPECT_EQ(first.arguments[3].Type(), VT_I4);
    EXPECT_EQ(first.arguments[4].Type(), VT_BOOL);
    EXPECT_EQ(V_BOOL(&*first.arguments[4]), VARIANT_FALSE) << "AbortBackup starts False";

    // The sink's True goes back to the backup, which ends after that page.
    sink.events.clear();
    sink.reaction = [](DISPID, DISPPARAMS& params) {
        *BooleanReferenceAt(params, 4) = VARIANT_TRUE;
    };
    result = VARIANT_TRUE;
    ASSERT_EQ(session->Backup(BString((target / "aborted").wstring()), btFull, &result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE);
    EXPECT_EQ(sink.events.size(), 1u);
    BSTR lastError = nullptr;
    EXPECT_EQ(session->get_LastError(&lastError), S_OK);
    EXPECT_FALSE(Read(lastError).empty());
    SysFreeString(lastError);

    // A handler that fails still aborts with what it wrote before failing.
    sink.events.clear();
    sink.invokeResult = E_FAIL;
    ASSERT_EQ(session->Backup(BString((target / "aborted").wstring()), btFull, &result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE);
    EXPECT_EQ(sink.events.size(), 1u);
}

TEST_F(EventRelayTest, LocatedServersReachTheSinkWhichMayEndTheSearch) {
    sink.handled = {kOnLocateServers};
    const ComRef<IXAsaSession> alpha = ConnectedSession(L"alpha", L"sql");
    ASSERT_TRUE(alpha);
    point->Unadvise(1);
    const ComRef<IXAsaSession> beta = ConnectedSession(L"beta", L"sql");
    ASSERT_TRUE(beta);

    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(beta->LocateServers(&result), S_OK);
    EXPECT_EQ(result, VARIANT_TRUE);
    std::vector<std::wstring> names;
    for (const RecordedEvent& event : sink.events) {
        ASSERT_EQ(event.arguments.size(), 5u);
        names.push_back(event.arguments[1].Text());
        EXPECT_EQ(event.arguments[2].Text(), L"local");
        EXPECT_EQ(event.arguments[3].Type(), VT_I4);
        EXPECT_EQ(V_BOOL(&*event.arguments[4]), VARIANT_FALSE);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), L"alpha"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), L"beta"), names.end());

    sink.events.clear();
    sink.reaction = [](DISPID, DISPPARAMS& params) {
        *BooleanReferenceAt(params, 4) = VARIANT_TRUE;
    };
    ASSERT_EQ(beta->LocateServers(&result), S_OK);
    EXPECT_EQ(sink.events.size(), 1u) << "AbortLocate ends the search";
}

TEST_F(EventRelayTest, RequestsAreFramedByServerStartAndFinish) {
    const ComRef<IXAsaSession> session = ConnectedSession(L"requests", L"sql");
    ASSERT_TRUE(session);
    sink.handled = {kOnServerStart, kOnServerFinish};
    sink.events.clear();
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(session->SetOption(BString(L"blocking_timeout"), BString(L"800"), &result), S_OK);
    EXPECT_EQ(result, VARIANT_TRUE);
    ASSERT_FALSE(sink.events.empty());
    EXPECT_EQ(sink.events.size() % 2, 0u);
    for (std::size_t i = 0; i < sink.events.size(); ++i) {
        EXPECT_EQ(sink.events[i].id, i % 2 == 0 ? kOnServerStart : kOnServerFinish) << i;
        EXPECT_EQ(sink.events[i].arguments.size(), 1u);
    }
}

TEST_F(EventRelayTest, ConnectionAttemptIsReportedWithoutThePassword) {
    sink.handled = {kOnDebugMessage};
    const ComRef<IXAsaSession> session = ConnectedSession(L"debug", L"Wh1sper7");
    ASSERT_TRUE(session);
    const std::vector<const RecordedEvent*> messages = EventsWithId(kOnDebugMessage);
    ASSERT_FALSE(messages.empty());
    bool namesTheDatabase = false;
    for (const RecordedEvent* message : messages) {
        ASSERT_EQ(message->arguments.size(), 2u);
        EXPECT_EQ(message->arguments[1].Type(), VT_BSTR);
        const std::wstring text = message->arguments[1].Text();
        EXPECT_EQ(text.find(L"Wh1sper7"), std::wstring::npos) << Narrow(text);
        namesTheDatabase = namesTheDatabase || text.find(L"debug") != std::wstring::npos;
    }
    EXPECT_TRUE(namesTheDatabase);
}

// Another client stops the database under the session: the drop is reported at
// once, and the session's next request finds the connection gone.
TEST_F(EventRelayTest, DroppedConnectionIsReportedAndThenTerminatesTheSession) {
    sink.handled = {kOnConnectionDropped, kOnConnectionTerminated};
    const ComRef<IXAsaSession> session = ConnectedSession(L"dropped", L"sql");
    ASSERT_TRUE(session);
    EngineConnection other;
    ASSERT_EQ(other.StopDatabase("eng=dropped;dbn=dropped;Unconditional=yes"), 0);
    EXPECT_EQ(sink.Ids(), std::vector<DISPID>{kOnConnectionDropped});

    VARIANT_BOOL result = VARIANT_TRUE;
    ASSERT_EQ(session->SetOption(BString(L"blocking_timeout"), BString(L"800"), &result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE);
    EXPECT_EQ(sink.Ids(), (std::vector<DISPID>{kOnConnectionDropped, kOnConnectionTerminated}));
    VARIANT_BOOL connected = VARIANT_TRUE;
    EXPECT_EQ(session->get_Connected(&connected), S_OK);
    EXPECT_EQ(connected, VARIANT_FALSE);
}

} // namespace
} // namespace qel::com_test
