#include "connector/EventConnector.h"

#include "automation/support/ArgumentBlock.h"
#include "connector/ConnectorError.h"

#include <olectl.h>

namespace qel::connector {

namespace {

BSTR NewBSTR(const std::wstring& text) {
    BSTR result = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (result == nullptr) {
        throw std::bad_alloc();
    }
    return result;
}

template <class Body>
HRESULT Guarded(Body&& body) noexcept {
    try {
        body();
        return S_OK;
    } catch (...) {
        return ReportCurrentException();
    }
}

std::string AdviseFailure(HRESULT result) {
    if (result == CONNECT_E_ADVISELIMIT) {
        return "The source object refused the connection: it takes one event sink at a time and "
               "has one already";
    }
    return "The source object refused the connection: " + HResultText(result);
}

// What a script passed where an object belongs, for the message that refuses it.
std::string KindOf(const VARIANT& value) {
    switch (V_VT(&value)) {
    case VT_EMPTY:
        return "Empty";
    case VT_NULL:
        return "Null";
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return "Nothing";
    case VT_BSTR:
        return "a String";
    case VT_BOOL:
        return "a Boolean";
    case VT_ERROR:
        return "no argument";
    default:
        return "a number or another value that is not an object";
    }
}

TComPtr<IDispatch> ObjectArgument(const VARIANT& argument, const char* role) {
    const VARIANT* value = &argument;
    while (V_VT(value) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(value) != nullptr) {
        value = V_VARIANTREF(value);
    }
    TComPtr<IDispatch> object;
    if (V_VT(value) == VT_DISPATCH || V_VT(value) == (VT_BYREF | VT_DISPATCH)) {
        object = TComPtr<IDispatch>(V_VT(value) == VT_DISPATCH ? V_DISPATCH(value)
                                                               : *V_DISPATCHREF(value));
    } else if (V_VT(value) == VT_UNKNOWN && V_UNKNOWN(value) != nullptr) {
        V_UNKNOWN(value)->QueryInterface(IID_IDispatch, object.ReceiveVoid());
    }
    if (!object) {
        throw EConnectorError(E_INVALIDARG, std::string("Connect needs ") + role +
                                                " object (it got " + KindOf(*value) + ")");
    }
    return object;
}

} // namespace

TEventConnector::TEventConnector()
    : dispatchInfo_(ModuleTypeInfo(IID_IEventConnector)),
      classInfo_(ModuleTypeInfo(CLSID_Connector)), record_(std::make_shared<TSinkRecord>()) {
    HREFTYPE reference = 0;
    HRESULT found = dispatchInfo_->GetRefTypeOfImplType(-1, &reference);
    if (SUCCEEDED(found)) {
        found = dispatchInfo_->GetRefTypeInfo(reference, vtableInfo_.Receive());
    }
    if (FAILED(found)) {
        throw EConnectorError(found, "The connector's type library lacks the vtable part of "
                                     "IEventConnector: " +
                                         HResultText(found));
    }
}

TEventConnector::~TEventConnector() {
    Unadvise();
}

HRESULT TEventConnector::Create(REFIID iid, void** result) noexcept {
    std::unique_ptr<TEventConnector> made;
    try {
        made.reset(new TEventConnector());
    } catch (...) {
        return ReportCurrentException();
    }
    // From here the object lives by its reference count.
    TEventConnector* created = made.release();
    created->AddRef();
    const HRESULT outcome = created->QueryInterface(iid, result);
    created->Release();
    return outcome;
}

HRESULT TEventConnector::QueryInterface(REFIID iid, void** result) {
    if (result == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IEventConnector) {
        *result = static_cast<IEventConnector*>(this);
    } else if (iid == IID_ISupportErrorInfo) {
        *result = static_cast<ISupportErrorInfo*>(this);
    } else if (iid == IID_IProvideClassInfo) {
        *result = static_cast<IProvideClassInfo*>(this);
    } else {
        *result = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG TEventConnector::AddRef() {
    return ++references_;
}

ULONG TEventConnector::Release() {
    const ULONG left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT TEventConnector::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 1;
    return S_OK;
}

HRESULT TEventConnector::GetTypeInfo(UINT index, LCID, ITypeInfo** result) {
    if (result == nullptr) {
        return E_POINTER;
    }
    *result = nullptr;
    if (index != 0) {
        return DISP_E_BADINDEX;
    }
    *result = TComPtr<ITypeInfo>(dispatchInfo_).Detach();
    return S_OK;
}

HRESULT TEventConnector::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (iid != IID_NULL) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    return vtableInfo_->GetIDsOfNames(names, count, ids);
}

HRESULT TEventConnector::Invoke(DISPID member, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                VARIANT* result, EXCEPINFO* exception, UINT* argumentError) {
    if (iid != IID_NULL) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    // The system's Invoke reads some malformed blocks before it refuses them.
    if (const HRESULT shape = com::CheckArgumentBlock(params); FAILED(shape)) {
        return shape;
    }
    return vtableInfo_->Invoke(static_cast<IEventConnector*>(this), member, flags, params, result,
                               exception, argumentError);
}

HRESULT TEventConnector::Connect(VARIANT sourceArgument, VARIANT handlerArgument, BSTR prefix) {
    return Guarded([&] {
        if (point_) {
            throw EConnectorError(E_UNEXPECTED, "The connector is connected already; call "
                                                "Disconnect first, or use another connector");
        }
        const TComPtr<IDispatch> source = ObjectArgument(sourceArgument, "a source");
        const TComPtr<IDispatch> handler = ObjectArgument(handlerArgument, "a handler");
        const std::wstring prefixText =
            prefix != nullptr ? std::wstring(prefix, SysStringLen(prefix)) : L"";
        TSourceEvents events = FindSourceEvents(*source);
        auto record = std::make_shared<TSinkRecord>();
        TComPtr<TEventSink> sink(new TEventSink(events, *handler, prefixText, record));
        if (!sink->HandlesAny()) {
            const std::wstring example =
                events.events.empty() ? L""
                                      : L" (such as " + prefixText + events.events[0].name + L")";
            throw EConnectorError(E_INVALIDARG,
                                  "The handler object has no method for any event of " +
                                      Utf8(events.interfaceName) + ": none is named \"" +
                                      Utf8(prefixText) + "\" followed by an event's name" +
                                      Utf8(example));
        }
        DWORD cookie = 0;
        const HRESULT advised = events.connectionPoint->Advise(sink.Get(), &cookie);
        if (FAILED(advised)) {
            sink->Detach();
            throw EConnectorError(advised, AdviseFailure(advised));
        }
        point_ = std::move(events.connectionPoint);
        cookie_ = cookie;
        sink_ = std::move(sink);
        record_ = std::move(record);
    });
}

HRESULT TEventConnector::Disconnect() {
    Unadvise();
    return S_OK;
}

void TEventConnector::Unadvise() noexcept {
    // The connection ends before anything is released, so that whatever a
    // release does finds the connector disconnected.
    const TComPtr<IConnectionPoint> point = std::move(point_);
    const TComPtr<TEventSink> sink = std::move(sink_);
    if (point) {
        point->Unadvise(cookie_);
    }
    cookie_ = 0;
    if (sink) {
        sink->Detach();
    }
}

HRESULT TEventConnector::get_Connected(VARIANT_BOOL* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = point_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT TEventConnector::get_HandledEvents(BSTR* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = nullptr;
    return Guarded([&] { *value = NewBSTR(sink_ ? sink_->HandledEvents() : L""); });
}

HRESULT TEventConnector::get_LastHandlerError(BSTR* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = nullptr;
    return Guarded([&] { *value = NewBSTR(record_->lastHandlerError); });
}

HRESULT TEventConnector::InterfaceSupportsErrorInfo(REFIID iid) {
    return iid == IID_IEventConnector ? S_OK : S_FALSE;
}

HRESULT TEventConnector::GetClassInfo(ITypeInfo** result) {
    if (result == nullptr) {
        return E_POINTER;
    }
    *result = TComPtr<ITypeInfo>(classInfo_).Detach();
    return S_OK;
}

} // namespace qel::connector
