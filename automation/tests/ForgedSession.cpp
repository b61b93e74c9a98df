#include "automation/tests/ForgedSession.h"

namespace qel::com_test {

HRESULT ForgedSession::QueryInterface(REFIID iid, void** result) {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IXVarnelSession ||
        iid == IID_IXAsaSession) {
        AddRef();
        *result = static_cast<IXAsaSession*>(this);
        return S_OK;
    }
    *result = nullptr;
    return E_NOINTERFACE;
}

HRESULT ForgedSession::GetSession(long* value) {
    if (FAILED(failure)) {
        ICreateErrorInfo* create = nullptr;
        if (SUCCEEDED(CreateErrorInfo(&create))) {
            create->SetDescription(const_cast<LPOLESTR>(failureDescription.c_str()));
            IErrorInfo* info = nullptr;
            create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
            SetErrorInfo(0, info);
            info->Release();
            create->Release();
        }
        return failure;
    }
    *value = handle;
    return S_OK;
}

} // namespace qel::com_test
