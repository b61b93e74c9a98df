// A stand-in for a script object that handles events: methods by name, each a
// function of the arguments it is called with (in declaration order). It
// answers names the way one of the two script engines does: through
// IDispatch::GetIDsOfNames (JScript objects), or only through
// IDispatchEx::GetDispID (Wine's VBScript class instances). It counts the
// references it is given, so that a test can see them all given back.
#pragma once

#include <ole2.h>

#include <dispex.h>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qel::connector_test {

enum class NameLookup { GetIDsOfNames, GetDispIDOnly };

// One call of a method, with the arguments as the method saw them.
struct MethodCall {
    std::wstring name;
    std::vector<VARTYPE> types;
    std::vector<std::wstring> texts; // each argument converted to text (by-reference ones too)
};

// A method's body: its arguments in declaration order (by-reference ones as
// they came), the place for its result, and its exception information.
using MethodBody = std::function<HRESULT(std::vector<VARIANTARG*>&, VARIANT* result, EXCEPINFO*)>;

class FakeScriptObject final : public IDispatchEx {
public:
    explicit FakeScriptObject(NameLookup lookup) : lookup_(lookup) {}
    FakeScriptObject(const FakeScriptObject&) = delete;
    FakeScriptObject& operator=(const FakeScriptObject&) = delete;
    virtual ~FakeScriptObject() = default;

    void Define(const std::wstring& name, MethodBody body);
    std::vector<MethodCall> calls;
    std::vector<MethodCall> CallsOf(const std::wstring& name) const;
    ULONG References() const { return references_; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT*) override;
    // IDispatchEx
    HRESULT STDMETHODCALLTYPE GetDispID(BSTR name, DWORD, DISPID* id) override;
    HRESULT STDMETHODCALLTYPE InvokeEx(DISPID member, LCID, WORD flags, DISPPARAMS* params,
                                       VARIANT* result, EXCEPINFO* exception,
                                       IServiceProvider*) override;
    HRESULT STDMETHODCALLTYPE DeleteMemberByName(BSTR, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteMemberByDispID(DISPID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMemberProperties(DISPID, DWORD, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMemberName(DISPID, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNextDispID(DWORD, DISPID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNameSpaceParent(IUnknown**) override { return E_NOTIMPL; }

private:
    DISPID IdOf(const wchar_t* name) const;

    NameLookup lookup_;
    ULONG references_ = 0;
    std::vector<std::pair<std::wstring, MethodBody>> methods_; // dispatch id = index + 1
};

// The Boolean a by-reference argument of a handler refers to, for the method to assign.
VARIANT& Referenced(VARIANTARG& argument);

} // namespace qel::connector_test
