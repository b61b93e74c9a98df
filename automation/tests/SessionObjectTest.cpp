// The session object as a COM client sees it: its interfaces, its dispatch
// through the type library, its conversions and its errors.

#include "automation/tests/ExpectedTypeLib.h"
#include "automation/tests/ObjectTestSupport.h"
#include "automation/tests/ServerClient.h"

#include <cwctype>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace qel::com_test {
namespace {

using typelib_test::ExpectedMember;
using typelib_test::expectedMembersOf;

const GUID kErrorSourceInterface = IID_IXAsaSession;

std::wstring ReadString(const std::function<HRESULT(BSTR*)>& getter) {
    BSTR value = nullptr;
    EXPECT_EQ(getter(&value), S_OK);
    const std::wstring text = Read(value);
    SysFreeString(value);
    return text;
}

// Expects hr to be the failure of the convention, with this description.
void ExpectAutomationError(HRESULT hr, const std::wstring& description) {
    ExpectAutomationErrorFrom(hr, description, L"QELASA.XAsaSession", kErrorSourceInterface);
}

TEST(SessionObjectTest, AnswersExactlyItsQueryInterfaceSet) {
    const ComRef<IXAsaSession> session = NewSession();
    ASSERT_TRUE(session);
    const InterfaceCase cases[] = {
        {"IXAsaSession", IID_IXAsaSession, true},
        // The base interface exists only as the first part of IXAsaSession.
        {"IXVarnelSession", IID_IXVarnelSession, false},
        {"IXVarnelSQL", IID_IXVarnelSQL, false},
        {"IXAsaSQL", IID_IXAsaSQL, false},
        {"IXAsaSessionEvents", DIID_IXAsaSessionEvents, false},
        {"IConnectionPoint", IID_IConnectionPoint, false},
        {"IPersist", IID_IPersist, false},
    };
    ExpectQueryInterfaceSet(*session, cases);
}

TEST(SessionObjectTest, DispatchIsServedFromTheDefaultInterfacesTypeInfo) {
    const ComRef<IXAsaSession> session = NewSession();
    ASSERT_TRUE(session);
    UINT count = 0;
    EXPECT_EQ(session->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* raw = nullptr;
    ASSERT_EQ(session->GetTypeInfo(0, LOCALE_USER_DEFAULT, &raw), S_OK);
    const ComRef<ITypeInfo> info(raw);
    EXPECT_EQ(typelib_test::TypeAttr(*info)->guid, IID_IXAsaSession);
    raw = &*info;
    EXPECT_EQ(session->GetTypeInfo(1, LOCALE_USER_DEFAULT, &raw), DISP_E_BADINDEX);

    const ComRef<IProvideClassInfo> provider =
        Query<IProvideClassInfo>(*session, IID_IProvideClassInfo);
    ASSERT_EQ(provider->GetClassInfo(&raw), S_OK);
    const ComRef<ITypeInfo> classInfo(raw);
    EXPECT_EQ(typelib_test::TypeAttr(*classInfo)->guid, CLSID_XAsaSession);
    EXPECT_EQ(typelib_test::TypeAttr(*classInfo)->typekind, TKIND_COCLASS);
}

// Every member of both interfaces is found under the dispatch id of the library.
TEST(SessionObjectTest, NamesResolveToTheLibrarysDispatchIds) {
    const ComRef<IXAsaSession> session = NewSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(ExpectNamesResolve(*session, {L"IXVarnelSession", L"IXAsaSession"}), 40u);
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"NoSuchMember")};
    DISPID id = 0;
    EXPECT_EQ(session->GetIDsOfNames(IID_NULL, unknown, 1, LOCALE_USER_DEFAULT, &id),
              DISP_E_UNKNOWNNAME);
}

// Names found are remembered: a repeated lookup, in any spelling, gives the
// same id, and a name not found stays unknown however often it is asked.
TEST(SessionObjectTest, RepeatedLookupsInAnySpellingGiveTheSameIds) {
    const ComRef<IXAsaSession> session = NewSession();
    ASSERT_TRUE(session);
    for (const ExpectedMember& member : expectedMembersOf(L"IXAsaSession")) {
        std::wstring upper = member.name;
        for (wchar_t& c : upper) {
            c = static_cast<wchar_t>(towupper(c));
        }
        SCOPED_TRACE(std::string(member.name.begin(), member.name.end()));
        for (const std::wstring& spelling : {member.name, upper, member.name, upper}) {
            EXPECT_EQ(DispatchIdOf(*session, spelling), member.id);
        }
    }
    // Near misses of members' names, and names no lookup by letters can find.
    for (const wchar_t* name : {L"NoSuchMember", L"Ope", L"Opens", L"Open_", L"Op\u00e9n",
                                L"Open\u0131", L"L\u0131braryFile", L""}) {
        SCOPED_TRACE(Narrow(name));
        for (int round = 0; round < 2; ++round) {
            LPOLESTR unknown[] = {const_cast<LPOLESTR>(name)};
            DISPID id = 0;
            EXPECT_EQ(session->GetIDsOfNames(IID_NULL, unknown, 1, LOCALE_USER_DEFAULT, &id),
                      DISP_E_UNKNOWNNAME);
            EXPECT_EQ(id, DISPID_UNKNOWN);
        }
    }
}

TEST(SessionObjectTest, FreshSessionHasTheComponentDefaults) {
    const ComRef<IXAsaSession> session = NewSession();
    ASSERT_TRUE(session);
    IXAsaSession& s = *session;
    struct Flag {
        const char* name;
        std::function<HRESULT(VARIANT_BOOL*)> get;
        VARIANT_BOOL expected;
    };
    const Flag flags[] = {
        {"AutoCommit", [&](VARIANT_BOOL* v) { return s.get_AutoCommit(v); }, VARIANT_TRUE},
        {"CommitOnDisconnect", [&](VARIANT_BOOL* v) { return s.get_CommitOnDisconnect(v); },
         VARIANT_TRUE},
        {"OEMConvert", [&](VARIANT_BOOL* v) { return s.get_OEMConvert(v); }, VARIANT_FALSE},
        {"WantExceptions", [&](VARIANT_BOOL* v) { return s.get_WantExceptions(v); }, VARIANT_FALSE},
        {"Connected", [&](VARIANT_BOOL* v) { return s.get_Connected(v); }, VARIANT_FALSE},
        {"InTransaction", [&](VARIANT_BOOL* v) { return s.get_InTransaction(v); }, VARIANT_FALSE},
        {"WantRowCounts", [&](VARIANT_BOOL* v) { return s.get_WantRowCounts(v); }, VARIANT_TRUE},
        {"TrimBlanks", [&](VARIANT_BOOL* v) { return s.get_TrimBlanks(v); }, VARIANT_FALSE},
    };
    for (const Flag& flag : flags) {
        SCOPED_TRACE(flag.name);
        VARIANT_BOOL value = 1;
        EXPECT_EQ(flag.get(&value), S_OK);
        EXPECT_EQ(value, flag.expected);
    }
    EXPECT_EQ(ReadString([&](BSTR* v) { return session->get_LibraryFile(v); }), L"dblib7.dll");
    BSTR lastError = SysAllocString(L"stale");
    ASSERT_EQ(session->get_LastError(&lastError), S_OK);
    EXPECT_EQ(lastError, nullptr) << "an empty string comes back as a null BSTR";
    long code = -1;
    EXPECT_EQ(session->get_LastErrorCode(&code), S_OK);
    EXPECT_EQ(code, 0);
    AsaServerType serverType = stWorkgroup;
    EXPECT_EQ(session->get_ServerType(&serverType), S_OK);
    EXPECT_EQ(serverType, stClient);
    AsaTransIsolation isolation = atSerializable;
    EXPECT_EQ(session->get_TransIsolation(&isolation), S_OK);
    EXPECT_EQ(isolation, atUnchanged);
}

// Each property put late-bound reads back through the vtable: a member
// forwarded to the wrong component property shows as another's value.
TEST(SessionObjectTest, EveryPropertyReachesItsOwnComponentProperty) {
    const ComRef<IXAsaSession> session = NewSession();
    ASSERT_TRUE(session);
    IXAsaSession& s = *session;
    struct StringProperty {
        const wchar_t* name;
        std::function<HRESULT(BSTR*)> get;
    };
    const StringProperty strings[] = {
        {L"LibraryFile", [&](BSTR* v) { return s.get_LibraryFile(v); }},
        {L"LibraryPath", [&](BSTR* v) { return s.get_LibraryPath(v); }},
        {L"LoginUser", [&](BSTR* v) { return s.get_LoginUser(v); }},
        {L"LoginPassword", [&](BSTR* v) { return s.get_LoginPassword(v); }},
        {L"LoginDatabase", [&](BSTR* v) { return s.get_LoginDatabase(v); }},
        {L"LoginEngineName", [&](BSTR* v) { return s.get_LoginEngineName(v); }},
        {L"ClientParams", [&](BSTR* v) { return s.get_ClientParams(v); }},
        {L"ServerParams", [&](BSTR* v) { return s.get_ServerParams(v); }},
    };
    for (const StringProperty& property : strings) {
        Variant value((std::wstring(L"value of ") + property.name).c_str());
        EXPECT_EQ(PutProperty(s, property.name, value.Ptr()).result, S_OK);
    }
    for (const StringProperty& property : strings) {
        SCOPED_TRACE(std::string(property.name, property.name + wcslen(property.name)));
        EXPECT_EQ(ReadString(property.get), std::wstring(L"value of ") + property.name);
    }

    // Any non-zero VARIANT_BOOL is True, and True reads back as VARIANT_TRUE.
    struct BoolProperty {
        const wchar_t* name;
        VARIANT_BOOL put;
        std::function<HRESULT(VARIANT_BOOL*)> get;
    };
    const BoolProperty bools[] = {
        {L"AutoCommit", 0, [&](VARIANT_BOOL* v) { return s.get_AutoCommit(v); }},
        {L"CommitOnDisconnect", 0, [&](VARIANT_BOOL* v) { return s.get_CommitOnDisconnect(v); }},
        {L"OEMConvert", 2, [&](VARIANT_BOOL* v) { return s.get_OEMConvert(v); }},
        {L"WantExceptions", 1, [&](VARIANT_BOOL* v) { return s.get_WantExceptions(v); }},
        {L"TrimBlanks", 2, [&](VARIANT_BOOL* v) { return s.get_TrimBlanks(v); }},
        {L"WantRowCounts", 0, [&](VARIANT_BOOL* v) { return s.get_WantRowCounts(v); }},
    };
    for (const BoolProperty& property : bools) {
        Variant value = Variant::Bool(property.put);
        EXPECT_EQ(PutProperty(s, property.name, value.Ptr()).result, S_OK);
    }
    for (const BoolProperty& property : bools) {
        SCOPED_TRACE(std::string(property.name, property.name + wcslen(property.name)));
        VARIANT_BOOL value = 7;
        EXPECT_EQ(property.get(&value), S_OK);
        EXPECT_EQ(value, property.put == 0 ? VARIANT_FALSE : VARIANT_TRUE);
    }

    // A put by reference is taken as a put: no member is one.
    Variant isolation(3L);
    EXPECT_EQ(PutProperty(s, L"TransIsolation", isolation.Ptr(), DISPATCH_PROPERTYPUTREF).result,
              S_OK);
    Variant serverType(2L);
    EXPECT_EQ(PutProperty(s, L"ServerType", serverType.Ptr()).result, S_OK);
    AsaTransIsolation readIsolation = atUnchanged;
    EXPECT_EQ(s.get_TransIsolation(&readIsolation), S_OK);
    EXPECT_EQ(readIsolation, atRepeatableRead);
    AsaServerType readServerType = stClient;
    EXPECT_EQ(s.get_ServerType(&readServerType), S_OK);
    EXPECT_EQ(readServerType, stWorkgroup);
}

TEST(SessionObjectTest, StringsTravelThroughTheAnsiCodePage) {
    const ComRef<IXAsaSession> session = NewSession();
    ASSERT_TRUE(session);
    const auto roundTrip = [&](BSTR value) {
        EXPECT_EQ(session->put_LoginUser(value), S_OK);
        BSTR read = nullptr;
        EXPECT_EQ(session->get_LoginUser(&read), S_OK);
        const bool isNull = read == nullptr;
        std::wstring text = Read(read);
        SysFreeString(read);
        return std::make_pair(isNull, text);
    };
    EXPECT_EQ(roundTrip(Text(L"Zo\u00eb caf\u00e9 \u00a3")),
              std::make_pair(false, std::wstring(L"Zo\u00eb caf\u00e9 \u00a3")));
    // A character the code page lacks does not survive.
    EXPECT_NE(roundTrip(Text(L"\u4e2d")).second, L"\u4e2d");
    EXPECT_EQ(roundTrip(nullptr), std::make_pair(true, std::wstring()));
    // By length, not up to the first zero.
    BSTR embedded = SysAllocStringLen(L"a\0b", 3);
    EXPECT_EQ(roundTrip(embedded).second, std::wstring(L"a\0b", 3));
    SysFreeString(embedded);
}

TEST(SessionObjectTest, EnumerationValuesOutsideTheirEnumerationAreRefused) {
    const ComRef<IXAsaSession> session = NewSession();
    ASSERT_TRUE(session);
    IXAsaSession& s = *session;
    struct Case {
        const char* member;
        std::function<HRESULT()> call;
        const wchar_t* description;
    };
    BSTR out = nullptr;
    VARIANT_BOOL value = VARIANT_FALSE;
    const Case cases[] = {
        {"TransIsolation", [&] { return s.put_TransIsolation(static_cast<AsaTransIsolation>(5)); },
         L"TransIsolation must be one of the AsaTransIsolation values 0 to 4, not 5"},
        {"TransIsolation -1",
         [&] { return s.put_TransIsolation(static_cast<AsaTransIsolation>(-1)); },
         L"TransIsolation must be one of the AsaTransIsolation values 0 to 4, not -1"},
        // Only the low byte of 258 would be 2: still refused.
        {"ServerType", [&] { return s.put_ServerType(static_cast<AsaServerType>(258)); },
         L"ServerType must be one of the AsaServerType values 0 to 2, not 258"},
        {"Backup",
         [&] { return s.Backup(Text(L"C:\\backup"), static_cast<AsaBackupType>(7), &value); },
         L"ABackupType must be one of the AsaBackupType values 0 to 6, not 7"},
        {"GetConnectionInfo",
         [&] { return s.GetConnectionInfo(static_cast<AsaConnectionInfo>(3), &out, &value); },
         L"ConnInfo must be one of the AsaConnectionInfo values 0 to 2, not 3"},
        {"GetProperty",
         [&] { return s.GetProperty(static_cast<AsaPropertyType>(1), &out, &value); },
         L"PropType must be one of the AsaPropertyType values 0 to 0, not 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        ExpectAutomationError(c.call(), c.description);
    }
    AsaTransIsolation isolation = atSerializable;
    EXPECT_EQ(s.get_TransIsolation(&isolation), S_OK);
    EXPECT_EQ(isolation, atUnchanged);
    AsaServerType serverType = stWorkgroup;
    EXPECT_EQ(s.get_ServerType(&serverType), S_OK);
    EXPECT_EQ(serverType, stClient);
}

TEST(SessionObjectTest, GetSessionIdentifiesEachLiveSessionObject) {
    const ComRef<IXAsaSession> first = NewSession();
    const ComRef<IXAsaSession> second = NewSession();
    ASSERT_TRUE(first && second);
    long a = 0, again = 0, b = 0;
    EXPECT_EQ(first->GetSession(&a), S_OK);
    EXPECT_EQ(first->GetSession(&again), S_OK);
    EXPECT_EQ(second->GetSession(&b), S_OK);
    EXPECT_NE(a, 0);
    EXPECT_EQ(a, again);
    EXPECT_NE(a, b);
    EXPECT_EQ(first->GetSession(nullptr), E_POINTER);
    // Restricted: late-bound callers cannot reach it.
    Variant result;
    EXPECT_NE(Invoke(*first, L"GetSession", DISPATCH_METHOD, {}, result.Ptr()).result, S_OK);
}

class ConnectedSessionTest : public testing::Test {
protected:
    void SetUp() override {
        session = NewSession();
        ASSERT_TRUE(session);
        LoginToFile(*session, scratch.NewDatabase(L"sales.db"));
        const HRESULT opened = session->Open();
        ASSERT_EQ(opened, S_OK) << TakeErrorObject().description;
    }

    ScratchDirectory scratch;
    ComRef<IXAsaSession> session;
};

TEST_F(ConnectedSessionTest, TransactionsAndTheirErrors) {
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(session->get_Connected(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    ASSERT_EQ(session->StartTransaction(), S_OK);
    EXPECT_EQ(session->get_InTransaction(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    ExpectAutomationError(session->StartTransaction(),
                          L"A user transaction is already in progress");

    // Late-bound, the same error arrives as the exception of the call.
    const DispatchOutcome outcome = Invoke(*session, L"StartTransaction", DISPATCH_METHOD);
    EXPECT_EQ(outcome.result, DISP_E_EXCEPTION);
    EXPECT_EQ(outcome.description, L"A user transaction is already in progress");
    EXPECT_EQ(outcome.source, L"QELASA.XAsaSession");

    EXPECT_EQ(session->Commit(), S_OK);
    EXPECT_EQ(session->get_InTransaction(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(session->StartTransaction(), S_OK);
    EXPECT_EQ(session->Rollback(), S_OK);
    EXPECT_EQ(session->get_InTransaction(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);

    Variant off = Variant::Bool(VARIANT_FALSE);
    EXPECT_EQ(PutProperty(*session, L"Connected", off.Ptr()).result, S_OK);
    EXPECT_EQ(session->get_Connected(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
}

TEST_F(ConnectedSessionTest, DatabaseErrorsRaiseOnlyWithWantExceptions) {
    VARIANT_BOOL value = VARIANT_TRUE;
    ASSERT_EQ(session->SetOption(Text(L"no_such_option"), Text(L"1"), &value), S_OK);
    EXPECT_EQ(value, VARIANT_FALSE);
    long code = 0;
    EXPECT_EQ(session->get_LastErrorCode(&code), S_OK);
    EXPECT_LT(code, 0);
    const std::wstring lastError = ReadString([&](BSTR* v) { return session->get_LastError(v); });
    EXPECT_NE(lastError.find(L"no_such_option"), std::wstring::npos) << lastError;

    ASSERT_EQ(session->put_WantExceptions(VARIANT_TRUE), S_OK);
    value = 5;
    ExpectAutomationError(session->SetOption(Text(L"no_such_option"), Text(L"1"), &value),
                          lastError);
    EXPECT_EQ(value, 5) << "the result is not written on failure";
}

TEST_F(ConnectedSessionTest, StringResultsReplaceTheCallersString) {
    BSTR result = SysAllocString(L"caller's text");
    VARIANT_BOOL value = VARIANT_FALSE;
    ASSERT_EQ(session->GetOption(Text(L"row_counts"), &result, &value), S_OK);
    EXPECT_EQ(value, VARIANT_TRUE);
    EXPECT_EQ(Read(result), L"ON") << "WantRowCounts sets the option when connecting";

    // A failing option empties the string; the caller's text is not kept.
    ASSERT_EQ(session->GetOption(Text(L"no_such_option"), &result, &value), S_OK);
    EXPECT_EQ(value, VARIANT_FALSE);
    EXPECT_EQ(result, nullptr);

    ASSERT_EQ(session->GetConnectionInfo(ciDatabaseName, &result, &value), S_OK);
    EXPECT_EQ(value, VARIANT_TRUE);
    EXPECT_EQ(Read(result), L"sales");
    SysFreeString(result);
    EXPECT_EQ(session->GetOption(Text(L"row_counts"), nullptr, &value), E_POINTER);
}

// What VBScript passes for a variable: VT_BYREF|VT_VARIANT, whatever it holds.
TEST_F(ConnectedSessionTest, InOutStringsTakeScriptVariables) {
    struct Case {
        const char* holds;
        Variant variable;
    };
    Case cases[] = {{"Empty", Variant()}, {"a number", Variant(42L)}, {"a string", Variant(L"x")}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.holds);
        Variant option(L"isolation_level");
        Variant reference;
        V_VT(reference.Ptr()) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(reference.Ptr()) = c.variable.Ptr();
        Variant result;
        const DispatchOutcome outcome = Invoke(*session, L"GetOption", DISPATCH_METHOD,
                                               {option.Ptr(), reference.Ptr()}, result.Ptr());
        V_VT(reference.Ptr()) = VT_EMPTY; // it did not own the variable
        ASSERT_EQ(outcome.result, S_OK)
            << std::string(outcome.description.begin(), outcome.description.end());
        EXPECT_EQ(result.Type(), VT_BOOL);
        EXPECT_EQ(V_BOOL(result.Ptr()), VARIANT_TRUE);
        EXPECT_EQ(c.variable.Type(), VT_BSTR);
        EXPECT_EQ(c.variable.Text(), L"0");
    }

    // A failing call leaves the variable as it was.
    Variant variable(L"kept");
    Variant reference;
    V_VT(reference.Ptr()) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(reference.Ptr()) = variable.Ptr();
    Variant badKind(9L);
    Variant result;
    const DispatchOutcome outcome = Invoke(*session, L"GetConnectionInfo", DISPATCH_METHOD,
                                           {badKind.Ptr(), reference.Ptr()}, result.Ptr());
    V_VT(reference.Ptr()) = VT_EMPTY;
    EXPECT_EQ(outcome.result, DISP_E_EXCEPTION);
    EXPECT_EQ(variable.Text(), L"kept");
}

TEST(SessionObjectFailureTest, FailedOpenAlwaysRaisesWithTheDriversText) {
    ScratchDirectory scratch;
    for (const VARIANT_BOOL wantExceptions : {VARIANT_FALSE, VARIANT_TRUE}) {
        SCOPED_TRACE(wantExceptions);
        const ComRef<IXAsaSession> session = NewSession();
        ASSERT_TRUE(session);
        LoginToFile(*session, scratch.NewDatabase(L"present.db") + L".missing");
        ASSERT_EQ(session->put_WantExceptions(wantExceptions), S_OK);
        EXPECT_EQ(session->Open(), E_UNEXPECTED);
        const ErrorObject error = TakeErrorObject();
        ASSERT_TRUE(error.present);
        EXPECT_EQ(error.source, L"QELASA.XAsaSession");
        const std::wstring lastError =
            ReadString([&](BSTR* v) { return session->get_LastError(v); });
        EXPECT_FALSE(lastError.empty());
        EXPECT_EQ(error.description, lastError);
    }
}

} // namespace
} // namespace qel::com_test
