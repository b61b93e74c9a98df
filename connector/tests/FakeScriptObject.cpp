#include "connector/tests/FakeScriptObject.h"

#include <algorithm>

namespace qel::connector_test {

namespace {

constexpr IID kIID_IDispatchEx = {
    0xa6ef9860, 0xc720, 0x11d0, {0x93, 0x37, 0x00, 0xa0, 0xc9, 0x0d, 0xca, 0xa9}};

std::wstring TextOf(VARIANTARG& argument) {
    VARIANT text;
    VariantInit(&text);
    std::wstring result = L"?";
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(VariantCopyInd(&value, &argument)) &&
        SUCCEEDED(VariantChangeType(&text, &value, VARIANT_ALPHABOOL, VT_BSTR))) {
        result.assign(V_BSTR(&text), SysStringLen(V_BSTR(&text)));
    }
    VariantClear(&value);
    VariantClear(&text);
    return result;
}

} // namespace

VARIANT& Referenced(VARIANTARG& argument) {
    return *V_VARIANTREF(&argument);
}

void FakeScriptObject::Define(const std::wstring& name, MethodBody body) {
    methods_.emplace_back(name, std::move(body));
}

std::vector<MethodCall> FakeScriptObject::CallsOf(const std::wstring& name) const {
    std::vector<MethodCall> found;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
                 [&](const MethodCall& call) { return call.name == name; });
    return found;
}

DISPID FakeScriptObject::IdOf(const wchar_t* name) const {
    for (std::size_t i = 0; i < methods_.size(); ++i) {
        if (methods_[i].first == name) {
            return static_cast<DISPID>(i + 1);
        }
    }
    return DISPID_UNKNOWN;
}

HRESULT FakeScriptObject::QueryInterface(REFIID iid, void** result) {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == kIID_IDispatchEx) {
        AddRef();
        *result = static_cast<IDispatchEx*>(this);
        return S_OK;
    }
    *result = nullptr;
    return E_NOINTERFACE;
}

HRESULT FakeScriptObject::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}

HRESULT FakeScriptObject::GetTypeInfo(UINT, LCID, ITypeInfo**) {
    return DISP_E_BADINDEX;
}

HRESULT FakeScriptObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (lookup_ == NameLookup::GetDispIDOnly) {
        return E_NOTIMPL;
    }
    HRESULT outcome = S_OK;
    for (UINT i = 0; i < count; ++i) {
        ids[i] = IdOf(names[i]);
        if (ids[i] == DISPID_UNKNOWN) {
            outcome = DISP_E_UNKNOWNNAME;
        }
    }
    return outcome;
}

HRESULT FakeScriptObject::GetDispID(BSTR name, DWORD, DISPID* id) {
    *id = IdOf(name);
    return *id == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT FakeScriptObject::Invoke(DISPID member, REFIID, LCID locale, WORD flags, DISPPARAMS* params,
                                 VARIANT* result, EXCEPINFO* exception, UINT*) {
    return InvokeEx(member, locale, flags, params, result, exception, nullptr);
}

HRESULT FakeScriptObject::InvokeEx(DISPID member, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, IServiceProvider*) {
    if (member < 1 || static_cast<std::size_t>(member) > methods_.size() ||
        (flags & DISPATCH_METHOD) == 0) {
        return DISP_E_MEMBERNOTFOUND;
    }
    const auto& [name, body] = methods_[static_cast<std::size_t>(member - 1)];
    MethodCall call{name, {}, {}};
    std::vector<VARIANTARG*> arguments;
    for (UINT i = params->cArgs; i-- > 0;) {
        arguments.push_back(&params->rgvarg[i]);
        call.types.push_back(V_VT(&params->rgvarg[i]));
        call.texts.push_back(TextOf(params->rgvarg[i]));
    }
    calls.push_back(call);
    return body(arguments, result, exception);
}

} // namespace qel::connector_test
