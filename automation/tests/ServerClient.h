// What the COM client tests need: the built server module loaded as a client
// loads it, objects made through its class factories, late-bound calls,
// error objects, a scratch database for the embedded engine.
#pragma once

#include "automation/tests/TypeLibReader.h"

#include <ole2.h>

#include <QELASA_TLB.h>
#include <filesystem>
#include <ocidl.h>
#include <string>
#include <vector>

namespace qel::com_test {

using typelib_test::ComRef;

// The server module of this build, loaded once for the whole program.
class ServerModule {
public:
    static ServerModule& Get();

    HMODULE Handle() const { return module_; }
    const std::wstring& Path() const { return path_; }

    HRESULT GetClassObject(REFCLSID classId, REFIID iid, void** result) const;
    HRESULT CanUnloadNow() const;
    HRESULT Register() const;
    HRESULT Unregister() const;

private:
    ServerModule();
    HMODULE module_;
    std::wstring path_;
};

// A new session object through the module's factory; fails the test when none comes.
ComRef<IXAsaSession> NewSession();
// A new SQL object the same way.
ComRef<IXAsaSQL> NewSQL();
// The same object's interface of the given kind, or an empty reference.
template <class Interface>
ComRef<Interface> Query(IUnknown& object, REFIID iid) {
    Interface* result = nullptr;
    if (FAILED(object.QueryInterface(iid, reinterpret_cast<void**>(&result)))) {
        return nullptr;
    }
    return ComRef<Interface>(result);
}

// Where the session finds the engine's library (dblib7.dll).
std::wstring EngineLibraryDirectory();

// A VARIANT that clears itself.
class Variant {
public:
    Variant() { VariantInit(&value_); }
    explicit Variant(long number);
    explicit Variant(const wchar_t* text);
    // VT_BOOL with the given VARIANT_BOOL (not normalised: tests pass odd values on purpose).
    static Variant Bool(VARIANT_BOOL value);
    Variant(const Variant& other);
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&value_); }

    VARIANT* Ptr() { return &value_; }
    const VARIANT& operator*() const { return value_; }
    VARTYPE Type() const { return V_VT(&value_); }
    std::wstring Text() const; // the value converted to a string

private:
    VARIANT value_;
};

// A late-bound call by member name; arguments in declaration order.
struct DispatchOutcome {
    HRESULT result = E_FAIL;
    std::wstring description; // of the exception information
    std::wstring source;
    SCODE scode = S_OK;
};
DISPID DispatchIdOf(IDispatch& object, const std::wstring& name);
DispatchOutcome Invoke(IDispatch& object, const std::wstring& name, WORD flags,
                       std::vector<VARIANT*> arguments = {}, VARIANT* result = nullptr);
// A property put through IDispatch, with its one named argument.
DispatchOutcome PutProperty(IDispatch& object, const std::wstring& name, VARIANT* value,
                            WORD flags = DISPATCH_PROPERTYPUT);

// The error object the last failed call left on this thread.
struct ErrorObject {
    bool present = false;
    std::wstring description;
    std::wstring source;
    GUID interfaceId{};
};
ErrorObject TakeErrorObject();

std::wstring Read(BSTR text);

// A fresh directory with database files, removed at the end of the scope.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // An empty database file (which the engine opens as a database with no tables).
    std::wstring NewDatabase(const std::wstring& name) const;

private:
    std::filesystem::path path_;
};

// Sets a session up to connect to the database file through the engine.
void LoginToFile(IXAsaSession& session, const std::wstring& file);

} // namespace qel::com_test
