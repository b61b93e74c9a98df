// The session object's connection point and the events it relays to a sink.

#include "automation/tests/ServerClient.h"
#include "automation/tests/TestSink.h"

#include <gtest/gtest.h>
#include <olectl.h>
#include <string>

namespace qel::com_test {
namespace {

ComRef<IConnectionPoint> EventsPointOf(IUnknown& object) {
    const ComRef<IConnectionPointContainer> container =
        Query<IConnectionPointContainer>(object, IID_IConnectionPointContainer);
    EXPECT_TRUE(container);
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(DIID_IXAsaSessionEvents, &point), S_OK);
    return ComRef<IConnectionPoint>(point);
}

// The dispatch id the type library gives an event of the session's default source.
DISPID EventId(IUnknown& session, const wchar_t* name) {
    const ComRef<IProvideClassInfo> provider =
        Query<IProvideClassInfo>(session, IID_IProvideClassInfo);
    ITypeInfo* raw = nullptr;
    EXPECT_EQ(provider->GetClassInfo(&raw), S_OK);
    const ComRef<ITypeInfo> coclass(raw);
    for (UINT i = 0; i < typelib_test::TypeAttr(*coclass)->cImplTypes; ++i) {
        INT flags = 0;
        coclass->GetImplTypeFlags(i, &flags);
        if ((flags & (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) ==
            (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) {
            const ComRef<ITypeInfo> events = typelib_test::implementedType(*coclass, i);
            LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
            DISPID id = DISPID_UNKNOWN;
            EXPECT_EQ(events->GetIDsOfNames(names, 1, &id), S_OK);
            return id;
        }
    }
    ADD_FAILURE() << "no default source";
    return DISPID_UNKNOWN;
}

class ConnectionPointTest : public testing::Test {
protected:
    void SetUp() override {
        session = NewSession();
        ASSERT_TRUE(session);
        point = EventsPointOf(*session);
        ASSERT_TRUE(point);
        identity = Query<IUnknown>(*session, IID_IUnknown).get();
    }
    void Advise(TestSink& sink) {
        DWORD cookie = 0;
        ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
        ASSERT_EQ(cookie, 1u);
    }
    void LoginToNewDatabase() { LoginToFile(*session, scratch.NewDatabase(L"events.db")); }
    // The sink records only these events, so that what else the engine reports
    // (debug messages) does not show.
    void HandleOnly(TestSink& sink, std::initializer_list<const wchar_t*> names) {
        for (const wchar_t* name : names) {
            sink.handled.insert(EventId(*session, name));
        }
    }
    void HandleConnectionEvents(TestSink& sink) {
        HandleOnly(sink,
                   {L"BeforeConnect", L"AfterConnect", L"BeforeDisconnect", L"AfterDisconnect"});
    }

    ScratchDirectory scratch;
    // Declared before the session, so that a sink still connected at the end
    // outlives the session that holds it.
    TestSink first{DIID_IXAsaSessionEvents};
    TestSink second{DIID_IXAsaSessionEvents};
    ComRef<IXAsaSession> session;
    ComRef<IConnectionPoint> point;
    IUnknown* identity = nullptr;
};

TEST_F(ConnectionPointTest, ContainerOffersOnePointForTheEventInterface) {
    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DIID_IXAsaSessionEvents);
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(point->GetConnectionPointContainer(&container), S_OK);
    const ComRef<IConnectionPointContainer> owned(container);
    EXPECT_EQ(Query<IUnknown>(*container, IID_IUnknown).get(), identity);

    IConnectionPoint* other = &*point;
    EXPECT_EQ(container->FindConnectionPoint(DIID_IXAsaSQLEvents, &other), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(other, nullptr);

    IEnumConnectionPoints* raw = nullptr;
    ASSERT_EQ(container->EnumConnectionPoints(&raw), S_OK);
    const ComRef<IEnumConnectionPoints> points(raw);
    IConnectionPoint* found[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(points->Next(2, found, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    const ComRef<IConnectionPoint> only(found[0]);
    EXPECT_EQ(only.get(), point.get());
}

TEST_F(ConnectionPointTest, TakesOneSinkAtATimeAlwaysWithCookieOne) {
    Advise(first);
    DWORD cookie = 7;
    EXPECT_EQ(point->Advise(&second, &cookie), CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(second.References(), 0u);

    IEnumConnections* raw = nullptr;
    ASSERT_EQ(point->EnumConnections(&raw), S_OK);
    {
        const ComRef<IEnumConnections> connections(raw);
        CONNECTDATA data[2] = {};
        ULONG fetched = 0;
        EXPECT_EQ(connections->Next(2, data, &fetched), S_FALSE);
        ASSERT_EQ(fetched, 1u);
        EXPECT_EQ(data[0].dwCookie, 1u);
        EXPECT_EQ(Query<IUnknown>(*data[0].pUnk, IID_IUnknown).get(),
                  static_cast<IUnknown*>(&first));
        data[0].pUnk->Release();
    }

    EXPECT_EQ(point->Unadvise(2), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(1), S_OK);
    EXPECT_EQ(first.References(), 0u) << "the server keeps no reference to a sink it let go";
    EXPECT_EQ(point->Unadvise(1), CONNECT_E_NOCONNECTION);
    Advise(second);
    EXPECT_EQ(point->Unadvise(1), S_OK);
}

TEST_F(ConnectionPointTest, RefusesASinkWithoutTheEventInterface) {
    first.answersEventInterface = false;
    DWORD cookie = 7;
    EXPECT_EQ(point->Advise(&first, &cookie), E_NOINTERFACE);
    EXPECT_EQ(first.References(), 0u);
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    Advise(second);
}

TEST_F(ConnectionPointTest, ConnectingAndDisconnectingRaiseTheirEventsWithTheSender) {
    TestSink& sink = first;
    HandleConnectionEvents(sink);
    Advise(sink);
    LoginToNewDatabase();
    ASSERT_EQ(session->Open(), S_OK);
    ASSERT_EQ(session->Close(), S_OK);
    const std::vector<DISPID> expected = {
        EventId(*session, L"BeforeConnect"), EventId(*session, L"AfterConnect"),
        EventId(*session, L"BeforeDisconnect"), EventId(*session, L"AfterDisconnect")};
    EXPECT_EQ(sink.Ids(), expected);
    for (const RecordedEvent& event : sink.events) {
        ASSERT_EQ(event.arguments.size(), 1u);
        EXPECT_EQ(event.arguments[0].Type(), VT_DISPATCH);
        EXPECT_EQ(event.sender, identity);
    }
    // The Sender references were given back after each call.
    EXPECT_EQ(point->Unadvise(1), S_OK);
    EXPECT_EQ(sink.References(), 0u);
}

TEST_F(ConnectionPointTest, DatabaseErrorRaisesOnError) {
    LoginToNewDatabase();
    ASSERT_EQ(session->Open(), S_OK);
    TestSink& sink = first;
    HandleOnly(sink, {L"OnError"});
    Advise(sink);
    BSTR option = SysAllocString(L"no_such_option");
    BSTR value = SysAllocString(L"1");
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(session->SetOption(option, value, &result), S_OK);
    SysFreeString(option);
    SysFreeString(value);
    EXPECT_EQ(result, VARIANT_FALSE);
    EXPECT_EQ(sink.Ids(), std::vector<DISPID>{EventId(*session, L"OnError")});
}

// A sink whose handlers fail, or that handles only some events, changes
// nothing in the operations that raise them.
TEST_F(ConnectionPointTest, FailingOrPartialSinksDoNotDisturbOperations) {
    struct Case {
        const char* sink;
        HRESULT invokeResult;
        bool onlyAfterConnect;
    };
    for (const Case& c :
         {Case{"failing", E_FAIL, false}, Case{"exception", DISP_E_EXCEPTION, false},
          Case{"partial", S_OK, true}}) {
        SCOPED_TRACE(c.sink);
        TestSink sink(DIID_IXAsaSessionEvents);
        sink.invokeResult = c.invokeResult;
        if (c.onlyAfterConnect) {
            HandleOnly(sink, {L"AfterConnect"});
        } else {
            HandleConnectionEvents(sink);
        }
        Advise(sink);
        LoginToNewDatabase();
        EXPECT_EQ(session->Open(), S_OK);
        VARIANT_BOOL connected = VARIANT_FALSE;
        EXPECT_EQ(session->get_Connected(&connected), S_OK);
        EXPECT_EQ(connected, VARIANT_TRUE);
        EXPECT_EQ(session->Close(), S_OK);
        EXPECT_EQ(sink.events.size(), c.onlyAfterConnect ? 1u : 4u);
        EXPECT_EQ(point->Unadvise(1), S_OK);
    }
}

TEST_F(ConnectionPointTest, EventsReachOnlyTheSinkConnectedWhenTheyHappen) {
    TestSink& early = first;
    HandleConnectionEvents(early);
    Advise(early);
    ASSERT_EQ(point->Unadvise(1), S_OK);
    LoginToNewDatabase();
    ASSERT_EQ(session->Open(), S_OK);
    TestSink& late = second;
    HandleConnectionEvents(late);
    Advise(late);
    ASSERT_EQ(session->Close(), S_OK);
    EXPECT_TRUE(early.events.empty());
    EXPECT_EQ(late.Ids(), (std::vector<DISPID>{EventId(*session, L"BeforeDisconnect"),
                                               EventId(*session, L"AfterDisconnect")}));
}

TEST_F(ConnectionPointTest, ReleasingAConnectedSessionRaisesNothingAndLetsTheSinkGo) {
    TestSink& sink = first;
    Advise(sink);
    LoginToNewDatabase();
    ASSERT_EQ(session->Open(), S_OK);
    sink.events.clear();
    point.reset();
    session.reset();
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(sink.References(), 0u);
    EXPECT_EQ(ServerModule::Get().CanUnloadNow(), S_OK) << "no object of the module is left";
}

// A client may drop its last reference from inside a handler; the operation
// that raised the event still completes.
TEST_F(ConnectionPointTest, SinkMayReleaseTheSessionFromAnEvent) {
    TestSink& sink = first;
    Advise(sink);
    LoginToNewDatabase();
    point.reset();
    IXAsaSession* raw = session.release();
    const DISPID afterConnect = EventId(*raw, L"AfterConnect");
    sink.reaction = [&](DISPID id, DISPPARAMS&) {
        if (id == afterConnect && raw != nullptr) {
            std::exchange(raw, nullptr)->Release();
        }
    };
    IXAsaSession* caller = raw;
    EXPECT_EQ(caller->Open(), S_OK);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(sink.References(), 0u);
    EXPECT_EQ(ServerModule::Get().CanUnloadNow(), S_OK);
}

} // namespace
} // namespace qel::com_test
