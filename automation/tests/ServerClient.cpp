#include "automation/tests/ServerClient.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>

namespace qel::com_test {

namespace {

template <class Function>
Function Export(HMODULE module, const char* name) {
    FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) {
        throw std::runtime_error(std::string("the server module does not export ") + name);
    }
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using NoArgumentFunction = HRESULT(STDAPICALLTYPE*)();

} // namespace

ServerModule& ServerModule::Get() {
    static ServerModule module;
    return module;
}

ServerModule::ServerModule() : path_(L"" QELASA_TEST_MODULE) {
    module_ = LoadLibraryW(path_.c_str());
    if (module_ == nullptr) {
        throw std::runtime_error("the server module cannot be loaded");
    }
}

HRESULT ServerModule::GetClassObject(REFCLSID classId, REFIID iid, void** result) const {
    return Export<GetClassObjectFunction>(module_, "DllGetClassObject")(classId, iid, result);
}

HRESULT ServerModule::CanUnloadNow() const {
    return Export<NoArgumentFunction>(module_, "DllCanUnloadNow")();
}

HRESULT ServerModule::Register() const {
    return Export<NoArgumentFunction>(module_, "DllRegisterServer")();
}

HRESULT ServerModule::Unregister() const {
    return Export<NoArgumentFunction>(module_, "DllUnregisterServer")();
}

ComRef<IXAsaSession> NewSession() {
    IClassFactory* factory = nullptr;
    HRESULT result = ServerModule::Get().GetClassObject(CLSID_XAsaSession, IID_IClassFactory,
                                                        reinterpret_cast<void**>(&factory));
    EXPECT_EQ(result, S_OK);
    if (FAILED(result)) {
        return nullptr;
    }
    const ComRef<IClassFactory> owned(factory);
    IXAsaSession* session = nullptr;
    result = factory->CreateInstance(nullptr, IID_IXAsaSession, reinterpret_cast<void**>(&session));
    EXPECT_EQ(result, S_OK);
    return ComRef<IXAsaSession>(session);
}

ComRef<IXAsaSQL> NewSQL() {
    IClassFactory* factory = nullptr;
    HRESULT result = ServerModule::Get().GetClassObject(CLSID_XAsaSQL, IID_IClassFactory,
                                                        reinterpret_cast<void**>(&factory));
    EXPECT_EQ(result, S_OK);
    if (FAILED(result)) {
        return nullptr;
    }
    const ComRef<IClassFactory> owned(factory);
    IXAsaSQL* sql = nullptr;
    result = factory->CreateInstance(nullptr, IID_IXAsaSQL, reinterpret_cast<void**>(&sql));
    EXPECT_EQ(result, S_OK);
    return ComRef<IXAsaSQL>(sql);
}

std::wstring EngineLibraryDirectory() {
    return L"" QEL_TEST_DBLIB_DIR;
}

Variant::Variant(long number) : Variant() {
    V_VT(&value_) = VT_I4;
    V_I4(&value_) = number;
}

Variant::Variant(const wchar_t* text) : Variant() {
    V_VT(&value_) = VT_BSTR;
    V_BSTR(&value_) = SysAllocString(text);
}

Variant Variant::Bool(VARIANT_BOOL value) {
    Variant result;
    V_VT(&result.value_) = VT_BOOL;
    V_BOOL(&result.value_) = value;
    return result;
}

Variant::Variant(const Variant& other) : Variant() {
    VariantCopy(&value_, const_cast<VARIANT*>(&other.value_));
}

std::wstring Variant::Text() const {
    VARIANT text;
    VariantInit(&text);
    if (FAILED(VariantChangeType(&text, const_cast<VARIANT*>(&value_), 0, VT_BSTR))) {
        return L"<no text>";
    }
    std::wstring result = Read(V_BSTR(&text));
    VariantClear(&text);
    return result;
}

DISPID DispatchIdOf(IDispatch& object, const std::wstring& name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name.c_str())};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT result = object.GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    EXPECT_EQ(result, S_OK) << "GetIDsOfNames of the member";
    return id;
}

namespace {

DispatchOutcome InvokeWith(IDispatch& object, DISPID id, WORD flags, DISPPARAMS& params,
                           VARIANT* result) {
    EXCEPINFO exception{};
    UINT argumentError = 0;
    DispatchOutcome outcome;
    outcome.result = object.Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result,
                                   &exception, &argumentError);
    if (outcome.result == DISP_E_EXCEPTION) {
        outcome.description = Read(exception.bstrDescription);
        outcome.source = Read(exception.bstrSource);
        outcome.scode = exception.scode;
    }
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
    return outcome;
}

std::vector<VARIANTARG> Reversed(const std::vector<VARIANT*>& arguments) {
    std::vector<VARIANTARG> reversed;
    for (auto argument = arguments.rbegin(); argument != arguments.rend(); ++argument) {
        reversed.push_back(**argument);
    }
    return reversed;
}

} // namespace

DispatchOutcome Invoke(IDispatch& object, const std::wstring& name, WORD flags,
                       std::vector<VARIANT*> arguments, VARIANT* result) {
    // The arguments stay the caller's: Invoke gets shallow copies.
    std::vector<VARIANTARG> reversed = Reversed(arguments);
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    return InvokeWith(object, DispatchIdOf(object, name), flags, params, result);
}

DispatchOutcome PutProperty(IDispatch& object, const std::wstring& name, VARIANT* value,
                            WORD flags) {
    VARIANTARG argument = *value;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&argument, &named, 1, 1};
    return InvokeWith(object, DispatchIdOf(object, name), flags, params, nullptr);
}

ErrorObject TakeErrorObject() {
    ErrorObject error;
    IErrorInfo* raw = nullptr;
    if (GetErrorInfo(0, &raw) != S_OK || raw == nullptr) {
        return error;
    }
    const ComRef<IErrorInfo> info(raw);
    error.present = true;
    BSTR text = nullptr;
    info->GetDescription(&text);
    error.description = Read(text);
    SysFreeString(text);
    text = nullptr;
    info->GetSource(&text);
    error.source = Read(text);
    SysFreeString(text);
    info->GetGUID(&error.interfaceId);
    return error;
}

std::wstring Read(BSTR text) {
    return text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text));
}

ScratchDirectory::ScratchDirectory() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("qel-com-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::wstring ScratchDirectory::NewDatabase(const std::wstring& name) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream(file, std::ios::binary).close();
    return file.wstring();
}

void LoginToFile(IXAsaSession& session, const std::wstring& file) {
    const auto put = [](auto setter, const std::wstring& text) {
        BSTR value = SysAllocString(text.c_str());
        EXPECT_EQ(setter(value), S_OK);
        SysFreeString(value);
    };
    put([&](BSTR v) { return session.put_LibraryPath(v); }, EngineLibraryDirectory());
    put([&](BSTR v) { return session.put_LoginDatabase(v); }, file);
    put([&](BSTR v) { return session.put_LoginUser(v); }, L"dba");
    put([&](BSTR v) { return session.put_LoginPassword(v); }, L"sql");
    put([&](BSTR v) { return session.put_ClientParams(v); }, L"dbf=" + file);
}

} // namespace qel::com_test
