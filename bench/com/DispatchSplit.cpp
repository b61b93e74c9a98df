// Where the time of one FieldValues read through IDispatch goes, measured
// from C++ in the same process kind as a script host: the name lookup
// (GetIDsOfNames), the dispatched call (Invoke) and the direct call through
// the dual interface's vtable, each next to the same step on the empty-call
// object; then the dispatched navigation calls (Next, EOF, RowPos) against
// the empty object's. Arguments: the engine's library directory, the
// database file made by fetch.vbs, and the calls timed for each step (fewer
// than the table's rows).
#include <ole2.h>

#include <QELASA_TLB.h>
#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <string>

namespace {

void Check(HRESULT outcome, const char* what) {
    if (FAILED(outcome)) {
        char text[160];
        std::snprintf(text, sizeof text, "%s failed: 0x%08lx", what,
                      static_cast<unsigned long>(outcome));
        throw std::runtime_error(text);
    }
}

IDispatch* Create(const wchar_t* progId) {
    CLSID classId{};
    Check(CLSIDFromProgID(progId, &classId), "looking up a class");
    IDispatch* object = nullptr;
    Check(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                           reinterpret_cast<void**>(&object)),
          "creating an object");
    return object;
}

DISPID IdOf(IDispatch* object, const wchar_t* name) {
    DISPID id = DISPID_UNKNOWN;
    auto* text = const_cast<LPOLESTR>(name);
    Check(object->GetIDsOfNames(IID_NULL, &text, 1, LOCALE_USER_DEFAULT, &id), "GetIDsOfNames");
    return id;
}

// A property put, or a method call with its arguments given last first.
void Call(IDispatch* object, const wchar_t* name, WORD flags, VARIANT* arguments = nullptr,
          UINT count = 0) {
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{arguments, nullptr, count, 0};
    if (flags == DISPATCH_PROPERTYPUT || flags == DISPATCH_PROPERTYPUTREF) {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    VARIANT result;
    VariantInit(&result);
    Check(object->Invoke(IdOf(object, name), IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result,
                         nullptr, nullptr),
          "Invoke");
    VariantClear(&result);
}

void PutText(IDispatch* object, const wchar_t* name, const std::wstring& value) {
    VARIANT argument;
    argument.vt = VT_BSTR;
    argument.bstrVal = SysAllocString(value.c_str());
    Call(object, name, DISPATCH_PROPERTYPUT, &argument, 1);
    VariantClear(&argument);
}

double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

template <typename Step>
double NanosecondsPerCall(long calls, Step step) {
    const double started = Now();
    for (long n = 0; n < calls; ++n) {
        step();
    }
    return (Now() - started) * 1e9 / static_cast<double>(calls);
}

void Measure(const std::wstring& engineDir, const std::wstring& dbFile, long calls) {
    IDispatch* session = Create(L"QELASA.XAsaSession");
    PutText(session, L"LibraryPath", engineDir);
    PutText(session, L"LoginDatabase", dbFile);
    PutText(session, L"LoginUser", L"dba");
    PutText(session, L"LoginPassword", L"sql");
    PutText(session, L"ClientParams", L"dbf=" + dbFile);
    Call(session, L"Open", DISPATCH_METHOD);
    IDispatch* sql = Create(L"QELASA.XAsaSQL");
    VARIANT link;
    link.vt = VT_DISPATCH;
    link.pdispVal = session;
    Call(sql, L"Session", DISPATCH_PROPERTYPUTREF, &link, 1);
    VARIANT query;
    query.vt = VT_BSTR;
    query.bstrVal = SysAllocString(L"SELECT i, d, s, day, n FROM bench");
    Call(sql, L"OpenRead", DISPATCH_METHOD, &query, 1);
    VariantClear(&query);
    IDispatch* empty = Create(L"QelBench.EmptyCall");
    IXAsaSQL* direct = nullptr;
    Check(sql->QueryInterface(IID_IXAsaSQL, reinterpret_cast<void**>(&direct)),
          "asking for the dual interface");

    std::printf("per call, ns        GetIDsOfNames     Invoke   vtable\n");
    for (int column = 0; column < 5; ++column) {
        VARIANT argument;
        argument.vt = VT_I4;
        argument.lVal = column;
        VARIANT result;
        VariantInit(&result);
        DISPPARAMS params{&argument, nullptr, 1, 0};
        const WORD get = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
        // With the exception information a script host asks for.
        EXCEPINFO exception{};
        auto invoke = [&](IDispatch* object) {
            return NanosecondsPerCall(calls, [&] {
                object->Invoke(0, IID_NULL, LOCALE_USER_DEFAULT, get, &params, &result, &exception,
                               nullptr);
                VariantClear(&result);
            });
        };
        auto lookUp = [&](IDispatch* object) {
            return NanosecondsPerCall(calls, [&] { IdOf(object, L"FieldValues"); });
        };
        const double ourLookUp = lookUp(sql);
        const double ourInvoke = invoke(sql);
        const double ourDirect = NanosecondsPerCall(calls, [&] {
            direct->get_FieldValues(argument, &result);
            VariantClear(&result);
        });
        const double emptyLookUp = lookUp(empty);
        const double emptyInvoke = invoke(empty);
        std::printf("column %d  XAsaSQL   %10.0f %10.0f %8.0f\n", column, ourLookUp, ourInvoke,
                    ourDirect);
        std::printf("          empty     %10.0f %10.0f\n", emptyLookUp, emptyInvoke);
    }
    // Navigation: the call of each member against the empty object's.
    std::printf("per call, ns        Invoke XAsaSQL   Invoke empty   ratio\n");
    const struct {
        const wchar_t* name;
        WORD flags;
    } steps[] = {{L"Next", DISPATCH_METHOD | DISPATCH_PROPERTYGET},
                 {L"EOF", DISPATCH_METHOD | DISPATCH_PROPERTYGET},
                 {L"RowPos", DISPATCH_METHOD | DISPATCH_PROPERTYGET}};
    for (const auto& step : steps) {
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO exception{};
        auto invoke = [&](IDispatch* object) {
            const DISPID id = IdOf(object, step.name);
            return NanosecondsPerCall(calls, [&] {
                object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, step.flags, &none, &result,
                               &exception, nullptr);
                VariantClear(&result);
            });
        };
        const double ours = invoke(sql);
        const double theirs = invoke(empty);
        std::printf("%-18ls %14.0f %14.0f %7.2f\n", step.name, ours, theirs, ours / theirs);
    }
    direct->Release();
    empty->Release();
    Call(sql, L"Close", DISPATCH_METHOD);
    sql->Release();
    Call(session, L"Close", DISPATCH_METHOD);
    session->Release();
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: dispatch_split ENGINE_DIR DATABASE CALLS\n");
        return 2;
    }
    CoInitialize(nullptr);
    int status = 0;
    try {
        Measure(argv[1], argv[2], std::wcstol(argv[3], nullptr, 10));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "dispatch_split: %s\n", error.what());
        status = 1;
    }
    CoUninitialize();
    return status;
}
