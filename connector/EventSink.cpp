#include "connector/EventSink.h"

#include "automation/support/ArgumentBlock.h"
#include "connector/ConnectorError.h"

#include <vector>

namespace qel::connector {

TEventSink::TEventSink(const TSourceEvents& source, IDispatch& handler, const std::wstring& prefix,
                       std::shared_ptr<TSinkRecord> record)
    : eventInterface_(source.eventInterface),
      handler_(std::make_shared<const TScriptHandler>(handler)), record_(std::move(record)) {
    for (const TEventMember& event : source.events) {
        const std::wstring name = prefix + event.name;
        if (const std::optional<DISPID> method = handler_->Find(name)) {
            handlers_.emplace(event.id, THandlerMethod{*method, name});
            handledNames_ += (handledNames_.empty() ? L"" : L",") + name;
        }
    }
}

void TEventSink::Detach() noexcept {
    handler_.reset();
}

HRESULT TEventSink::QueryInterface(REFIID iid, void** result) {
    if (result == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == eventInterface_) {
        AddRef();
        *result = static_cast<IDispatch*>(this);
        return S_OK;
    }
    *result = nullptr;
    return E_NOINTERFACE;
}

ULONG TEventSink::AddRef() {
    return ++references_;
}

ULONG TEventSink::Release() {
    const ULONG left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT TEventSink::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}

HRESULT TEventSink::GetTypeInfo(UINT, LCID, ITypeInfo** result) {
    if (result != nullptr) {
        *result = nullptr;
    }
    return DISP_E_BADINDEX;
}

HRESULT TEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

HRESULT TEventSink::Invoke(DISPID member, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT*) {
    if (iid != IID_NULL) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    if (result != nullptr) {
        VariantInit(result);
    }
    if (const HRESULT shape = com::CheckArgumentBlock(params); FAILED(shape)) {
        return shape;
    }
    const auto method = handlers_.find(member);
    if ((flags & DISPATCH_METHOD) == 0 || method == handlers_.end() || !handler_) {
        return S_OK;
    }
    if (params->cNamedArgs != 0) {
        return DISP_E_NONAMEDARGS;
    }
    // A handler may disconnect, or drop the last reference to the sink.
    const TComPtr<IDispatch> keepAlive(this);
    try {
        return Relay(method->second, *params, exception);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT TEventSink::Relay(const THandlerMethod& method, DISPPARAMS& params, EXCEPINFO* exception) {
    const std::shared_ptr<const TScriptHandler> handler = handler_;
    const UINT count = params.cArgs;
    // The handler gets the source's arguments as they are, except by-reference
    // ones: a Boolean becomes a variant of the sink's that the handler may
    // assign, any other kind is passed by value.
    std::vector<VARIANTARG> arguments(params.rgvarg, params.rgvarg + count);
    std::vector<VARIANT> held(count);
    std::vector<UINT> booleans;
    for (VARIANT& value : held) {
        VariantInit(&value);
    }
    for (UINT i = 0; i < count; ++i) {
        VARIANTARG& original = params.rgvarg[i];
        if (V_VT(&original) == (VT_BYREF | VT_BOOL)) {
            V_VT(&held[i]) = VT_BOOL;
            V_BOOL(&held[i]) = *V_BOOLREF(&original);
            V_VT(&arguments[i]) = VT_BYREF | VT_VARIANT;
            V_VARIANTREF(&arguments[i]) = &held[i];
            booleans.push_back(i);
        } else if ((V_VT(&original) & VT_BYREF) != 0 &&
                   V_VT(&original) != (VT_BYREF | VT_VARIANT)) {
            if (SUCCEEDED(VariantCopyInd(&held[i], &original))) {
                arguments[i] = held[i];
            }
        }
    }

    DISPPARAMS call{arguments.data(), nullptr, count, 0};
    VARIANT returned;
    VariantInit(&returned);
    EXCEPINFO raised{};
    const HRESULT outcome = handler->Call(method.id, call, &returned, raised);
    if (raised.pfnDeferredFillIn != nullptr) {
        raised.pfnDeferredFillIn(&raised);
    }

    // What the handler left in the variants goes back, also when it failed
    // after assigning; a returned Boolean has the last word.
    for (const UINT i : booleans) {
        VARIANT answer;
        VariantInit(&answer);
        if (SUCCEEDED(VariantChangeType(&answer, &held[i], 0, VT_BOOL))) {
            *V_BOOLREF(&params.rgvarg[i]) = V_BOOL(&answer);
        }
        VariantClear(&answer);
    }
    if (SUCCEEDED(outcome) && V_VT(&returned) == VT_BOOL) {
        for (const UINT i : booleans) {
            *V_BOOLREF(&params.rgvarg[i]) = V_BOOL(&returned);
        }
    }
    VariantClear(&returned);
    for (VARIANT& value : held) {
        VariantClear(&value);
    }

    if (FAILED(outcome)) {
        Record(method, outcome, raised);
    }
    if (exception != nullptr) {
        *exception = raised;
    } else {
        SysFreeString(raised.bstrSource);
        SysFreeString(raised.bstrDescription);
        SysFreeString(raised.bstrHelpFile);
    }
    return outcome;
}

void TEventSink::Record(const THandlerMethod& method, HRESULT result, const EXCEPINFO& exception) {
    std::wstring text = method.name + L" failed: ";
    const HRESULT code =
        result == DISP_E_EXCEPTION && exception.scode != 0 ? exception.scode : result;
    if (exception.bstrDescription != nullptr && SysStringLen(exception.bstrDescription) > 0) {
        text += std::wstring(exception.bstrDescription, SysStringLen(exception.bstrDescription));
        text += L" (" + Wide(HResultText(code).substr(0, 10)) + L")";
    } else {
        text += Wide(HResultText(code));
    }
    record_->lastHandlerError = std::move(text);
}

} // namespace qel::connector
