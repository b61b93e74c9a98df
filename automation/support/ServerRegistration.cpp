#include "automation/support/ServerRegistration.h"

#include "automation/ComPtr.h"

#include <cwchar>
#include <stdexcept>

namespace qel::com {

namespace {

using automation::TComPtr;

constexpr bool kIs64Bit = sizeof(void*) == 8;
// The registry view of the other build of the module.
constexpr REGSAM kOtherView = kIs64Bit ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
constexpr SYSKIND kOwnSysKind = kIs64Bit ? SYS_WIN64 : SYS_WIN32;
constexpr const wchar_t* kOwnPlatform = kIs64Bit ? L"win64" : L"win32";
constexpr const wchar_t* kOtherPlatform = kIs64Bit ? L"win32" : L"win64";

// A failed step; registration ends there with its result.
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

struct TLibraryVersion {
    WORD major;
    WORD minor;
    LCID locale;
};

// The registry and type library steps of one server, failing with its codes.
class TRegistrySteps {
public:
    TRegistrySteps(const GUID& libraryId, const TRegistrationFailures& failures)
        : libraryId_(libraryId), failures_(failures) {}

    // name nullptr: the key's default value.
    void SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& data) const {
        HKEY handle = nullptr;
        Check(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &handle, nullptr) == ERROR_SUCCESS,
              failures_.keys, "creating a key");
        const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
        const LSTATUS status = RegSetValueExW(handle, name, 0, REG_SZ,
                                              reinterpret_cast<const BYTE*>(data.c_str()), bytes);
        RegCloseKey(handle);
        Check(status == ERROR_SUCCESS, failures_.keys, "writing a value");
    }

    static bool KeyExists(const std::wstring& key, REGSAM view) {
        HKEY handle = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, &handle) !=
            ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(handle);
        return true;
    }

    void DeleteKey(const std::wstring& key) const {
        const LSTATUS status = RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
        Check(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND, failures_.keys,
              "deleting a key");
    }

    void CheckModulePath(const std::wstring& path) const {
        Check(!path.empty(), failures_.keys, "finding the module file");
    }

    TComPtr<ITypeLib> LoadLibrary(const std::wstring& path) const {
        TComPtr<ITypeLib> library;
        Check(SUCCEEDED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.Receive())),
              failures_.typeLibrary, "loading the type library");
        return library;
    }

    TLibraryVersion LibraryVersion(ITypeLib& library) const {
        TLIBATTR* attr = nullptr;
        Check(SUCCEEDED(library.GetLibAttr(&attr)), failures_.typeLibrary,
              "reading the type library");
        const TLibraryVersion version{attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid};
        library.ReleaseTLibAttr(attr);
        return version;
    }

    TLibraryVersion RegisterLibrary(const std::wstring& path) const {
        TComPtr<ITypeLib> library = LoadLibrary(path);
        std::wstring registeredPath = path; // RegisterTypeLib takes a modifiable string
        Check(SUCCEEDED(RegisterTypeLib(library.Get(), registeredPath.data(), nullptr)),
              failures_.typeLibrary, "registering the type library");
        return LibraryVersion(*library);
    }

    void UnregisterLibrary(const TLibraryVersion& version) const {
        // TypeLib\{libid}\<major>.<minor>\<locale> in hexadecimal, as the system writes it.
        const std::wstring localeKey = L"TypeLib\\" + GuidText(libraryId_) + L"\\" +
                                       Hex(version.major) + L"." + Hex(version.minor) + L"\\" +
                                       Hex(version.locale);
        const std::wstring ownKey = localeKey + L"\\" + kOwnPlatform;
        if (!KeyExists(ownKey, 0)) {
            return;
        }
        if (KeyExists(localeKey + L"\\" + kOtherPlatform, 0)) {
            // The system's unregistration would take the Interface keys, which
            // the other build's registration still needs.
            DeleteKey(ownKey);
            return;
        }
        Check(SUCCEEDED(UnRegisterTypeLib(libraryId_, version.major, version.minor, version.locale,
                                          kOwnSysKind)),
              failures_.typeLibrary, "unregistering the type library");
    }

    void RegisterClass(const TRegisteredClass& registered, const std::wstring& serverPath,
                       const std::wstring& versionText) const {
        const std::wstring classId = GuidText(*registered.classId);
        const std::wstring classKey = L"CLSID\\" + classId;
        const std::wstring progId = registered.progId;
        SetValue(classKey, nullptr, registered.description);
        SetValue(classKey + L"\\InprocServer32", nullptr, serverPath);
        SetValue(classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
        SetValue(progId, nullptr, registered.description);
        SetValue(progId + L"\\Clsid", nullptr, classId);
        SetValue(classKey + L"\\ProgID", nullptr, progId);
        SetValue(classKey + L"\\Version", nullptr, versionText);
        SetValue(classKey + L"\\TypeLib", nullptr, GuidText(libraryId_));
    }

    void UnregisterClass(const TRegisteredClass& registered) const {
        const std::wstring classKey = L"CLSID\\" + GuidText(*registered.classId);
        const std::wstring progId = registered.progId;
        for (const wchar_t* sub : {L"\\TypeLib", L"\\Version", L"\\ProgID", L"\\InprocServer32"}) {
            DeleteKey(classKey + sub);
        }
        DeleteKey(classKey);
        // The ProgID is one key for both builds: it goes with the last of them.
        if (!KeyExists(classKey, kOtherView)) {
            DeleteKey(progId + L"\\Clsid");
            DeleteKey(progId);
        }
    }

private:
    GUID libraryId_;
    TRegistrationFailures failures_;
};

} // namespace

HRESULT TServerRegistration::Register(const std::wstring& modulePath,
                                      const std::vector<TRegisteredClass>& classes) const noexcept {
    try {
        const TRegistrySteps steps(libraryId_, failures_);
        steps.CheckModulePath(modulePath);
        const TLibraryVersion version = steps.RegisterLibrary(modulePath);
        const std::wstring versionText =
            std::to_wstring(version.major) + L"." + std::to_wstring(version.minor);
        const std::wstring serverPath = RegisteredServerPath(modulePath);
        for (const TRegisteredClass& registered : classes) {
            steps.RegisterClass(registered, serverPath, versionText);
        }
        return S_OK;
    } catch (const ERegistryStep& step) {
        return step.Result();
    } catch (...) {
        return failures_.other;
    }
}

HRESULT
TServerRegistration::Unregister(const std::wstring& modulePath,
                                const std::vector<TRegisteredClass>& classes) const noexcept {
    try {
        const TRegistrySteps steps(libraryId_, failures_);
        steps.CheckModulePath(modulePath);
        steps.UnregisterLibrary(steps.LibraryVersion(*steps.LoadLibrary(modulePath)));
        for (const TRegisteredClass& registered : classes) {
            steps.UnregisterClass(registered);
        }
        return S_OK;
    } catch (const ERegistryStep& step) {
        return step.Result();
    } catch (...) {
        return failures_.other;
    }
}

std::wstring RegisteredServerPath(const std::wstring& path) {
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

} // namespace qel::com
