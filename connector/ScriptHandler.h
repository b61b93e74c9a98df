// The object whose methods handle events: a script object, found by name and
// called with IDispatch, or with IDispatchEx where it has it. Wine's VBScript
// class instances answer only IDispatchEx::GetDispID, so a name that
// GetIDsOfNames does not know is asked there as well.
#pragma once

#include "automation/ComPtr.h"

#include <ole2.h>

#include <dispex.h>
#include <optional>
#include <string>

namespace qel::connector {

using automation::TComPtr;

class TScriptHandler {
public:
    explicit TScriptHandler(IDispatch& handler);

    // The dispatch id of the method of that name, or nothing.
    std::optional<DISPID> Find(const std::wstring& name) const;
    // Calls the method as a method; result may be nullptr.
    HRESULT Call(DISPID method, DISPPARAMS& params, VARIANT* result, EXCEPINFO& exception) const;

private:
    TComPtr<IDispatch> dispatch_;
    TComPtr<IDispatchEx> dispatchEx_; // empty when the object has none
};

} // namespace qel::connector
