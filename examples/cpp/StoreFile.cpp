// A C++ client of the vtable interfaces: stores a file in a long binary column
// and reads it back, byte for byte.
// Usage: qel_store_file <library directory> <database file> <file to store>
// The classes must be registered (regsvr32 qelasa32.dll or qelasa64.dll).
#include <ole2.h>
#include <windows.h>

#include <QELASA_TLB.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// An owning reference to an interface.
template <class Interface>
class Ref {
public:
    // A new Ref holds null, and operator-> and operator* do not test for it, so a successful call
    // must fill it before use.
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    // Releases the one reference the Ref owns. Copying is deleted because two owners of one
    // pointer would release it twice.
    ~Ref() {
        if (object_ != nullptr) {
            object_->Release();
        }
    }
    // For out-parameters such as CoCreateInstance's last argument. The pointer is overwritten
    // without a Release, so call this only on an empty Ref.
    Interface** Receive() { return &object_; }
    Interface* operator->() const { return object_; }
    Interface& operator*() const { return *object_; }
    // Lends the pointer without AddRef. Whoever keeps it as an owner must add a reference, as Run
    // does for the link variant.
    Interface* Get() const { return object_; }

private:
    Interface* object_ = nullptr;
};

// Owns a BSTR for the length of a call. A temporary Text lives until the end of the full
// expression, so the string outlasts the method it is passed to inside Check(...).
class Text {
public:
    explicit Text(const std::wstring& text) : text_(SysAllocString(text.c_str())) {}
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { SysFreeString(text_); }
    operator BSTR() const { return text_; }

private:
    BSTR text_;
};

// Owns a VARIANT. VariantClear goes by the type tag: it frees a string, releases an interface or
// destroys an array, so the tag and the payload must always be set together.
class Value {
public:
    Value() { VariantInit(&value_); }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() { VariantClear(&value_); }
    VARIANT* Ptr() { return &value_; }
    VARIANT& operator*() { return value_; }

private:
    VARIANT value_;
};

// The first call measures with the terminator, because the length is given as -1: "abc" gives 4,
// so the string gets 3 characters and the second call's terminator falls on the string's own. A
// failed conversion gives an empty string.
std::wstring Wide(const char* text) {
    const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, result.data(), size);
    return result;
}

// A failed call: the HRESULT and the error object's description.
void Check(HRESULT result, const char* what) {
    // Other success codes, such as S_FALSE, pass as well as S_OK.
    if (SUCCEEDED(result)) {
        return;
    }
    std::string message = std::string(what) + " failed";
    IErrorInfo* info = nullptr;
    // GetErrorInfo hands over the thread's error object and clears it, so it is read once here and
    // must be released. It returns S_FALSE when there is none, and the message then has only the
    // code.
    if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
        BSTR description = nullptr;
        info->GetDescription(&description);
        if (description != nullptr) {
            const int size =
                WideCharToMultiByte(CP_ACP, 0, description, -1, nullptr, 0, nullptr, nullptr);
            std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
            WideCharToMultiByte(CP_ACP, 0, description, -1, text.data(), size, nullptr, nullptr);
            message += ": " + text;
        }
        // SysFreeString accepts null, so a missing description needs no branch of its own.
        SysFreeString(description);
        info->Release();
    }
    char code[32];
    // E_FAIL, for example, is appended as " (0x80004005)", 13 characters in the buffer of 32.
    std::snprintf(code, sizeof code, " (0x%08lX)", static_cast<unsigned long>(result));
    throw std::runtime_error(message + code);
}

// A statement's False result: the session's LastError says why.
void CheckTrue(VARIANT_BOOL ok, IXAsaSQL& sql, const char* what) {
    // VARIANT_TRUE is -1, not 1, so the test is against VARIANT_FALSE.
    if (ok != VARIANT_FALSE) {
        return;
    }
    BSTR error = nullptr;
    sql.get_LastError(&error);
    // A null BSTR stands for an empty string, but std::wstring cannot be built from null. The copy
    // lets the BSTR be freed before the throw.
    std::wstring text = error != nullptr ? std::wstring(error) : L"";
    SysFreeString(error);
    throw std::runtime_error(std::string(what) +
                             " failed: " + std::string(text.begin(), text.end()));
}

std::vector<unsigned char> ReadFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error(std::string("cannot read ") + path);
    }
    // Stream buffer iterators take the raw bytes without skipping white space. An empty file gives
    // an empty vector.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {});
}

// The bytes as a VARIANT holding an array of bytes, as the object model binds a binary value.
void PutBytes(VARIANT& value, const std::vector<unsigned char>& bytes) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (array == nullptr) {
        throw std::runtime_error("out of memory");
    }
    void* data = nullptr;
    // Access locks the array until SafeArrayUnaccessData, and a locked array cannot be destroyed,
    // so each access is paired with its release.
    SafeArrayAccessData(array, &data);
    std::copy(bytes.begin(), bytes.end(), static_cast<unsigned char*>(data));
    SafeArrayUnaccessData(array);
    // The variant now owns the array. Its former contents are overwritten without being cleared,
    // so value must come in empty.
    V_VT(&value) = VT_ARRAY | VT_UI1;
    V_ARRAY(&value) = array;
}

std::vector<unsigned char> TakeBytes(VARIANT& value) {
    if (V_VT(&value) != (VT_ARRAY | VT_UI1)) {
        throw std::runtime_error("the column did not come back as an array of bytes");
    }
    // Bounds are inclusive: 0 to 4 means 5 bytes. An empty array has its upper bound one below the
    // lower, which makes the length 0.
    LONG low = 0;
    LONG high = -1;
    SafeArrayGetLBound(V_ARRAY(&value), 1, &low);
    SafeArrayGetUBound(V_ARRAY(&value), 1, &high);
    void* data = nullptr;
    SafeArrayAccessData(V_ARRAY(&value), &data);
    const auto* begin = static_cast<const unsigned char*>(data);
    std::vector<unsigned char> bytes(begin, begin + (high - low + 1));
    SafeArrayUnaccessData(V_ARRAY(&value));
    return bytes;
}

// Locals are destroyed in reverse order, so the variants and the SQL object go before the session,
// whether Run returns or throws.
int Run(const char* libraryDir, const char* databaseFile, const char* fileToStore) {
    Ref<IXAsaSession> session;
    Check(CoCreateInstance(CLSID_XAsaSession, nullptr, CLSCTX_INPROC_SERVER, IID_IXAsaSession,
                           reinterpret_cast<void**>(session.Receive())),
          "creating QELASA.XAsaSession");
    const std::wstring file = Wide(databaseFile);
    Check(session->put_LibraryPath(Text(Wide(libraryDir))), "LibraryPath");
    Check(session->put_LoginDatabase(Text(file)), "LoginDatabase");
    Check(session->put_ClientParams(Text(L"dbf=" + file)), "ClientParams");
    Check(session->put_LoginUser(Text(L"dba")), "LoginUser");
    Check(session->Open(), "connecting");

    Ref<IXAsaSQL> sql;
    Check(CoCreateInstance(CLSID_XAsaSQL, nullptr, CLSCTX_INPROC_SERVER, IID_IXAsaSQL,
                           reinterpret_cast<void**>(sql.Receive())),
          "creating QELASA.XAsaSQL");
    Value link;
    V_VT(link.Ptr()) = VT_DISPATCH;
    V_DISPATCH(link.Ptr()) = session.Get();
    session->AddRef(); // the variant owns one reference
    Check(sql->put_Session(*link), "linking the SQL object to the session");

    // Each statement is checked twice: Check throws for a failed HRESULT, then CheckTrue for a
    // call that succeeded but answered False.
    VARIANT_BOOL ok = VARIANT_FALSE;
    Check(
        sql->ExecuteImmediate(Text(L"CREATE TABLE IF NOT EXISTS documents (id INTEGER PRIMARY KEY, "
                                   L"name VARCHAR(260), content LONG BINARY)"),
                              &ok),
        "ExecuteImmediate");
    CheckTrue(ok, *sql, "creating the table documents");

    const std::vector<unsigned char> bytes = ReadFile(fileToStore);
    // Host variables: an array of variants, one per ?.
    SAFEARRAY* values = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    // Clearing this variant destroys the array and with it each element, so the file name's BSTR
    // and the byte array need no owner of their own.
    Value arguments;
    V_VT(arguments.Ptr()) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(arguments.Ptr()) = values;
    VARIANT* items = nullptr;
    SafeArrayAccessData(values, reinterpret_cast<void**>(&items));
    // New elements start as VT_EMPTY, so they can be filled without clearing. Their order is that
    // of the question marks: name, then content.
    V_VT(&items[0]) = VT_BSTR;
    V_BSTR(&items[0]) = SysAllocString(Wide(fileToStore).c_str());
    PutBytes(items[1], bytes);
    SafeArrayUnaccessData(values);
    Check(
        sql->Execute(Text(L"INSERT INTO documents (name, content) VALUES (?, ?)"), *arguments, &ok),
        "Execute");
    CheckTrue(ok, *sql, "storing the file");

    // An error variant with DISP_E_PARAMNOTFOUND is Automation's form of an omitted argument; this
    // query has no host variables.
    Value noValues;
    V_VT(noValues.Ptr()) = VT_ERROR;
    V_ERROR(noValues.Ptr()) = DISP_E_PARAMNOTFOUND;
    // The descending order puts the highest id first, and the fields are read from that first row.
    Check(
        sql->OpenRead(Text(L"SELECT id, content FROM documents ORDER BY id DESC"), *noValues, &ok),
        "OpenRead");
    CheckTrue(ok, *sql, "reading the file back");
    Value idKey;
    V_VT(idKey.Ptr()) = VT_BSTR;
    V_BSTR(idKey.Ptr()) = SysAllocString(L"id");
    Value id;
    Check(sql->get_FieldValues(*idKey, id.Ptr()), "reading the id");
    Value contentKey;
    V_VT(contentKey.Ptr()) = VT_BSTR;
    V_BSTR(contentKey.Ptr()) = SysAllocString(L"content");
    Value content;
    Check(sql->get_FieldValues(*contentKey, content.Ptr()), "reading the content");
    // TakeBytes copies, so the bytes stay valid after the cursor and the session are closed.
    const std::vector<unsigned char> stored = TakeBytes(*content);
    Check(sql->Close(), "Close");
    Check(session->Close(), "Close");

    // Converts the id in place, since V_I4 may be read only from a variant of type VT_I4.
    Check(VariantChangeType(id.Ptr(), id.Ptr(), 0, VT_I4), "the id");
    std::printf("Stored %s (%u bytes) as document %ld; read back %u bytes: %s.\n", fileToStore,
                static_cast<unsigned>(bytes.size()), V_I4(id.Ptr()),
                static_cast<unsigned>(stored.size()), stored == bytes ? "identical" : "DIFFERENT");
    return stored == bytes ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qel_store_file <library directory> <database file> <file>\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        std::fprintf(stderr, "COM cannot be initialised\n");
        return 2;
    }
    // Stays 1 when Run throws. A usage or COM start-up error returns 2, and Run itself returns 1
    // when the bytes differ.
    int status = 1;
    try {
        // Run's interface references are gone by the time it returns or its exception is caught,
        // so nothing is released after CoUninitialize.
        status = Run(argv[1], argv[2], argv[3]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qel_store_file: %s\n", error.what());
    }
    CoUninitialize();
    return status;
}
