#include "automation/Registration.h"

#include "automation/ClassFactory.h"
#include "automation/ComPtr.h"
#include "automation/ServerModule.h"

#include <QELASA_TLB.h>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::automation {

namespace {

constexpr bool kIs64Bit = sizeof(void*) == 8;
// The registry view of the other build of the module.
constexpr REGSAM kOtherView = kIs64Bit ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
constexpr SYSKIND kOwnSysKind = kIs64Bit ? SYS_WIN64 : SYS_WIN32;
constexpr const wchar_t* kOwnPlatform = kIs64Bit ? L"win64" : L"win32";
constexpr const wchar_t* kOtherPlatform = kIs64Bit ? L"win32" : L"win64";

// A failed step; registration ends there with E_FAIL.
class ERegistryStep : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void Check(bool succeeded, const char* step) {
    if (!succeeded) {
        throw ERegistryStep(step);
    }
}

std::wstring GuidText(const GUID& id) {
    wchar_t text[40];
    Check(StringFromGUID2(id, text, 40) > 0, "formatting an identifier");
    return text;
}

std::wstring Hex(unsigned value) {
    wchar_t text[16];
    std::swprintf(text, 16, L"%x", value);
    return text;
}

// name nullptr: the key's default value.
void SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& data) {
    HKEY handle = nullptr;
    Check(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                          &handle, nullptr) == ERROR_SUCCESS,
          "creating a key");
    const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    const LSTATUS status =
        RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    RegCloseKey(handle);
    Check(status == ERROR_SUCCESS, "writing a value");
}

bool KeyExists(const std::wstring& key, REGSAM view) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, &handle) !=
        ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(handle);
    return true;
}

void DeleteKey(const std::wstring& key) {
    const LSTATUS status = RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
    Check(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND, "deleting a key");
}

// The in-process server path as registered: the short form when the path holds
// a blank, which some hosts split the path at.
std::wstring ServerPath(const std::wstring& path) {
    if (path.find(L' ') == std::wstring::npos) {
        return path;
    }
    const DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (size == 0) {
        return path;
    }
    std::vector<wchar_t> shortPath(size);
    const DWORD length = GetShortPathNameW(path.c_str(), shortPath.data(), size);
    return length > 0 && length < size ? std::wstring(shortPath.data(), length) : path;
}

struct TLibraryVersion {
    WORD major;
    WORD minor;
    LCID locale;
};

TLibraryVersion LibraryVersion(ITypeLib& library) {
    TLIBATTR* attr = nullptr;
    Check(SUCCEEDED(library.GetLibAttr(&attr)), "reading the type library");
    const TLibraryVersion version{attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid};
    library.ReleaseTLibAttr(attr);
    return version;
}

TComPtr<ITypeLib> ModuleTypeLibrary(const std::wstring& path) {
    TComPtr<ITypeLib> library;
    Check(SUCCEEDED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.Receive())),
          "loading the type library");
    return library;
}

// TypeLib\{libid}\<major>.<minor> in hexadecimal, as the system writes it.
std::wstring TypeLibVersionKey(const TLibraryVersion& version) {
    return L"TypeLib\\" + GuidText(LIBID_QELASA) + L"\\" + Hex(version.major) + L"." +
           Hex(version.minor);
}

void RegisterAutoClass(const TAutoClass& autoClass, const std::wstring& serverPath,
                       const std::wstring& versionText) {
    const std::wstring classId = GuidText(*autoClass.classId);
    const std::wstring classKey = L"CLSID\\" + classId;
    const std::wstring progId = autoClass.progId;
    // The classes have no description: empty strings where one is written.
    SetValue(classKey, nullptr, L"");
    SetValue(classKey + L"\\InprocServer32", nullptr, serverPath);
    SetValue(classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
    SetValue(progId, nullptr, L"");
    SetValue(progId + L"\\Clsid", nullptr, classId);
    SetValue(classKey + L"\\ProgID", nullptr, progId);
    SetValue(classKey + L"\\Version", nullptr, versionText);
    SetValue(classKey + L"\\TypeLib", nullptr, GuidText(LIBID_QELASA));
}

void UnregisterAutoClass(const TAutoClass& autoClass) {
    const std::wstring classKey = L"CLSID\\" + GuidText(*autoClass.classId);
    const std::wstring progId = autoClass.progId;
    DeleteKey(classKey + L"\\TypeLib");
    DeleteKey(classKey + L"\\Version");
    DeleteKey(classKey + L"\\ProgID");
    // The ProgID is one key for both builds: it goes with the last of them.
    if (!KeyExists(classKey, kOtherView)) {
        DeleteKey(progId + L"\\Clsid");
        DeleteKey(progId);
    }
    DeleteKey(classKey + L"\\InprocServer32");
    DeleteKey(classKey);
}

void UnregisterTypeLibrary(const TLibraryVersion& version) {
    const std::wstring versionKey = TypeLibVersionKey(version);
    const std::wstring localeKey = versionKey + L"\\" + Hex(version.locale);
    const std::wstring ownKey = localeKey + L"\\" + kOwnPlatform;
    if (!KeyExists(ownKey, 0)) {
        return;
    }
    if (KeyExists(localeKey + L"\\" + kOtherPlatform, 0)) {
        // The system's unregistration would take the Interface keys, which the
        // other build's registration still needs.
        DeleteKey(ownKey);
        return;
    }
    Check(SUCCEEDED(UnRegisterTypeLib(LIBID_QELASA, version.major, version.minor, version.locale,
                                      kOwnSysKind)),
          "unregistering the type library");
}

} // namespace

HRESULT RegisterServer() noexcept {
    try {
        const std::wstring path = ServerModuleFileName();
        Check(!path.empty(), "finding the module file");
        TComPtr<ITypeLib> library = ModuleTypeLibrary(path);
        std::wstring registeredPath = path; // RegisterTypeLib takes a modifiable string
        Check(SUCCEEDED(RegisterTypeLib(library.Get(), registeredPath.data(), nullptr)),
              "registering the type library");
        const TLibraryVersion version = LibraryVersion(*library);
        const std::wstring versionText =
            std::to_wstring(version.major) + L"." + std::to_wstring(version.minor);
        const std::wstring serverPath = ServerPath(path);
        for (const TClassFactory* factory : ServerClassFactories()) {
            RegisterAutoClass(factory->Class(), serverPath, versionText);
        }
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT UnregisterServer() noexcept {
    try {
        const std::wstring path = ServerModuleFileName();
        Check(!path.empty(), "finding the module file");
        const TLibraryVersion version = LibraryVersion(*ModuleTypeLibrary(path));
        UnregisterTypeLibrary(version);
        for (const TClassFactory* factory : ServerClassFactories()) {
            UnregisterAutoClass(factory->Class());
        }
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

} // namespace qel::automation
