#include "automation/EventCall.h"

#include "automation/Conversions.h"

#include <algorithm>

namespace qel::automation {

TEventCall::TEventCall(TComPtr<IDispatch> sender) {
    VARIANTARG& argument = arguments_.emplace_back();
    VariantInit(&argument);
    V_VT(&argument) = VT_DISPATCH;
    V_DISPATCH(&argument) = sender.Detach();
}

TEventCall::~TEventCall() {
    for (VARIANTARG& argument : arguments_) {
        VariantClear(&argument);
    }
}

TEventCall& TEventCall::String(const std::string& text, platform::TextEncoding encoding) {
    TBStr converted(NewBSTR(std::string_view(text), encoding));
    VARIANTARG& argument = arguments_.emplace_back();
    VariantInit(&argument);
    V_VT(&argument) = VT_BSTR;
    V_BSTR(&argument) = converted.Detach();
    return *this;
}

TEventCall& TEventCall::Long(long value) {
    VARIANTARG& argument = arguments_.emplace_back();
    VariantInit(&argument);
    V_VT(&argument) = VT_I4;
    V_I4(&argument) = value;
    return *this;
}

TEventCall& TEventCall::BooleanReference(VARIANT_BOOL& value) {
    VARIANTARG& argument = arguments_.emplace_back();
    VariantInit(&argument);
    V_VT(&argument) = VT_BOOL | VT_BYREF;
    V_BOOLREF(&argument) = &value;
    return *this;
}

void TEventCall::InvokeOn(IDispatch& sink, DISPID member) {
    // Invoke takes the arguments last first.
    std::vector<VARIANTARG> reversed(arguments_.rbegin(), arguments_.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    EXCEPINFO exception{};
    UINT argumentError = 0;
    sink.Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                &exception, &argumentError);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
}

} // namespace qel::automation
