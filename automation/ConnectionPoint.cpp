#include "automation/ConnectionPoint.h"

#include "automation/Enumerators.h"

#include <vector>

namespace qel::automation {

HRESULT TConnectionPoint::Find(REFIID iid, IConnectionPoint** result) noexcept {
    if (result == nullptr) {
        return E_POINTER;
    }
    if (iid != eventInterface_) {
        *result = nullptr;
        return CONNECT_E_NOCONNECTION;
    }
    AddRef();
    *result = this;
    return S_OK;
}

HRESULT TConnectionPoint::Enumerate(IEnumConnectionPoints** result) noexcept {
    if (result == nullptr) {
        return E_POINTER;
    }
    try {
        std::vector<IConnectionPoint*> points{this};
        *result = TEnumerator<IEnumConnectionPoints, IConnectionPoint*>::New(std::move(points));
        return S_OK;
    } catch (...) {
        *result = nullptr;
        return E_OUTOFMEMORY;
    }
}

HRESULT TConnectionPoint::QueryInterface(REFIID iid, void** result) {
    if (result == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
        AddRef();
        *result = static_cast<IConnectionPoint*>(this);
        return S_OK;
    }
    *result = nullptr;
    return E_NOINTERFACE;
}

HRESULT TConnectionPoint::GetConnectionInterface(IID* result) {
    if (result == nullptr) {
        return E_POINTER;
    }
    *result = eventInterface_;
    return S_OK;
}

HRESULT TConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** result) {
    if (result == nullptr) {
        return E_POINTER;
    }
    container_.AddRef();
    *result = &container_;
    return S_OK;
}

HRESULT TConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (sink == nullptr || cookie == nullptr) {
        return E_POINTER;
    }
    *cookie = 0;
    if (sink_) {
        return CONNECT_E_ADVISELIMIT;
    }
    // The sink must be of the event interface; events go through its IDispatch.
    TComPtr<IDispatch> events;
    const HRESULT answer = sink->QueryInterface(eventInterface_, events.ReceiveVoid());
    if (FAILED(answer)) {
        return answer;
    }
    if (!events) {
        return E_NOINTERFACE;
    }
    sink_ = std::move(events);
    *cookie = kCookie;
    return S_OK;
}

HRESULT TConnectionPoint::Unadvise(DWORD cookie) {
    if (cookie != kCookie || !sink_) {
        return CONNECT_E_NOCONNECTION;
    }
    // The sink is released after it is no longer connected, so that whatever
    // its release does finds the connection point without it.
    const TComPtr<IDispatch> leaving = std::move(sink_);
    return S_OK;
}

HRESULT TConnectionPoint::EnumConnections(IEnumConnections** result) {
    if (result == nullptr) {
        return E_POINTER;
    }
    try {
        std::vector<CONNECTDATA> connections;
        if (sink_) {
            connections.push_back(CONNECTDATA{sink_.Get(), kCookie});
        }
        *result = TEnumerator<IEnumConnections, CONNECTDATA>::New(std::move(connections));
        return S_OK;
    } catch (...) {
        *result = nullptr;
        return E_OUTOFMEMORY;
    }
}

} // namespace qel::automation
