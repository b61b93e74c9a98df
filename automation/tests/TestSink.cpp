#include "automation/tests/TestSink.h"

#include <gtest/gtest.h>

namespace qel::com_test {

std::vector<DISPID> TestSink::Ids() const {
    std::vector<DISPID> ids;
    for (const RecordedEvent& event : events) {
        ids.push_back(event.id);
    }
    return ids;
}

HRESULT TestSink::QueryInterface(REFIID iid, void** result) {
    if (iid == IID_IUnknown || iid == IID_IDispatch ||
        (answersEventInterface && iid == eventInterface_)) {
        AddRef();
        *result = static_cast<IDispatch*>(this);
        return S_OK;
    }
    *result = nullptr;
    return E_NOINTERFACE;
}

HRESULT TestSink::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}

HRESULT TestSink::GetTypeInfo(UINT, LCID, ITypeInfo**) {
    return E_NOTIMPL;
}

HRESULT TestSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

HRESULT TestSink::Invoke(DISPID member, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO*, UINT*) {
    EXPECT_EQ(iid, IID_NULL);
    EXPECT_EQ(flags, DISPATCH_METHOD);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(params->cNamedArgs, 0u);
    if (!handled.empty() && handled.count(member) == 0) {
        return DISP_E_MEMBERNOTFOUND;
    }
    RecordedEvent& event = events.emplace_back();
    event.id = member;
    for (UINT i = params->cArgs; i-- > 0;) {
        const VARIANTARG& argument = params->rgvarg[i];
        if (V_VT(&argument) == (VT_BOOL | VT_BYREF)) {
            event.arguments.push_back(Variant::Bool(*V_BOOLREF(&argument)));
            continue;
        }
        Variant copy;
        if (V_VT(&argument) == VT_DISPATCH) {
            // Only its kind: a recorded reference would keep the sender alive.
            V_VT(copy.Ptr()) = VT_DISPATCH;
            V_DISPATCH(copy.Ptr()) = nullptr;
            event.arguments.push_back(copy);
            continue;
        }
        VariantCopy(copy.Ptr(), const_cast<VARIANTARG*>(&argument));
        event.arguments.push_back(copy);
    }
    if (params->cArgs > 0) {
        const VARIANTARG& sender = params->rgvarg[params->cArgs - 1];
        if (V_VT(&sender) == VT_DISPATCH && V_DISPATCH(&sender) != nullptr) {
            IUnknown* identity = nullptr;
            V_DISPATCH(&sender)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
            event.sender = identity;
            identity->Release();
        }
    }
    if (reaction) {
        reaction(member, *params);
    }
    return invokeResult;
}

VARIANT_BOOL* BooleanReferenceAt(DISPPARAMS& params, UINT index) {
    VARIANTARG& argument = params.rgvarg[params.cArgs - 1 - index];
    EXPECT_EQ(V_VT(&argument), VT_BOOL | VT_BYREF);
    return V_BOOLREF(&argument);
}

} // namespace qel::com_test
