#include "connector/SourceEvents.h"

#include "connector/ConnectorError.h"

#include <olectl.h>

namespace qel::connector {

namespace {

// Releases what a type information method hands out.
class TTypeAttr {
public:
    explicit TTypeAttr(ITypeInfo& info) : info_(info) {
        const HRESULT read = info.GetTypeAttr(&attr_);
        if (FAILED(read)) {
            throw EConnectorError(read, "The source object's type information cannot be read: " +
                                            HResultText(read));
        }
    }
    TTypeAttr(const TTypeAttr&) = delete;
    TTypeAttr& operator=(const TTypeAttr&) = delete;
    ~TTypeAttr() { info_.ReleaseTypeAttr(attr_); }
    const TYPEATTR* operator->() const noexcept { return attr_; }

private:
    ITypeInfo& info_;
    TYPEATTR* attr_ = nullptr;
};

std::wstring TypeName(ITypeInfo& info, MEMBERID member = MEMBERID_NIL) {
    BSTR name = nullptr;
    if (FAILED(info.GetDocumentation(member, &name, nullptr, nullptr, nullptr))) {
        return {};
    }
    std::wstring result = name != nullptr ? std::wstring(name, SysStringLen(name)) : L"";
    SysFreeString(name);
    return result;
}

// The coclass of the object: from IProvideClassInfo, else the one class of
// the library of its IDispatch type information whose default interface that is.
TComPtr<ITypeInfo> ClassInfoOf(IDispatch& source) {
    TComPtr<IProvideClassInfo> provider;
    TComPtr<ITypeInfo> classInfo;
    if (SUCCEEDED(source.QueryInterface(IID_IProvideClassInfo, provider.ReceiveVoid())) &&
        provider && SUCCEEDED(provider->GetClassInfo(classInfo.Receive())) && classInfo) {
        return classInfo;
    }
    TComPtr<ITypeInfo> dispatchInfo;
    TComPtr<ITypeLib> library;
    UINT index = 0;
    if (FAILED(source.GetTypeInfo(0, LOCALE_USER_DEFAULT, dispatchInfo.Receive())) ||
        !dispatchInfo || FAILED(dispatchInfo->GetContainingTypeLib(library.Receive(), &index))) {
        throw EConnectorError(E_NOINTERFACE,
                              "The source object does not describe its class (it offers neither "
                              "IProvideClassInfo nor type information), so its events are unknown");
    }
    const GUID dispatchId = TTypeAttr(*dispatchInfo)->guid;
    const UINT count = library->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
        TYPEKIND kind{};
        TComPtr<ITypeInfo> candidate;
        if (FAILED(library->GetTypeInfoType(i, &kind)) || kind != TKIND_COCLASS ||
            FAILED(library->GetTypeInfo(i, candidate.Receive()))) {
            continue;
        }
        const WORD implemented = TTypeAttr(*candidate)->cImplTypes;
        for (UINT j = 0; j < implemented; ++j) {
            INT flags = 0;
            HREFTYPE reference = 0;
            TComPtr<ITypeInfo> interfaceInfo;
            if (SUCCEEDED(candidate->GetImplTypeFlags(j, &flags)) &&
                (flags & (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) == IMPLTYPEFLAG_FDEFAULT &&
                SUCCEEDED(candidate->GetRefTypeOfImplType(j, &reference)) &&
                SUCCEEDED(candidate->GetRefTypeInfo(reference, interfaceInfo.Receive())) &&
                TTypeAttr(*interfaceInfo)->guid == dispatchId) {
                return candidate;
            }
        }
    }
    throw EConnectorError(E_NOINTERFACE, "The source object's type library has no class whose "
                                         "default interface is " +
                                             Utf8(TypeName(*dispatchInfo)) +
                                             ", so its events are unknown");
}

TComPtr<ITypeInfo> DefaultSourceOf(ITypeInfo& classInfo) {
    const WORD implemented = TTypeAttr(classInfo)->cImplTypes;
    for (UINT i = 0; i < implemented; ++i) {
        INT flags = 0;
        HREFTYPE reference = 0;
        TComPtr<ITypeInfo> events;
        if (SUCCEEDED(classInfo.GetImplTypeFlags(i, &flags)) &&
            (flags & (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) ==
                (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE) &&
            SUCCEEDED(classInfo.GetRefTypeOfImplType(i, &reference)) &&
            SUCCEEDED(classInfo.GetRefTypeInfo(reference, events.Receive()))) {
            return events;
        }
    }
    throw EConnectorError(E_NOINTERFACE, "The class " + Utf8(TypeName(classInfo)) +
                                             " of the source object raises no events (it has no "
                                             "default source interface)");
}

std::vector<TEventMember> EventsOf(ITypeInfo& events) {
    const WORD functions = TTypeAttr(events)->cFuncs;
    std::vector<TEventMember> members;
    for (UINT i = 0; i < functions; ++i) {
        FUNCDESC* function = nullptr;
        if (FAILED(events.GetFuncDesc(i, &function))) {
            continue;
        }
        const MEMBERID id = function->memid;
        events.ReleaseFuncDesc(function);
        members.push_back({id, TypeName(events, id)});
    }
    return members;
}

} // namespace

TSourceEvents FindSourceEvents(IDispatch& source) {
    const TComPtr<ITypeInfo> events = DefaultSourceOf(*ClassInfoOf(source));
    TSourceEvents found;
    found.eventInterface = TTypeAttr(*events)->guid;
    found.interfaceName = TypeName(*events);
    found.events = EventsOf(*events);

    TComPtr<IConnectionPointContainer> container;
    if (FAILED(source.QueryInterface(IID_IConnectionPointContainer, container.ReceiveVoid())) ||
        !container) {
        throw EConnectorError(E_NOINTERFACE, "The source object describes the events " +
                                                 Utf8(found.interfaceName) +
                                                 " but has no connection points to raise them");
    }
    const HRESULT point =
        container->FindConnectionPoint(found.eventInterface, found.connectionPoint.Receive());
    if (FAILED(point) || !found.connectionPoint) {
        throw EConnectorError(FAILED(point) ? point : E_NOINTERFACE,
                              "The source object has no connection point for its events " +
                                  Utf8(found.interfaceName) + ": " + HResultText(point));
    }
    return found;
}

} // namespace qel::connector
