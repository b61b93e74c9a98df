#include "automation/StringReferenceArguments.h"

namespace qel::automation {

namespace {

// The argument for parameter position, or nullptr when the caller left it out.
VARIANTARG* ArgumentAt(DISPPARAMS& params, UINT position) {
    for (UINT named = 0; named < params.cNamedArgs; ++named) {
        if (params.rgdispidNamedArgs[named] == static_cast<DISPID>(position)) {
            return &params.rgvarg[named];
        }
    }
    // Positional arguments follow the named ones, the last parameter first.
    const UINT positional = params.cArgs - params.cNamedArgs;
    if (position >= positional) {
        return nullptr;
    }
    return &params.rgvarg[params.cArgs - 1 - position];
}

} // namespace

TStringReferenceArguments::TStringReferenceArguments(const std::vector<UINT>& positions,
                                                     DISPPARAMS* params)
    : params_(params) {
    // Only a block that keeps the rules of DISPPARAMS is looked into (its
    // Invoke refuses the others, com::CheckArgumentBlock).
    if (params == nullptr || params->rgvarg == nullptr || params->cNamedArgs > params->cArgs ||
        (params->cNamedArgs != 0 && params->rgdispidNamedArgs == nullptr)) {
        return;
    }
    substitutes_.reserve(positions.size());
    for (const UINT position : positions) {
        VARIANTARG* argument = ArgumentAt(*params, position);
        if (argument == nullptr || V_VT(argument) != (VT_BYREF | VT_VARIANT) ||
            V_VARIANTREF(argument) == nullptr || (V_VT(V_VARIANTREF(argument)) & VT_BYREF) != 0) {
            continue;
        }
        if (arguments_.empty()) {
            arguments_.assign(params->rgvarg, params->rgvarg + params->cArgs);
            copy_ = *params;
            copy_.rgvarg = arguments_.data();
            params_ = &copy_;
        }
        Substitute& substitute = substitutes_.emplace_back();
        substitute.callerVariable = V_VARIANTREF(argument);
        VARIANT asString;
        VariantInit(&asString);
        if (SUCCEEDED(VariantChangeType(&asString, substitute.callerVariable, 0, VT_BSTR))) {
            substitute.value = V_BSTR(&asString);
        }
        VARIANTARG& replaced = arguments_[static_cast<std::size_t>(argument - params->rgvarg)];
        V_VT(&replaced) = VT_BYREF | VT_BSTR;
        V_BSTRREF(&replaced) = &substitute.value;
    }
}

TStringReferenceArguments::~TStringReferenceArguments() {
    for (Substitute& substitute : substitutes_) {
        SysFreeString(substitute.value);
    }
}

void TStringReferenceArguments::WriteBack() noexcept {
    for (Substitute& substitute : substitutes_) {
        VariantClear(substitute.callerVariable);
        V_VT(substitute.callerVariable) = VT_BSTR;
        V_BSTR(substitute.callerVariable) = substitute.value;
        substitute.value = nullptr;
    }
}

} // namespace qel::automation
