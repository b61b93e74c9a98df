#include "connector/ScriptHandler.h"

namespace qel::connector {

namespace {

// Not in every bitness of the system's identifier library.
constexpr IID kIID_IDispatchEx = {
    0xa6ef9860, 0xc720, 0x11d0, {0x93, 0x37, 0x00, 0xa0, 0xc9, 0x0d, 0xca, 0xa9}};

} // namespace

TScriptHandler::TScriptHandler(IDispatch& handler) : dispatch_(&handler) {
    handler.QueryInterface(kIID_IDispatchEx, dispatchEx_.ReceiveVoid());
}

std::optional<DISPID> TScriptHandler::Find(const std::wstring& name) const {
    std::wstring text = name;
    LPOLESTR names[] = {text.data()};
    DISPID id = DISPID_UNKNOWN;
    if (SUCCEEDED(dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) {
        return id;
    }
    if (dispatchEx_) {
        BSTR asked = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
        const HRESULT found = dispatchEx_->GetDispID(asked, fdexNameCaseSensitive, &id);
        SysFreeString(asked);
        if (SUCCEEDED(found)) {
            return id;
        }
    }
    return std::nullopt;
}

HRESULT TScriptHandler::Call(DISPID method, DISPPARAMS& params, VARIANT* result,
                             EXCEPINFO& exception) const {
    if (dispatchEx_) {
        return dispatchEx_->InvokeEx(method, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result,
                                     &exception, nullptr);
    }
    UINT argumentError = 0;
    return dispatch_->Invoke(method, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                             result, &exception, &argumentError);
}

} // namespace qel::connector
