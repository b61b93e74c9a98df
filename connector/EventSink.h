// The sink the connector hands to the source: it answers the source's event
// interface and turns each event into a call of the handler's method named
// prefix + event name. Events without such a method are ignored.
//
// A by-reference Boolean (the abort flags) reaches the handler as a
// by-reference variant, which a VBScript handler assigns; whatever it holds
// afterwards goes back to the source. JScript has no by-reference arguments:
// a handler that returns a Boolean answers every by-reference Boolean of the
// event with it. A handler that fails does not stop the source; its error is
// kept for LastHandlerError.
#pragma once

#include "connector/ScriptHandler.h"
#include "connector/SourceEvents.h"

#include <ole2.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace qel::connector {

// What the connector reads back of its sink's work.
struct TSinkRecord {
    std::wstring lastHandlerError;
};

class TEventSink final : public IDispatch {
public:
    // Looks up a handler for each event; the record outlives the sink's connection.
    TEventSink(const TSourceEvents& source, IDispatch& handler, const std::wstring& prefix,
               std::shared_ptr<TSinkRecord> record);
    TEventSink(const TEventSink&) = delete;
    TEventSink& operator=(const TEventSink&) = delete;
    virtual ~TEventSink() = default;

    // The handler names found, in the order of the events.
    const std::wstring& HandledEvents() const noexcept { return handledNames_; }
    bool HandlesAny() const noexcept { return !handlers_.empty(); }
    // Lets the handler go; later events are ignored.
    void Detach() noexcept;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDispatch: the source calls Invoke only; the sink describes no types.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** result) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argumentError) override;

private:
    struct THandlerMethod {
        DISPID id;
        std::wstring name;
    };

    HRESULT Relay(const THandlerMethod& method, DISPPARAMS& params, EXCEPINFO* exception);
    void Record(const THandlerMethod& method, HRESULT result, const EXCEPINFO& exception);

    std::atomic<ULONG> references_{0};
    IID eventInterface_;
    std::shared_ptr<const TScriptHandler> handler_; // shared with calls under way
    std::map<DISPID, THandlerMethod> handlers_;     // by event id
    std::wstring handledNames_;
    std::shared_ptr<TSinkRecord> record_;
};

} // namespace qel::connector
