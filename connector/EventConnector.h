// QelEvents.Connector: one connection at a time between the events of a
// source object and the methods of a handler object. Connect advises a new
// sink on the source's connection point; Disconnect, or the connector's end,
// unadvises it and lets the handler go.
#pragma once

#include "connector/ConnectorModule.h"
#include "connector/EventSink.h"

#include <ole2.h>

#include <QELEVENTS_TLB.h>
#include <atomic>
#include <memory>

namespace qel::connector {

class TEventConnector final : public IEventConnector,
                              public ISupportErrorInfo,
                              public IProvideClassInfo {
public:
    // Creates a connector and hands the interface iid of it to the caller.
    static HRESULT Create(REFIID iid, void** result) noexcept;

    TEventConnector(const TEventConnector&) = delete;
    TEventConnector& operator=(const TEventConnector&) = delete;
    virtual ~TEventConnector();

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDispatch, through the type library
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** result) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argumentError) override;

    // IEventConnector
    HRESULT STDMETHODCALLTYPE Connect(VARIANT source, VARIANT handler, BSTR prefix) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE get_Connected(VARIANT_BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_HandledEvents(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_LastHandlerError(BSTR* value) override;

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

    // IProvideClassInfo
    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** result) override;

private:
    TEventConnector();

    void Unadvise() noexcept;

    TModuleObjectCount counted_;
    std::atomic<ULONG> references_{0};
    TComPtr<ITypeInfo> dispatchInfo_; // IEventConnector as clients see it
    TComPtr<ITypeInfo> vtableInfo_;   // its vtable part, which Invoke calls through
    TComPtr<ITypeInfo> classInfo_;
    TComPtr<IConnectionPoint> point_; // empty while not connected
    DWORD cookie_ = 0;
    TComPtr<TEventSink> sink_;
    std::shared_ptr<TSinkRecord> record_;
};

} // namespace qel::connector
