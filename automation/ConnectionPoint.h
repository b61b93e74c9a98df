// The connection point of an object's outgoing event interface. It takes one
// sink at a time, whose cookie is therefore always 1; a second Advise fails
// with CONNECT_E_ADVISELIMIT until the first sink is unadvised. It is part of
// its object: its references are the object's.
#pragma once

#include "automation/ComPtr.h"

#include <ocidl.h>
#include <olectl.h>

namespace qel::automation {

class TConnectionPoint final : public IConnectionPoint {
public:
    // owner: the object's controlling IUnknown; container: its
    // IConnectionPointContainer; both outlive the connection point.
    TConnectionPoint(IUnknown& owner, IConnectionPointContainer& container,
                     const IID& eventInterface) noexcept
        : owner_(owner), container_(container), eventInterface_(eventInterface) {}
    TConnectionPoint(const TConnectionPoint&) = delete;
    TConnectionPoint& operator=(const TConnectionPoint&) = delete;
    virtual ~TConnectionPoint() = default;

    // The connected sink's event interface; empty while none is connected.
    const TComPtr<IDispatch>& Sink() const noexcept { return sink_; }
    // Drops the sink, so that no event reaches it any more.
    void Disconnect() noexcept { sink_.Reset(); }

    // The container's two methods, for an object with this one connection point.
    HRESULT Find(REFIID iid, IConnectionPoint** result) noexcept;
    HRESULT Enumerate(IEnumConnectionPoints** result) noexcept;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(); }

    // IConnectionPoint
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* result) override;
    HRESULT STDMETHODCALLTYPE
    GetConnectionPointContainer(IConnectionPointContainer** result) override;
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** result) override;

private:
    static constexpr DWORD kCookie = 1;

    IUnknown& owner_;
    IConnectionPointContainer& container_;
    const IID& eventInterface_;
    TComPtr<IDispatch> sink_;
};

} // namespace qel::automation
