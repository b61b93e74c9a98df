// The module as the component services use it: its class objects, its factory,
// aggregation, and when it may be unloaded.

#include "automation/tests/ServerClient.h"
#include "automation/tests/TestSink.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace qel::com_test {
namespace {

ComRef<IClassFactory> SessionFactory() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(ServerModule::Get().GetClassObject(CLSID_XAsaSession, IID_IClassFactory,
                                                 reinterpret_cast<void**>(&factory)),
              S_OK);
    return ComRef<IClassFactory>(factory);
}

TEST(ServerModuleTest, ClassObjectsAreTheFactoriesOfTheModulesClasses) {
    const ComRef<IClassFactory> factory = SessionFactory();
    ASSERT_TRUE(factory);
    EXPECT_TRUE(Query<IUnknown>(*factory, IID_IUnknown));

    void* object = &object;
    EXPECT_EQ(ServerModule::Get().GetClassObject(CLSID_XAsaSession, IID_IDispatch, &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    // {6F1A3C52-0D4B-4E8A-9C77-21B5E0A4D9F3}: a class of nobody.
    const CLSID unknown = {
        0x6f1a3c52, 0x0d4b, 0x4e8a, {0x9c, 0x77, 0x21, 0xb5, 0xe0, 0xa4, 0xd9, 0xf3}};
    object = &object;
    EXPECT_EQ(ServerModule::Get().GetClassObject(unknown, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(ServerModule::Get().GetClassObject(CLSID_XAsaSession, IID_IClassFactory, nullptr),
              E_POINTER);
}

// An object that cannot come into being is an error for the creator to handle,
// never a message box: an unattended host (a scheduled script, a web server)
// would wait on it for ever. Here a copy of the module carries a type library
// whose signature is damaged, so that its objects cannot be made.
TEST(ServerModuleTest, ACreationThatFailsLeavesAnErrorObjectAndReturns) {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::filesystem::path copy =
        std::filesystem::path(temp) /
        (L"qelasa-damaged-" + std::to_wstring(GetCurrentProcessId()) + L".dll");
    {
        std::ifstream original(std::filesystem::path(ServerModule::Get().Path()), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(original)),
                          std::istreambuf_iterator<char>());
        const std::size_t signature = bytes.find("MSFT");
        ASSERT_NE(signature, std::string::npos) << "the module carries its type library";
        bytes[signature] = 'X';
        std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes;
    }
    HMODULE module = LoadLibraryW(copy.c_str());
    ASSERT_NE(module, nullptr);
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto entry = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    ASSERT_NE(entry, nullptr);
    for (const auto& [classId, progId] : {std::pair{&CLSID_XAsaSession, L"QELASA.XAsaSession"},
                                          std::pair{&CLSID_XAsaSQL, L"QELASA.XAsaSQL"}}) {
        SCOPED_TRACE(std::string(progId, progId + wcslen(progId)));
        IClassFactory* raw = nullptr;
        ASSERT_EQ(entry(*classId, IID_IClassFactory, reinterpret_cast<void**>(&raw)), S_OK);
        const ComRef<IClassFactory> factory(raw);
        void* object = &object;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, &object), E_UNEXPECTED);
        EXPECT_EQ(object, nullptr);
        const ErrorObject error = TakeErrorObject();
        EXPECT_TRUE(error.present);
        EXPECT_EQ(error.source, progId);
        EXPECT_EQ(error.description.rfind(L"The type library of the server module cannot be "
                                          L"used: loading it from the module file failed",
                                          0),
                  0u)
            << std::string(error.description.begin(), error.description.end());
    }
    FreeLibrary(module);
    std::error_code ignored;
    std::filesystem::remove(copy, ignored);
}

TEST(ServerModuleTest, FactoryMakesANewObjectForEveryRequest) {
    const ComRef<IClassFactory> factory = SessionFactory();
    ASSERT_TRUE(factory);
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&first)),
              S_OK);
    const ComRef<IUnknown> ownFirst(first);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&second)),
              S_OK);
    const ComRef<IUnknown> ownSecond(second);
    EXPECT_NE(first, second);

    void* object = &object;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IXAsaSession, nullptr), E_POINTER);
}

// An object that aggregates a session: it answers IUnknown itself and hands
// every other request to the session's own IUnknown.
class AggregatingObject final : public IUnknown {
public:
    AggregatingObject() = default;
    AggregatingObject(const AggregatingObject&) = delete;
    AggregatingObject& operator=(const AggregatingObject&) = delete;
    virtual ~AggregatingObject() = default;

    IUnknown* inner = nullptr;
    ULONG references = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
        if (iid == IID_IUnknown) {
            AddRef();
            *result = this;
            return S_OK;
        }
        return inner->QueryInterface(iid, result);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
};

TEST(ServerModuleTest, SessionCanBeAggregatedThroughItsOwnIUnknownOnly) {
    const ComRef<IClassFactory> factory = SessionFactory();
    ASSERT_TRUE(factory);
    AggregatingObject outer;
    void* object = &object;
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IXAsaSession, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);

    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
              S_OK);
    {
        const ComRef<IXAsaSession> session = Query<IXAsaSession>(outer, IID_IXAsaSession);
        ASSERT_TRUE(session);
        // The session's interfaces belong to the outer object: their IUnknown is the outer's,
        // and their references are counted there.
        EXPECT_EQ(outer.references, 2u);
        const ComRef<IUnknown> identity = Query<IUnknown>(*session, IID_IUnknown);
        EXPECT_EQ(identity.get(), &outer);
        BSTR file = nullptr;
        EXPECT_EQ(session->get_LibraryFile(&file), S_OK);
        EXPECT_EQ(Read(file), L"dblib7.dll");
        SysFreeString(file);
    }
    EXPECT_EQ(outer.references, 1u);
    EXPECT_EQ(outer.inner->Release(), 0u);
}

TEST(ServerModuleTest, ModuleMayBeUnloadedOnlyWhenNothingOfItIsInUse) {
    ASSERT_EQ(ServerModule::Get().CanUnloadNow(), S_OK);
    {
        const ComRef<IClassFactory> factory = SessionFactory();
        EXPECT_EQ(ServerModule::Get().CanUnloadNow(), S_FALSE) << "a factory reference";
        ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    }
    EXPECT_EQ(ServerModule::Get().CanUnloadNow(), S_FALSE) << "a lock";
    {
        const ComRef<IClassFactory> factory = SessionFactory();
        ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    }
    EXPECT_EQ(ServerModule::Get().CanUnloadNow(), S_OK);

    ComRef<IXAsaSession> session = NewSession();
    EXPECT_EQ(ServerModule::Get().CanUnloadNow(), S_FALSE) << "an object";
    IEnumConnectionPoints* points = nullptr;
    {
        const ComRef<IConnectionPointContainer> container =
            Query<IConnectionPointContainer>(*session, IID_IConnectionPointContainer);
        ASSERT_EQ(container->EnumConnectionPoints(&points), S_OK);
    }
    session.reset();
    EXPECT_EQ(ServerModule::Get().CanUnloadNow(), S_FALSE) << "an enumerator";
    points->Release();
    EXPECT_EQ(ServerModule::Get().CanUnloadNow(), S_OK);
}

} // namespace
} // namespace qel::com_test
