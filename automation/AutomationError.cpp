#include "automation/AutomationError.h"

#include "automation/ComPtr.h"
#include "core/VarnelException.h"
#include "platform/Platform.h"

#include <cstdio>
#include <exception>
#include <new>

namespace qel::automation {

namespace {

std::wstring WideOf(const char* text, platform::TextEncoding encoding) {
    const std::u16string wide = platform::TextToWide(text, encoding);
    return std::wstring(wide.begin(), wide.end());
}

} // namespace

std::string HResultText(HRESULT code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

void SetErrorObject(const TErrorSource& source, const std::wstring& description) noexcept {
    TComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.Receive()))) {
        return;
    }
    create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
    create->SetSource(const_cast<LPOLESTR>(source.progId));
    create->SetGUID(*source.interfaceId);
    create->SetHelpFile(nullptr);
    create->SetHelpContext(0);
    const TComPtr<IErrorInfo> info = create.Query<IErrorInfo>(IID_IErrorInfo);
    SetErrorInfo(0, info.Get());
}

HRESULT ReportCurrentException(const TErrorSource& source) noexcept {
    try {
        try {
            throw;
        } catch (const EAutomationError& error) {
            SetErrorObject(source, WideOf(error.what(), platform::TextEncoding::Utf8));
            return FAILED(error.Code()) ? error.Code() : E_UNEXPECTED;
        } catch (const EVarnelException& error) {
            SetErrorObject(source, WideOf(error.what(), error.TextEncoding()));
            return E_UNEXPECTED;
        } catch (const std::bad_alloc&) {
            SetErrorObject(source, L"Out of memory");
            return E_OUTOFMEMORY;
        } catch (const std::exception& error) {
            SetErrorObject(source, WideOf(error.what(), platform::TextEncoding::Ansi));
            return E_UNEXPECTED;
        } catch (...) {
            SetErrorObject(source, L"Unexpected error of an unknown kind");
            return E_UNEXPECTED;
        }
    } catch (...) {
        // Building the description itself failed; the code still tells.
        return E_UNEXPECTED;
    }
}

} // namespace qel::automation
