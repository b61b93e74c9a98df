// A stranger's implementation of IXAsaSession: an object that answers the
// session interface but is no session object of the server. Only GetSession
// does anything: it returns the handle or the failure it is told to.
#pragma once

#include <ole2.h>

#include <QELASA_TLB.h>
#include <string>

namespace qel::com_test {

#define QEL_NOT_IMPLEMENTED(name, ...)                                                             \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override {                                         \
        return E_NOTIMPL;                                                                          \
    }

class ForgedSession final : public IXAsaSession {
public:
    ForgedSession() = default;
    ForgedSession(const ForgedSession&) = delete;
    ForgedSession& operator=(const ForgedSession&) = delete;
    virtual ~ForgedSession() = default;

    // What GetSession answers: this handle, or this failure with an error
    // object of this description.
    long handle = 0;
    HRESULT failure = S_OK;
    std::wstring failureDescription;

    ULONG References() const { return references_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    HRESULT STDMETHODCALLTYPE GetSession(long* value) override;

    QEL_NOT_IMPLEMENTED(GetTypeInfoCount, UINT*)
    QEL_NOT_IMPLEMENTED(GetTypeInfo, UINT, LCID, ITypeInfo**)
    QEL_NOT_IMPLEMENTED(GetIDsOfNames, REFIID, LPOLESTR*, UINT, LCID, DISPID*)
    QEL_NOT_IMPLEMENTED(Invoke, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                        UINT*)
    // IXVarnelSession
    QEL_NOT_IMPLEMENTED(get_LibraryFile, BSTR*)
    QEL_NOT_IMPLEMENTED(put_LibraryFile, BSTR)
    QEL_NOT_IMPLEMENTED(get_LibraryPath, BSTR*)
    QEL_NOT_IMPLEMENTED(put_LibraryPath, BSTR)
    QEL_NOT_IMPLEMENTED(get_LoginUser, BSTR*)
    QEL_NOT_IMPLEMENTED(put_LoginUser, BSTR)
    QEL_NOT_IMPLEMENTED(get_LoginPassword, BSTR*)
    QEL_NOT_IMPLEMENTED(put_LoginPassword, BSTR)
    QEL_NOT_IMPLEMENTED(get_LoginDatabase, BSTR*)
    QEL_NOT_IMPLEMENTED(put_LoginDatabase, BSTR)
    QEL_NOT_IMPLEMENTED(Open)
    QEL_NOT_IMPLEMENTED(Close)
    QEL_NOT_IMPLEMENTED(get_AutoCommit, VARIANT_BOOL*)
    QEL_NOT_IMPLEMENTED(put_AutoCommit, VARIANT_BOOL)
    QEL_NOT_IMPLEMENTED(get_CommitOnDisconnect, VARIANT_BOOL*)
    QEL_NOT_IMPLEMENTED(put_CommitOnDisconnect, VARIANT_BOOL)
    QEL_NOT_IMPLEMENTED(get_OEMConvert, VARIANT_BOOL*)
    QEL_NOT_IMPLEMENTED(put_OEMConvert, VARIANT_BOOL)
    QEL_NOT_IMPLEMENTED(GetLibraryVersion, BSTR*)
    QEL_NOT_IMPLEMENTED(get_WantExceptions, VARIANT_BOOL*)
    QEL_NOT_IMPLEMENTED(put_WantExceptions, VARIANT_BOOL)
    QEL_NOT_IMPLEMENTED(get_LastError, BSTR*)
    QEL_NOT_IMPLEMENTED(get_LastErrorCode, LONG*)
    QEL_NOT_IMPLEMENTED(StartTransaction)
    QEL_NOT_IMPLEMENTED(Commit)
    QEL_NOT_IMPLEMENTED(Rollback)
    QEL_NOT_IMPLEMENTED(get_InTransaction, VARIANT_BOOL*)
    QEL_NOT_IMPLEMENTED(Ping, BSTR, VARIANT_BOOL*)
    QEL_NOT_IMPLEMENTED(Stop, VARIANT_BOOL*)
    QEL_NOT_IMPLEMENTED(get_Connected, VARIANT_BOOL*)
    QEL_NOT_IMPLEMENTED(put_Connected, VARIANT_BOOL)
    // IXAsaSession
    QEL_NOT_IMPLEMENTED(get_LoginEngineName, BSTR*)
    QEL_NOT_IMPLEMENTED(put_LoginEngineName, BSTR)
    QEL_NOT_IMPLEMENTED(get_ClientParams, BSTR*)
    QEL_NOT_IMPLEMENTED(put_ClientParams, BSTR)
    QEL_NOT_IMPLEMENTED(get_TransIsolation, AsaTransIsolation*)
    QEL_NOT_IMPLEMENTED(put_TransIsolation, AsaTransIsolation)
    QEL_NOT_IMPLEMENTED(get_TrimBlanks, VARIANT_BOOL*)
    QEL_NOT_IMPLEMENTED(put_TrimBlanks, VARIANT_BOOL)
    QEL_NOT_IMPLEMENTED(get_WantRowCounts, VARIANT_BOOL*)
    QEL_NOT_IMPLEMENTED(put_WantRowCounts, VARIANT_BOOL)
    QEL_NOT_IMPLEMENTED(get_ServerType, AsaServerType*)
    QEL_NOT_IMPLEMENTED(put_ServerType, AsaServerType)
    QEL_NOT_IMPLEMENTED(get_ServerParams, BSTR*)
    QEL_NOT_IMPLEMENTED(put_ServerParams, BSTR)
    QEL_NOT_IMPLEMENTED(Backup, BSTR, AsaBackupType, VARIANT_BOOL*)
    QEL_NOT_IMPLEMENTED(GetConnectionInfo, AsaConnectionInfo, BSTR*, VARIANT_BOOL*)
    QEL_NOT_IMPLEMENTED(GetOption, BSTR, BSTR*, VARIANT_BOOL*)
    QEL_NOT_IMPLEMENTED(IsWorking, VARIANT_BOOL*)
    QEL_NOT_IMPLEMENTED(LocateServers, VARIANT_BOOL*)
    QEL_NOT_IMPLEMENTED(NeedQuotes, BSTR, VARIANT_BOOL*)
    QEL_NOT_IMPLEMENTED(SetOption, BSTR, BSTR, VARIANT_BOOL*)
    QEL_NOT_IMPLEMENTED(StartDatabase, BSTR, VARIANT_BOOL*)
    QEL_NOT_IMPLEMENTED(StopDatabase, BSTR, VARIANT_BOOL*)
    QEL_NOT_IMPLEMENTED(GetProperty, AsaPropertyType, BSTR*, VARIANT_BOOL*)
    QEL_NOT_IMPLEMENTED(TimeChange, VARIANT_BOOL*)

private:
    ULONG references_ = 0;
};

#undef QEL_NOT_IMPLEMENTED

} // namespace qel::com_test
