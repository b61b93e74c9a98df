#include "automation/DirectDispatch.h"

namespace qel::automation::direct {

namespace {

// What a script's variable (VT_BYREF|VT_VARIANT) holds, or the argument itself.
const VARIANT* Dereferenced(const VARIANT& argument) noexcept {
    if (V_VT(&argument) == (VT_BYREF | VT_VARIANT)) {
        return V_VARIANTREF(&argument);
    }
    return &argument;
}

} // namespace

const VARIANT* PlainKey(const VARIANT& argument) noexcept {
    const VARIANT* key = Dereferenced(argument);
    if (key == nullptr) {
        return nullptr;
    }
    switch (V_VT(key)) {
    case VT_I2:
    case VT_I4:
    case VT_R8:
    case VT_BSTR:
        return key;
    default:
        return nullptr;
    }
}

const VARIANT* PlainValue(const VARIANT& argument) noexcept {
    const VARIANT* value = Dereferenced(argument);
    if (value == nullptr) {
        return nullptr;
    }
    switch (V_VT(value)) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_BOOL:
    case VT_UI1:
        return value;
    default:
        return nullptr;
    }
}

HRESULT Failure(HRESULT failure, EXCEPINFO* exception) noexcept {
    if (exception == nullptr) {
        return DISP_E_EXCEPTION;
    }
    *exception = {};
    exception->scode = failure;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
        info->GetSource(&exception->bstrSource);
        info->GetDescription(&exception->bstrDescription);
        info->GetHelpFile(&exception->bstrHelpFile);
        info->GetHelpContext(&exception->dwHelpContext);
        info->Release();
    }
    return DISP_E_EXCEPTION;
}

} // namespace qel::automation::direct
