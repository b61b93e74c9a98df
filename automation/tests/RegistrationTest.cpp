// What registration writes to the classes root, in this build's registry view
// and in the other build's, and what unregistration leaves for the other build.

#include "automation/tests/ServerClient.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace qel::com_test {
namespace {

constexpr bool kIs64Bit = sizeof(void*) == 8;
constexpr REGSAM kOwnView = kIs64Bit ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
constexpr REGSAM kOtherView = kIs64Bit ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
const std::wstring kOwnPlatform = kIs64Bit ? L"win64" : L"win32";
const std::wstring kOtherPlatform = kIs64Bit ? L"win32" : L"win64";

std::wstring GuidText(const GUID& id) {
    wchar_t text[40] = {};
    StringFromGUID2(id, text, 40);
    return text;
}

const std::wstring kClassKey = L"CLSID\\" + GuidText(CLSID_XAsaSession);
const std::wstring kProgId = L"QELASA.XAsaSession";
// The type library's version key is written in hexadecimal: 1.92 is 1.5c.
const std::wstring kLocaleKey = L"TypeLib\\" + GuidText(LIBID_QELASA) + L"\\1.5c\\409";
const std::wstring kInterfaceKey = L"Interface\\" + GuidText(IID_IXAsaSession);

// A key's value in a view; nothing when the key or the value is missing.
std::optional<std::wstring> Value(REGSAM view, const std::wstring& key,
                                  const wchar_t* name = nullptr) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, &handle) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    wchar_t data[1024] = {};
    DWORD size = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    const LSTATUS status =
        RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS || type != REG_SZ) {
        return std::nullopt;
    }
    return std::wstring(data);
}

bool Exists(REGSAM view, const std::wstring& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, &handle) !=
        ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(handle);
    return true;
}

void WriteKey(REGSAM view, const std::wstring& key, const std::wstring& data) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE | view,
                              nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

void DeleteTree(REGSAM view, const std::wstring& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_ALL_ACCESS | view, &handle) !=
        ERROR_SUCCESS) {
        return;
    }
    RegDeleteTreeW(handle, nullptr);
    RegCloseKey(handle);
    RegDeleteKeyExW(HKEY_CLASSES_ROOT, key.c_str(), view, 0);
}

std::wstring ModulePath() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(ServerModule::Get().Handle(), path, MAX_PATH);
    return path;
}

// Each test starts unregistered and leaves the registration as it found it,
// since the script suites of the build rely on it.
class RegistrationTest : public testing::Test {
protected:
    void SetUp() override {
        RemoveOtherBuild();
        wasRegistered_ = Value(kOwnView, kClassKey + L"\\InprocServer32") == ModulePath();
        ASSERT_EQ(ServerModule::Get().Unregister(), S_OK);
    }
    void TearDown() override {
        RemoveOtherBuild();
        // A full cycle takes whatever a test left behind.
        ServerModule::Get().Register();
        ServerModule::Get().Unregister();
        if (wasRegistered_) {
            EXPECT_EQ(ServerModule::Get().Register(), S_OK);
        }
    }

    // What the module's other build would have written of its own.
    static void RegisterOtherBuild() {
        WriteKey(kOtherView, kClassKey + L"\\InprocServer32", kOtherBuild);
        WriteKey(0, kLocaleKey + L"\\" + kOtherPlatform, kOtherBuild);
    }
    // Only what RegisterOtherBuild wrote: a real registration of the other build stays.
    static void RemoveOtherBuild() {
        if (Value(kOtherView, kClassKey + L"\\InprocServer32") == kOtherBuild) {
            DeleteTree(kOtherView, kClassKey);
        }
        if (Value(0, kLocaleKey + L"\\" + kOtherPlatform) == kOtherBuild) {
            DeleteTree(0, kLocaleKey + L"\\" + kOtherPlatform);
        }
    }
    static inline const std::wstring kOtherBuild = L"C:\\other\\build.dll";

private:
    bool wasRegistered_ = false;
};

TEST_F(RegistrationTest, WritesTheClassAndTypeLibraryKeysOfThisBuildsView) {
    ASSERT_EQ(ServerModule::Get().Register(), S_OK);
    const std::wstring classId = GuidText(CLSID_XAsaSession);
    struct Entry {
        std::wstring key;
        const wchar_t* name;
        std::wstring data;
    };
    const Entry entries[] = {
        {kClassKey, nullptr, L""},
        {kClassKey + L"\\InprocServer32", nullptr, ModulePath()},
        {kClassKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {kClassKey + L"\\ProgID", nullptr, kProgId},
        {kClassKey + L"\\Version", nullptr, L"1.92"},
        {kClassKey + L"\\TypeLib", nullptr, GuidText(LIBID_QELASA)},
        {kProgId, nullptr, L""},
        {kProgId + L"\\Clsid", nullptr, classId},
        {kLocaleKey + L"\\" + kOwnPlatform, nullptr, ModulePath()},
        {kInterfaceKey + L"\\TypeLib", nullptr, GuidText(LIBID_QELASA)},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(std::string(entry.key.begin(), entry.key.end()));
        EXPECT_EQ(Value(kOwnView, entry.key, entry.name), entry.data);
    }
    EXPECT_FALSE(Exists(kOtherView, kClassKey)) << "the class is this build's only";

    // The registered class is what the component services create.
    CLSID fromProgId{};
    ASSERT_EQ(CLSIDFromProgID(kProgId.c_str(), &fromProgId), S_OK);
    EXPECT_EQ(fromProgId, CLSID_XAsaSession);
    IXAsaSession* raw = nullptr;
    ASSERT_EQ(CoCreateInstance(fromProgId, nullptr, CLSCTX_INPROC_SERVER, IID_IXAsaSession,
                               reinterpret_cast<void**>(&raw)),
              S_OK);
    const ComRef<IXAsaSession> created(raw);
    EXPECT_TRUE(created);
}

TEST_F(RegistrationTest, RegistersAndRemovesTheSQLClassLikeTheSession) {
    ASSERT_EQ(ServerModule::Get().Register(), S_OK);
    const std::wstring classId = GuidText(CLSID_XAsaSQL);
    const std::wstring classKey = L"CLSID\\" + classId;
    const std::wstring progId = L"QELASA.XAsaSQL";
    EXPECT_EQ(Value(kOwnView, classKey + L"\\InprocServer32"), ModulePath());
    EXPECT_EQ(Value(kOwnView, classKey + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
    EXPECT_EQ(Value(kOwnView, classKey + L"\\ProgID"), progId);
    EXPECT_EQ(Value(kOwnView, classKey + L"\\TypeLib"), GuidText(LIBID_QELASA));
    EXPECT_EQ(Value(kOwnView, classKey + L"\\Version"), L"1.92");
    EXPECT_EQ(Value(kOwnView, progId + L"\\Clsid"), classId);
    // Both interfaces of the object, for marshalling: the one it had and the one it has.
    const std::wstring interfaceKeys[] = {L"Interface\\" + GuidText(IID_IXAsaSQL),
                                          L"Interface\\" + GuidText(IID_IXAsaSQL2)};
    for (const std::wstring& key : interfaceKeys) {
        SCOPED_TRACE(std::string(key.begin(), key.end()));
        EXPECT_EQ(Value(kOwnView, key + L"\\TypeLib"), GuidText(LIBID_QELASA));
    }
    CLSID fromProgId{};
    ASSERT_EQ(CLSIDFromProgID(progId.c_str(), &fromProgId), S_OK);
    IXAsaSQL* raw = nullptr;
    ASSERT_EQ(CoCreateInstance(fromProgId, nullptr, CLSCTX_INPROC_SERVER, IID_IXAsaSQL,
                               reinterpret_cast<void**>(&raw)),
              S_OK);
    ComRef<IXAsaSQL>{raw}.reset();

    ASSERT_EQ(ServerModule::Get().Unregister(), S_OK);
    EXPECT_FALSE(Exists(kOwnView, classKey));
    EXPECT_FALSE(Exists(kOwnView, progId));
    for (const std::wstring& key : interfaceKeys) {
        EXPECT_FALSE(Exists(kOwnView, key));
    }
}

TEST_F(RegistrationTest, UnregisteringTheLastBuildRemovesEverything) {
    ASSERT_EQ(ServerModule::Get().Register(), S_OK);
    ASSERT_EQ(ServerModule::Get().Unregister(), S_OK);
    for (const std::wstring& key : {kClassKey, kProgId, kLocaleKey, kInterfaceKey}) {
        SCOPED_TRACE(std::string(key.begin(), key.end()));
        EXPECT_FALSE(Exists(kOwnView, key));
    }
    EXPECT_EQ(ServerModule::Get().Unregister(), S_OK) << "nothing left to remove is no failure";
}

TEST_F(RegistrationTest, UnregisteringLeavesTheOtherBuildWhatItSharesWithIt) {
    ASSERT_EQ(ServerModule::Get().Register(), S_OK);
    RegisterOtherBuild();
    ASSERT_EQ(ServerModule::Get().Unregister(), S_OK);

    EXPECT_FALSE(Exists(kOwnView, kClassKey));
    EXPECT_FALSE(Exists(0, kLocaleKey + L"\\" + kOwnPlatform));
    // Shared with the other build, which still needs them.
    EXPECT_EQ(Value(0, kProgId + L"\\Clsid"), GuidText(CLSID_XAsaSession));
    EXPECT_TRUE(Exists(0, kInterfaceKey));
    EXPECT_TRUE(Exists(kOtherView, kInterfaceKey));
    EXPECT_TRUE(Exists(0, kLocaleKey + L"\\" + kOtherPlatform));
    EXPECT_EQ(Value(kOtherView, kClassKey + L"\\InprocServer32"), kOtherBuild);
}

// Some hosts split a server path at its first blank: a module whose path holds
// one registers its short form, which names the same file.
TEST_F(RegistrationTest, AModuleWhosePathHoldsABlankRegistersItsShortPath) {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::filesystem::path directory =
        std::filesystem::path(temp) /
        (L"qelasa registration " + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::create_directories(directory);
    const std::filesystem::path copy = directory / std::filesystem::path(ModulePath()).filename();
    std::filesystem::copy_file(ModulePath(), copy,
                               std::filesystem::copy_options::overwrite_existing);
    const std::wstring longPath = copy.wstring();
    ASSERT_NE(longPath.find(L' '), std::wstring::npos);
    wchar_t shortPath[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameW(longPath.c_str(), shortPath, MAX_PATH), 0u);
    ASSERT_EQ(std::wstring(shortPath).find(L' '), std::wstring::npos)
        << "the system gives the directory a short name";

    HMODULE module = LoadLibraryW(longPath.c_str());
    ASSERT_NE(module, nullptr);
    using Entry = HRESULT(STDAPICALLTYPE*)();
    const auto entry = [&](const char* name) {
        return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    };
    ASSERT_EQ(entry("DllRegisterServer")(), S_OK);
    for (const GUID* classId : {&CLSID_XAsaSession, &CLSID_XAsaSQL}) {
        const std::optional<std::wstring> registered =
            Value(kOwnView, L"CLSID\\" + GuidText(*classId) + L"\\InprocServer32");
        EXPECT_EQ(registered, std::wstring(shortPath));
        ASSERT_TRUE(registered);
        EXPECT_TRUE(std::filesystem::equivalent(*registered, copy)) << "the same file";
    }
    EXPECT_EQ(entry("DllUnregisterServer")(), S_OK);
    FreeLibrary(module);
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

} // namespace
} // namespace qel::com_test
