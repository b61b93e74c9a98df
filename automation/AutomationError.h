// Errors of the automation layer itself and how any error leaves a method:
// as a failure HRESULT with an error object on the thread.
#pragma once

#include <ole2.h>

#include <stdexcept>
#include <string>

namespace qel::automation {

// A refusal of the automation layer (a conversion, an argument); with a
// failure code other than E_UNEXPECTED when it passes on the failure of a call
// into another automation object. Its message is UTF-8, so that a description
// passed on from another object keeps every character.
class EAutomationError : public std::runtime_error {
public:
    explicit EAutomationError(const std::string& message, HRESULT code = E_UNEXPECTED)
        : std::runtime_error(message), code_(code) {}
    HRESULT Code() const noexcept { return code_; }

private:
    HRESULT code_;
};

// "0x8000FFFF": a failure code as messages show it.
std::string HResultText(HRESULT code);

// Who reports an error: the source and interface the error object names.
struct TErrorSource {
    const wchar_t* progId;
    const IID* interfaceId;
};

// Turns the exception being handled into an error object on the thread and
// returns its HRESULT: E_UNEXPECTED, or an EAutomationError's own failure code.
// A component's message is read in the encoding it was made in. Call only
// from inside a catch block.
HRESULT ReportCurrentException(const TErrorSource& source) noexcept;

// Leaves an error object with this description on the thread.
void SetErrorObject(const TErrorSource& source, const std::wstring& description) noexcept;

} // namespace qel::automation
