// The connector between a session object's events and a script object's
// methods, as a COM client uses it: the connector and the session made by
// their modules' factories, a stand-in for the script object, and a database
// of the engine large enough for a backup of several pages.
#include "automation/tests/ArgumentBlockSweep.h"
#include "connector/tests/FakeScriptObject.h"
#include "dblib/dblib.h"

#include <ole2.h>
#include <windows.h>

#include <QELASA_TLB.h>
#include <QELEVENTS_TLB.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <olectl.h>
#include <string>

namespace qel::connector_test {
namespace {

// An owning interface reference.
struct ReleaseInterface {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <class Interface>
using Ref = std::unique_ptr<Interface, ReleaseInterface>;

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

std::wstring Take(BSTR text) {
    std::wstring result = text != nullptr ? std::wstring(text, SysStringLen(text)) : L"";
    SysFreeString(text);
    return result;
}

// An object of a server module loaded from the build tree, made by its factory.
template <class Interface>
Ref<Interface> MakeObject(const wchar_t* module, REFCLSID classId, REFIID iid) {
    HMODULE library = LoadLibraryW(module);
    if (library == nullptr) {
        ADD_FAILURE() << "cannot load the module";
        return nullptr;
    }
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto entry = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(library, "DllGetClassObject")));
    IClassFactory* factory = nullptr;
    if (entry == nullptr ||
        FAILED(entry(classId, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
        ADD_FAILURE() << "the module has no factory for the class";
        return nullptr;
    }
    Interface* object = nullptr;
    const HRESULT created =
        factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object));
    factory->Release();
    EXPECT_EQ(created, S_OK);
    return Ref<Interface>(object);
}

// What the connector said when it refused: the HRESULT and its error object's text.
struct Refusal {
    HRESULT result;
    std::wstring description;
    std::wstring source;
};
Refusal RefusalOf(HRESULT result) {
    Refusal refusal{result, {}, {}};
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
        BSTR text = nullptr;
        info->GetDescription(&text);
        refusal.description = Take(text);
        info->GetSource(&text);
        refusal.source = Take(text);
        info->Release();
    }
    return refusal;
}

// Fills a database file with enough rows for a backup of many pages, through
// the engine's library on a connection of the test's own.
void FillDatabase(const std::filesystem::path& file) {
    HMODULE engine = LoadLibraryW((std::wstring(QEL_TEST_DBLIB_DIR) + L"\\dblib7.dll").c_str());
    ASSERT_NE(engine, nullptr);
    const auto bind = [&](const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(engine, name));
    };
    const auto init = reinterpret_cast<db_init_fn>(bind("db_init"));
    const auto connect = reinterpret_cast<db_string_connect_fn>(bind("db_string_connect"));
    const auto execute = reinterpret_cast<dbpp_execute_imm_fn>(bind("dbpp_execute_imm"));
    const auto disconnect = reinterpret_cast<db_string_disconnect_fn>(bind("db_string_disconnect"));
    const auto fini = reinterpret_cast<db_fini_fn>(bind("db_fini"));
    dbl_sqlca sqlca{};
    init(&sqlca);
    connect(&sqlca, ("dbf=" + file.string() + ";uid=dba;pwd=sql").c_str());
    ASSERT_EQ(sqlca.sqlcode, 0);
    for (const char* sql :
         {"CREATE TABLE filler (id INTEGER PRIMARY KEY, data LONG BINARY)",
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
          "INSERT INTO filler SELECT i, randomblob(2000) FROM n",
          "COMMIT"}) {
        execute(&sqlca, sql, 0);
        EXPECT_EQ(sqlca.sqlcode, 0) << sql;
    }
    disconnect(&sqlca, nullptr);
    fini(&sqlca);
    FreeLibrary(engine);
}

// Connect as a script calls it, with the two objects as variants.
HRESULT Connect(IEventConnector& connector, IDispatch* source, IDispatch* handler,
                const wchar_t* prefix) {
    VARIANT sourceArgument;
    VARIANT handlerArgument;
    VariantInit(&sourceArgument);
    VariantInit(&handlerArgument);
    V_VT(&sourceArgument) = VT_DISPATCH;
    V_DISPATCH(&sourceArgument) = source;
    V_VT(&handlerArgument) = VT_DISPATCH;
    V_DISPATCH(&handlerArgument) = handler;
    return connector.Connect(sourceArgument, handlerArgument, BString(prefix));
}

// A handler method that answers nothing.
MethodBody Quiet() {
    return [](std::vector<VARIANTARG*>&, VARIANT*, EXCEPINFO*) { return S_OK; };
}

class ConnectorTest : public testing::Test {
protected:
    void SetUp() override {
        directory = std::filesystem::temp_directory_path() /
                    ("qelevents-" + std::to_string(GetCurrentProcessId()) + "-" +
                     testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        const std::filesystem::path file = directory / "events.db";
        std::ofstream(file).close();
        FillDatabase(file);
        session =
            MakeObject<IXAsaSession>(QEL_TEST_QELASA_MODULE, CLSID_XAsaSession, IID_IXAsaSession);
        ASSERT_TRUE(session);
        session->put_LibraryPath(BString(QEL_TEST_DBLIB_DIR));
        session->put_LoginDatabase(BString(file.wstring()));
        session->put_LoginUser(BString(L"dba"));
        session->put_LoginPassword(BString(L"sql"));
        session->put_ClientParams(BString(L"dbf=" + file.wstring()));
        ASSERT_EQ(session->Open(), S_OK);
    }
    void TearDown() override {
        session.reset();
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    Ref<IEventConnector> NewConnector() {
        return MakeObject<IEventConnector>(QEL_TEST_QELEVENTS_MODULE, CLSID_Connector,
                                           IID_IEventConnector);
    }
    // A backup into a new directory; its result.
    bool Backup(const std::string& name) {
        const std::filesystem::path target = directory / name;
        std::filesystem::create_directories(target);
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(session->Backup(BString(target.wstring()), btFull, &result), S_OK);
        return result == VARIANT_TRUE;
    }

    std::filesystem::path directory;
    Ref<IXAsaSession> session;
};

// How a script answers an event's by-reference Boolean.
enum class Answer { AssignsTheArgument, ReturnsABoolean };

struct HandlerKind {
    const char* name;
    NameLookup lookup;
    Answer answer;
};

class ConnectorHandlerTest : public ConnectorTest,
                             public testing::WithParamInterface<HandlerKind> {};

TEST_P(ConnectorHandlerTest, BackupProgressReachesTheHandlerWhoseAnswerAbortsTheBackup) {
    const HandlerKind kind = GetParam();
    FakeScriptObject handler(kind.lookup);
    long abortAt = 0;
    handler.Define(
        L"Backup_OnBackup", [&](std::vector<VARIANTARG*>& arguments, VARIANT* result, EXCEPINFO*) {
            if (abortAt == 0 || V_VT(arguments[2]) != VT_I4 || V_I4(arguments[2]) != abortAt) {
                return S_OK;
            }
            if (kind.answer == Answer::AssignsTheArgument) {
                VARIANT& abort = Referenced(*arguments[4]);
                VariantClear(&abort);
                V_VT(&abort) = VT_I2; // as VBScript assigns the literal -1 (True)
                V_I2(&abort) = -1;
            } else {
                V_VT(result) = VT_BOOL;
                V_BOOL(result) = VARIANT_TRUE;
            }
            return S_OK;
        });
    handler.Define(L"Backup_OnServerStart", Quiet());
    handler.Define(L"Unrelated", Quiet());

    const Ref<IEventConnector> connector = NewConnector();
    ASSERT_TRUE(connector);
    ASSERT_EQ(Connect(*connector, session.get(), &handler, L"Backup_"), S_OK);
    BSTR handled = nullptr;
    ASSERT_EQ(connector->get_HandledEvents(&handled), S_OK);
    EXPECT_EQ(Take(handled), L"Backup_OnBackup,Backup_OnServerStart");

    EXPECT_TRUE(Backup("whole"));
    const std::vector<MethodCall> pages = handler.CallsOf(L"Backup_OnBackup");
    ASSERT_GT(pages.size(), 3u);
    EXPECT_FALSE(handler.CallsOf(L"Backup_OnServerStart").empty());
    const MethodCall& first = pages.front();
    ASSERT_EQ(first.types.size(), 5u);
    EXPECT_EQ(first.types[0], VT_DISPATCH);
    EXPECT_EQ(first.types[1], VT_BSTR);
    EXPECT_NE(first.texts[1].find(L"events.db"), std::wstring::npos) << "the file written";
    EXPECT_EQ(first.types[4], VT_BYREF | VT_VARIANT) << "the abort flag as a script assigns it";
    EXPECT_EQ(first.texts[4], L"False");
    // Each file of the backup counts its pages from 1 to its number of pages.
    long expectedPage = 1;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        ASSERT_EQ(pages[i].texts[2], std::to_wstring(expectedPage)) << i;
        const bool lastOfFile = pages[i].texts[2] == pages[i].texts[3];
        expectedPage = lastOfFile ? 1 : expectedPage + 1;
        if (i + 1 < pages.size() && !lastOfFile) {
            EXPECT_EQ(pages[i + 1].texts[1], pages[i].texts[1]) << i;
        }
    }
    EXPECT_EQ(expectedPage, 1) << "the last file is complete";

    handler.calls.clear();
    abortAt = 2;
    EXPECT_FALSE(Backup("aborted")) << "the handler's True aborts the backup";
    EXPECT_EQ(handler.CallsOf(L"Backup_OnBackup").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ConnectorHandlerTest,
                         testing::Values(HandlerKind{"VBScriptClass", NameLookup::GetDispIDOnly,
                                                     Answer::AssignsTheArgument},
                                         HandlerKind{"JScriptObject", NameLookup::GetIDsOfNames,
                                                     Answer::ReturnsABoolean}),
                         [](const testing::TestParamInfo<HandlerKind>& kind) {
                             return std::string(kind.param.name);
                         });

TEST_F(ConnectorTest, FailingHandlerNeitherStopsTheBackupNorLaterEvents) {
    FakeScriptObject handler(NameLookup::GetDispIDOnly);
    handler.Define(L"OnBackup",
                   [](std::vector<VARIANTARG*>& arguments, VARIANT*, EXCEPINFO* exception) {
                       if (V_I4(arguments[2]) != 1) {
                           return S_OK;
                       }
                       exception->scode = 0x800A0035; // what VBScript reports for "File not found"
                       exception->bstrDescription = SysAllocString(L"File not found");
                       exception->bstrSource = SysAllocString(L"Microsoft VBScript runtime error");
                       return DISP_E_EXCEPTION;
                   });
    const Ref<IEventConnector> connector = NewConnector();
    ASSERT_TRUE(connector);
    ASSERT_EQ(Connect(*connector, session.get(), &handler, L""), S_OK);
    BSTR error = nullptr;
    ASSERT_EQ(connector->get_LastHandlerError(&error), S_OK);
    EXPECT_EQ(Take(error), L"");

    EXPECT_TRUE(Backup("whole"));
    EXPECT_GT(handler.CallsOf(L"OnBackup").size(), 1u) << "events after the failure still come";
    ASSERT_EQ(connector->get_LastHandlerError(&error), S_OK);
    EXPECT_EQ(Take(error), L"OnBackup failed: File not found (0x800A0035)");
}

TEST_F(ConnectorTest, DisconnectEndsTheEventsAndFreesTheSourceForAnotherSink) {
    FakeScriptObject handler(NameLookup::GetIDsOfNames);
    handler.Define(L"On_OnBackup", Quiet());
    const ULONG unreferenced = handler.References();
    {
        const Ref<IEventConnector> connector = NewConnector();
        ASSERT_TRUE(connector);
        ASSERT_EQ(Connect(*connector, session.get(), &handler, L"On_"), S_OK);
        VARIANT_BOOL connected = VARIANT_FALSE;
        ASSERT_EQ(connector->get_Connected(&connected), S_OK);
        EXPECT_EQ(connected, VARIANT_TRUE);
        EXPECT_GT(handler.References(), unreferenced);

        ASSERT_EQ(connector->Disconnect(), S_OK);
        ASSERT_EQ(connector->get_Connected(&connected), S_OK);
        EXPECT_EQ(connected, VARIANT_FALSE);
        EXPECT_EQ(handler.References(), unreferenced) << "the handler is let go";
        EXPECT_TRUE(Backup("unheard"));
        EXPECT_TRUE(handler.calls.empty());
        EXPECT_EQ(connector->Disconnect(), S_OK) << "a second Disconnect changes nothing";

        // Connected again, then released without Disconnect: that ends the connection too.
        ASSERT_EQ(Connect(*connector, session.get(), &handler, L"On_"), S_OK);
    }
    EXPECT_EQ(handler.References(), unreferenced);
    const Ref<IEventConnector> next = NewConnector();
    ASSERT_TRUE(next);
    EXPECT_EQ(Connect(*next, session.get(), &handler, L"On_"), S_OK)
        << "the session takes a new sink";
    EXPECT_TRUE(Backup("heard"));
    EXPECT_FALSE(handler.calls.empty());
}

TEST_F(ConnectorTest, RefusedConnectionsSayWhy) {
    FakeScriptObject handler(NameLookup::GetDispIDOnly);
    handler.Define(L"Backup_OnBackup", Quiet());
    FakeScriptObject nothingMatches(NameLookup::GetDispIDOnly);
    nothingMatches.Define(L"OnBackup", Quiet());
    const Ref<IEventConnector> connector = NewConnector();
    const Ref<IEventConnector> other = NewConnector();
    ASSERT_TRUE(connector && other);

    struct Case {
        const char* what;
        IDispatch* source;
        IDispatch* handler;
        const wchar_t* prefix;
        HRESULT result;
        const wchar_t* description;
    };
    const Case cases[] = {
        {"a source without events", other.get(), &handler, L"Backup_", E_NOINTERFACE,
         L"The class Connector of the source object raises no events (it has no default source "
         L"interface)"},
        {"a handler without a method for any event", session.get(), &nothingMatches, L"Backup_",
         E_INVALIDARG,
         L"The handler object has no method for any event of IXAsaSessionEvents: none is named "
         L"\"Backup_\" followed by an event's name (such as Backup_AfterConnect)"},
        {"no source", nullptr, &handler, L"Backup_", E_INVALIDARG,
         L"Connect needs a source object (it got Nothing)"},
        {"no handler", session.get(), nullptr, L"Backup_", E_INVALIDARG,
         L"Connect needs a handler object (it got Nothing)"},
    };
    for (const Case& refused : cases) {
        const Refusal refusal =
            RefusalOf(Connect(*connector, refused.source, refused.handler, refused.prefix));
        EXPECT_EQ(refusal.result, refused.result) << refused.what;
        EXPECT_EQ(refusal.description, refused.description) << refused.what;
        EXPECT_EQ(refusal.source, L"QelEvents.Connector") << refused.what;
    }
    VARIANT_BOOL connected = VARIANT_TRUE;
    ASSERT_EQ(connector->get_Connected(&connected), S_OK);
    EXPECT_EQ(connected, VARIANT_FALSE) << "nothing was connected";

    ASSERT_EQ(Connect(*connector, session.get(), &handler, L"Backup_"), S_OK);
    Refusal refusal = RefusalOf(Connect(*connector, session.get(), &handler, L"Backup_"));
    EXPECT_EQ(refusal.result, E_UNEXPECTED);
    EXPECT_EQ(refusal.description, L"The connector is connected already; call Disconnect first, "
                                   L"or use another connector");
    // The session takes one sink at a time.
    refusal = RefusalOf(Connect(*other, session.get(), &handler, L"Backup_"));
    EXPECT_EQ(refusal.result, CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(refusal.description, L"The source object refused the connection: it takes one event "
                                   L"sink at a time and has one already");
    ASSERT_EQ(connector->Disconnect(), S_OK);
}

// The vtable part of a dual interface's type information.
Ref<ITypeInfo> VtablePart(ITypeInfo& dual) {
    HREFTYPE reference = 0;
    ITypeInfo* part = nullptr;
    EXPECT_EQ(dual.GetRefTypeOfImplType(-1, &reference), S_OK);
    EXPECT_EQ(dual.GetRefTypeInfo(reference, &part), S_OK);
    return Ref<ITypeInfo>(part);
}

// The connector's members, and its sink as the session calls it, with every
// shape of argument block (com_test::SweepArgumentBlocks).
TEST_F(ConnectorTest, ConnectorAndItsSinkTakeAnyArgumentBlock) {
    const Ref<IEventConnector> connector = NewConnector();
    ASSERT_TRUE(connector);
    ITypeInfo* raw = nullptr;
    ASSERT_EQ(connector->GetTypeInfo(0, LOCALE_USER_DEFAULT, &raw), S_OK);
    const Ref<ITypeInfo> connectorInfo(raw);
    const Ref<ITypeInfo> connectorVtable = VtablePart(*connectorInfo);
    com_test::ArgumentBlockTarget target;
    target.object = connector.get();
    target.members = connectorVtable.get();
    target.standard = connectorVtable.get();
    target.standardInstance = connector.get();
    target.prepare = [&] { connector->Disconnect(); };
    com_test::SweepArgumentBlocks(target);

    // The sink: a handler for every event of the session, found among the
    // session's connections once connected.
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadTypeLibEx(QEL_TEST_QELASA_MODULE, REGKIND_NONE, &library), S_OK);
    const Ref<ITypeLib> sessionLibrary(library);
    ASSERT_EQ(sessionLibrary->GetTypeInfoOfGuid(DIID_IXAsaSessionEvents, &raw), S_OK);
    const Ref<ITypeInfo> events(raw);
    FakeScriptObject handler(NameLookup::GetIDsOfNames);
    for (const DISPID id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15}) {
        BSTR name = nullptr;
        UINT found = 0;
        ASSERT_EQ(events->GetNames(id, &name, 1, &found), S_OK);
        handler.Define(Take(name), Quiet());
    }
    ASSERT_EQ(Connect(*connector, session.get(), &handler, L""), S_OK);
    const Ref<IConnectionPointContainer> container = [&] {
        IConnectionPointContainer* found = nullptr;
        session->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&found));
        return Ref<IConnectionPointContainer>(found);
    }();
    ASSERT_TRUE(container);
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(container->FindConnectionPoint(DIID_IXAsaSessionEvents, &point), S_OK);
    const Ref<IConnectionPoint> sessionPoint(point);
    IEnumConnections* enumerator = nullptr;
    ASSERT_EQ(sessionPoint->EnumConnections(&enumerator), S_OK);
    const Ref<IEnumConnections> connections(enumerator);
    CONNECTDATA connection{};
    ASSERT_EQ(connections->Next(1, &connection, nullptr), S_OK);
    const Ref<IUnknown> sinkObject(connection.pUnk);
    IDispatch* sink = nullptr;
    ASSERT_EQ(sinkObject->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&sink)), S_OK);
    const Ref<IDispatch> sinkDispatch(sink);

    com_test::ArgumentBlockTarget sinkTarget;
    sinkTarget.object = sinkDispatch.get();
    sinkTarget.members = events.get();
    com_test::SweepArgumentBlocks(sinkTarget);
    EXPECT_FALSE(handler.calls.empty()) << "well-formed events still reach the handler";
    ASSERT_EQ(connector->Disconnect(), S_OK);
}

} // namespace
} // namespace qel::connector_test

// The tests run in one single-threaded apartment, as a script host does.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        return 2;
    }
    const int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
