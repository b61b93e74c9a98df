// Late-bound callers pass a variable for an [in, out] BSTR* parameter as
// VT_BYREF|VT_VARIANT (VBScript does so for every variable), which standard
// dispatch refuses as a type mismatch. Such an argument is handed to the method
// as a BSTR of its own and the result is written back into the caller's
// variable, so that the method works from a script as its type says.
#pragma once

#include <ole2.h>

#include <vector>

namespace qel::automation {

class TStringReferenceArguments {
public:
    // positions: the parameters of the method that are [in, out] BSTR*.
    TStringReferenceArguments(const std::vector<UINT>& positions, DISPPARAMS* params);
    TStringReferenceArguments(const TStringReferenceArguments&) = delete;
    TStringReferenceArguments& operator=(const TStringReferenceArguments&) = delete;
    ~TStringReferenceArguments();

    // What to dispatch with: the caller's arguments, or a copy with the
    // variables replaced by strings.
    DISPPARAMS* Params() noexcept { return params_; }
    // After a successful call: the strings go into the caller's variables.
    void WriteBack() noexcept;

private:
    struct Substitute {
        VARIANT* callerVariable; // what the caller's VT_BYREF|VT_VARIANT points to
        BSTR value = nullptr;    // the method's [in, out] string
    };

    DISPPARAMS* params_;
    DISPPARAMS copy_{};
    std::vector<VARIANTARG> arguments_;
    std::vector<Substitute> substitutes_;
};

} // namespace qel::automation
