// The reference of the script benchmarks: an in-process automation object
// that is not ours, with members of the shapes of XAsaSQL's busiest ones,
// under the same names and dispatch ids, that do nothing: FieldValues (one
// VARIANT in, a VARIANT back: it hands its argument back), the method Next
// and the properties EOF and RowPos (no argument, a Boolean or a long back).
// Timing a script's call of one gives what the script host, COM and the call
// itself cost, so that what is left of the same call of XAsaSQL is ours. A
// value given to Hold(key, value) is what FieldValues(key) answers from then
// on (a copy each time, as a real read makes one), so that the host's part
// in taking a string or a date back is the same on both sides. Its property
// Seconds is the scripts' clock: the performance counter, finer than the
// milliseconds of their own.
#include <ole2.h>

#include <atomic>
#include <cwchar>
#include <memory>
#include <new>
#include <string>

namespace {

// {5F374954-0C72-4F30-854C-E5D77221C77C}
constexpr CLSID kEmptyCallClass = {
    0x5f374954, 0x0c72, 0x4f30, {0x85, 0x4c, 0xe5, 0xd7, 0x72, 0x21, 0xc7, 0x7c}};
constexpr const wchar_t* kClassKey = L"CLSID\\{5F374954-0C72-4F30-854C-E5D77221C77C}";
constexpr const wchar_t* kProgId = L"QelBench.EmptyCall";

struct Member {
    const wchar_t* name;
    DISPID id;
    WORD flag; // the kind of the member: DISPATCH_METHOD or DISPATCH_PROPERTYGET
    UINT arguments;
};
constexpr DISPID kFieldValues = 0;
constexpr DISPID kNext = 16;
constexpr DISPID kEOF = 19;
constexpr DISPID kRowPos = 54;
constexpr DISPID kSeconds = 1000;
constexpr DISPID kHold = 1001;
constexpr Member kMembers[] = {
    {L"FieldValues", kFieldValues, DISPATCH_PROPERTYGET, 1},
    {L"Next", kNext, DISPATCH_METHOD, 0},
    {L"EOF", kEOF, DISPATCH_PROPERTYGET, 0},
    {L"RowPos", kRowPos, DISPATCH_PROPERTYGET, 0},
    {L"Seconds", kSeconds, DISPATCH_PROPERTYGET, 0},
    {L"Hold", kHold, DISPATCH_METHOD, 2},
};

// An integer key as a script passes it, by value or in a variable; -1
// otherwise. Read in place, so that finding a held value costs the empty
// call next to nothing beyond the copy it gives back.
long KeyOf(const VARIANT& argument) {
    const VARIANT* key = &argument;
    if (V_VT(key) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(key) != nullptr) {
        key = V_VARIANTREF(key);
    }
    switch (V_VT(key)) {
    case VT_I4:
        return V_I4(key);
    case VT_I2:
        return V_I2(key);
    default:
        return -1;
    }
}

std::atomic<long> liveObjects{0};
std::atomic<long> serverLocks{0};
HMODULE module = nullptr;

class EmptyCall final : public IDispatch {
public:
    EmptyCall() { ++liveObjects; }
    EmptyCall(const EmptyCall&) = delete;
    EmptyCall& operator=(const EmptyCall&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
        if (result == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *result = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *result = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const long left = --references_;
        if (left == 0) {
            // Owned by its references alone: the last Release destroys it.
            std::unique_ptr<EmptyCall> self(this);
        }
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info != nullptr) {
            *info = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        if (names == nullptr || ids == nullptr || count == 0) {
            return E_INVALIDARG;
        }
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
        }
        // Script hosts look the name up before every call: the spelling of the
        // declaration is found at once, any other one by the system's
        // comparison without regard to case.
        if (count == 1) {
            for (const Member& member : kMembers) {
                if (std::wcscmp(names[0], member.name) == 0) {
                    ids[0] = member.id;
                    return S_OK;
                }
            }
            for (const Member& member : kMembers) {
                if (_wcsicmp(names[0], member.name) == 0) {
                    ids[0] = member.id;
                    return S_OK;
                }
            }
        }
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO*, UINT* argumentError) override {
        const Member* member = nullptr;
        for (const Member& candidate : kMembers) {
            if (candidate.id == id) {
                member = &candidate;
            }
        }
        if (member == nullptr || (flags & member->flag) == 0) {
            return DISP_E_MEMBERNOTFOUND;
        }
        if (params == nullptr || params->cArgs != member->arguments || params->cNamedArgs != 0) {
            return DISP_E_BADPARAMCOUNT;
        }
        if (id == kHold) {
            // Hold(key, value): the arguments come last first.
            const long key = KeyOf(params->rgvarg[1]);
            if (key < 0 || key >= kHeldKeys) {
                return DISP_E_BADINDEX;
            }
            VariantClear(&held_[key]);
            anyHeld_ = true;
            return VariantCopyInd(&held_[key], &params->rgvarg[0]);
        }
        if (result == nullptr) {
            return S_OK;
        }
        VariantInit(result);
        switch (id) {
        case kNext:
            V_VT(result) = VT_BOOL;
            V_BOOL(result) = VARIANT_TRUE;
            return S_OK;
        case kEOF:
            V_VT(result) = VT_BOOL;
            V_BOOL(result) = VARIANT_FALSE;
            return S_OK;
        case kRowPos:
            V_VT(result) = VT_I4;
            V_I4(result) = 0;
            return S_OK;
        case kSeconds: {
            LARGE_INTEGER counter;
            LARGE_INTEGER frequency;
            QueryPerformanceCounter(&counter);
            QueryPerformanceFrequency(&frequency);
            V_VT(result) = VT_R8;
            V_R8(result) =
                static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
            return S_OK;
        }
        default: {
            if (anyHeld_) {
                const long key = KeyOf(params->rgvarg[0]);
                if (key >= 0 && key < kHeldKeys && V_VT(&held_[key]) != VT_EMPTY) {
                    return VariantCopy(result, &held_[key]);
                }
            }
            const HRESULT outcome = VariantCopyInd(result, &params->rgvarg[0]);
            if (FAILED(outcome) && argumentError != nullptr) {
                *argumentError = 0;
            }
            return outcome;
        }
        }
    }

private:
    static constexpr long kHeldKeys = 16;

    ~EmptyCall() {
        for (VARIANT& value : held_) {
            VariantClear(&value);
        }
        --liveObjects;
    }
    friend struct std::default_delete<EmptyCall>;

    std::atomic<long> references_{1};
    VARIANT held_[kHeldKeys] = {};
    bool anyHeld_ = false;
};

class EmptyCallFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
        if (result == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *result = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *result = nullptr;
        return E_NOINTERFACE;
    }
    // A static object: its references keep nothing alive.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** result) override {
        if (result == nullptr) {
            return E_POINTER;
        }
        *result = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        try {
            auto object = std::make_unique<EmptyCall>();
            const HRESULT outcome = object->QueryInterface(iid, result);
            // From here its references own it: a failed query leaves none.
            object.release()->Release();
            return outcome;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        serverLocks += lock ? 1 : -1;
        return S_OK;
    }
};

EmptyCallFactory factory;

// name nullptr: the key's default value.
bool SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& data) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &handle, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    const LSTATUS status =
        RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    RegCloseKey(handle);
    return status == ERROR_SUCCESS;
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, LPVOID* result) {
    if (result == nullptr) {
        return E_POINTER;
    }
    *result = nullptr;
    if (classId != kEmptyCallClass) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return factory.QueryInterface(iid, result);
}

STDAPI DllCanUnloadNow() {
    return liveObjects == 0 && serverLocks == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return E_FAIL;
    }
    const std::wstring classKey = kClassKey;
    const std::wstring classId = classKey.substr(classKey.find(L'{'));
    const bool done = SetValue(classKey, nullptr, L"Empty call of the script benchmarks") &&
                      SetValue(classKey + L"\\InprocServer32", nullptr, path) &&
                      SetValue(classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment") &&
                      SetValue(classKey + L"\\ProgID", nullptr, kProgId) &&
                      SetValue(std::wstring(kProgId) + L"\\CLSID", nullptr, classId);
    return done ? S_OK : E_FAIL;
}

STDAPI DllUnregisterServer() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKey);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kProgId);
    return S_OK;
}
