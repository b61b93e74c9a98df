#include "connector/ConnectorError.h"

#include "automation/ComPtr.h"

#include <QELEVENTS_TLB.h>
#include <cstdio>
#include <new>

namespace qel::connector {

using automation::TComPtr;

std::string HResultText(HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    std::string text = code;
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
    if (length > 0 && message != nullptr) {
        std::wstring described(message, length);
        while (!described.empty() && (described.back() == L'\n' || described.back() == L'\r' ||
                                      described.back() == L' ' || described.back() == L'.')) {
            described.pop_back();
        }
        if (!described.empty()) {
            text += " (" + Utf8(described) + ")";
        }
    }
    LocalFree(message);
    return text;
}

std::string Utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                        nullptr, nullptr);
    return result;
}

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), result.data(),
                        size);
    return result;
}

namespace {

void SetErrorObject(const std::string& message) noexcept try {
    TComPtr<ICreateErrorInfo> created;
    if (FAILED(CreateErrorInfo(created.Receive()))) {
        return;
    }
    std::wstring description = Wide(message);
    wchar_t source[] = L"QelEvents.Connector";
    created->SetDescription(description.data());
    created->SetSource(source);
    created->SetGUID(IID_IEventConnector);
    const TComPtr<IErrorInfo> info = created.Query<IErrorInfo>(IID_IErrorInfo);
    SetErrorInfo(0, info.Get());
} catch (...) {
    // Without memory for the text the failure's HRESULT still tells.
}

} // namespace

HRESULT ReportCurrentException() noexcept {
    try {
        throw;
    } catch (const EConnectorError& error) {
        SetErrorObject(error.what());
        return error.Result();
    } catch (const std::bad_alloc&) {
        SetErrorObject("The connector ran out of memory");
        return E_OUTOFMEMORY;
    } catch (const std::exception& error) {
        SetErrorObject(error.what());
        return E_FAIL;
    } catch (...) {
        SetErrorObject("The connector failed for an unknown reason");
        return E_FAIL;
    }
}

} // namespace qel::connector
