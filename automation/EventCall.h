// One event raised on a client's sink: the arguments in declaration order,
// Sender first, passed to IDispatch::Invoke as a method call. The sink's
// answer is ignored, so that a failing or missing handler never disturbs the
// operation that raised the event.
#pragma once

#include "automation/ComPtr.h"
#include "platform/Platform.h"

#include <ole2.h>

#include <string>
#include <vector>

namespace qel::automation {

class TEventCall {
public:
    // The event's first argument, passed as VT_DISPATCH.
    explicit TEventCall(TComPtr<IDispatch> sender);
    TEventCall(const TEventCall&) = delete;
    TEventCall& operator=(const TEventCall&) = delete;
    ~TEventCall();

    // A string in the encoding, passed as a new BSTR.
    TEventCall& String(const std::string& text, platform::TextEncoding encoding);
    TEventCall& Long(long value);
    // A Boolean the handler may change: VT_BOOL|VT_BYREF to value.
    TEventCall& BooleanReference(VARIANT_BOOL& value);

    void InvokeOn(IDispatch& sink, DISPID member);

private:
    std::vector<VARIANTARG> arguments_; // in declaration order; each owns its value
};

} // namespace qel::automation
