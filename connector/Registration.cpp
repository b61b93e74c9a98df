#include "connector/Registration.h"

#include "connector/ConnectorModule.h"

#include <QELEVENTS_TLB.h>
#include <cwchar>
#include <olectl.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::connector {

namespace {

constexpr const wchar_t* kProgId = L"QelEvents.Connector";
constexpr bool kIs64Bit = sizeof(void*) == 8;
constexpr REGSAM kOtherView = kIs64Bit ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
constexpr SYSKIND kOwnSysKind = kIs64Bit ? SYS_WIN64 : SYS_WIN32;
constexpr const wchar_t* kOwnPlatform = kIs64Bit ? L"win64" : L"win32";
constexpr const wchar_t* kOtherPlatform = kIs64Bit ? L"win32" : L"win64";

class ERegistryStep : public std::runtime_error {
public:
    ERegistryStep(HRESULT result, const char* step) : std::runtime_error(step), result_(result) {}
    HRESULT Result() const noexcept { return result_; }

private:
    HRESULT result_;
};

void Check(bool succeeded, HRESULT failure, const char* step) {
    if (!succeeded) {
        throw ERegistryStep(failure, step);
    }
}

std::wstring GuidText(const GUID& id) {
    wchar_t text[40];
    Check(StringFromGUID2(id, text, 40) > 0, E_FAIL, "formatting an identifier");
    return text;
}

std::wstring Hex(unsigned value) {
    wchar_t text[16];
    std::swprintf(text, 16, L"%x", value);
    return text;
}

void SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& data) {
    HKEY handle = nullptr;
    Check(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                          &handle, nullptr) == ERROR_SUCCESS,
          SELFREG_E_CLASS, "creating a key");
    const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    const LSTATUS status =
        RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    RegCloseKey(handle);
    Check(status == ERROR_SUCCESS, SELFREG_E_CLASS, "writing a value");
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
    Check(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND, SELFREG_E_CLASS,
          "deleting a key");
}

// The short form of a path with blanks, which some hosts split the path at.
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

TLibraryVersion LibraryVersion(const std::wstring& path) {
    TComPtr<ITypeLib> library;
    Check(SUCCEEDED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.Receive())),
          SELFREG_E_TYPELIB, "loading the type library");
    TLIBATTR* attr = nullptr;
    Check(SUCCEEDED(library->GetLibAttr(&attr)), SELFREG_E_TYPELIB, "reading the type library");
    const TLibraryVersion version{attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid};
    library->ReleaseTLibAttr(attr);
    return version;
}

std::wstring ClassKey() {
    return L"CLSID\\" + GuidText(CLSID_Connector);
}

} // namespace

HRESULT RegisterConnector() noexcept {
    try {
        const std::wstring path = ModuleFileName();
        Check(!path.empty(), SELFREG_E_CLASS, "finding the module file");
        TComPtr<ITypeLib> library;
        Check(SUCCEEDED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.Receive())),
              SELFREG_E_TYPELIB, "loading the type library");
        std::wstring registeredPath = path; // RegisterTypeLib takes a modifiable string
        Check(SUCCEEDED(RegisterTypeLib(library.Get(), registeredPath.data(), nullptr)),
              SELFREG_E_TYPELIB, "registering the type library");
        const TLibraryVersion version = LibraryVersion(path);
        const std::wstring classKey = ClassKey();
        SetValue(classKey, nullptr, L"QelEvents Connector");
        SetValue(classKey + L"\\InprocServer32", nullptr, ServerPath(path));
        SetValue(classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
        SetValue(classKey + L"\\ProgID", nullptr, kProgId);
        SetValue(classKey + L"\\Version", nullptr,
                 std::to_wstring(version.major) + L"." + std::to_wstring(version.minor));
        SetValue(classKey + L"\\TypeLib", nullptr, GuidText(LIBID_QELEVENTS));
        SetValue(kProgId, nullptr, L"QelEvents Connector");
        SetValue(std::wstring(kProgId) + L"\\Clsid", nullptr, GuidText(CLSID_Connector));
        return S_OK;
    } catch (const ERegistryStep& step) {
        return step.Result();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT UnregisterConnector() noexcept {
    try {
        const std::wstring path = ModuleFileName();
        Check(!path.empty(), SELFREG_E_CLASS, "finding the module file");
        const TLibraryVersion version = LibraryVersion(path);
        const std::wstring localeKey = L"TypeLib\\" + GuidText(LIBID_QELEVENTS) + L"\\" +
                                       Hex(version.major) + L"." + Hex(version.minor) + L"\\" +
                                       Hex(version.locale);
        if (KeyExists(localeKey + L"\\" + kOwnPlatform, 0)) {
            if (KeyExists(localeKey + L"\\" + kOtherPlatform, 0)) {
                // The system's unregistration would take the Interface keys,
                // which the other build's registration still needs.
                DeleteKey(localeKey + L"\\" + kOwnPlatform);
            } else {
                Check(SUCCEEDED(UnRegisterTypeLib(LIBID_QELEVENTS, version.major, version.minor,
                                                  version.locale, kOwnSysKind)),
                      SELFREG_E_TYPELIB, "unregistering the type library");
            }
        }
        const std::wstring classKey = ClassKey();
        for (const wchar_t* sub : {L"\\TypeLib", L"\\Version", L"\\ProgID", L"\\InprocServer32"}) {
            DeleteKey(classKey + sub);
        }
        DeleteKey(classKey);
        // The ProgID is one key for both builds: it goes with the last of them.
        if (!KeyExists(classKey, kOtherView)) {
            DeleteKey(std::wstring(kProgId) + L"\\Clsid");
            DeleteKey(kProgId);
        }
        return S_OK;
    } catch (const ERegistryStep& step) {
        return step.Result();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

} // namespace qel::connector
