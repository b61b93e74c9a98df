// Failures of the connector's methods: an HRESULT and a sentence for the
// client, handed over as an error object whose source is the connector's
// ProgID, so that a script sees the sentence in Err.Description.
#pragma once

#include <ole2.h>

#include <stdexcept>
#include <string>

namespace qel::connector {

class EConnectorError : public std::runtime_error {
public:
    EConnectorError(HRESULT result, const std::string& message)
        : std::runtime_error(message), result_(result) {}
    HRESULT Result() const noexcept { return result_; }

private:
    HRESULT result_;
};

// "0x80004005" and the system's text for it, where it has one.
std::string HResultText(HRESULT result);
// UTF-16 to UTF-8 and back, for names and messages.
std::string Utf8(const std::wstring& text);
std::wstring Wide(const std::string& utf8);

// Sets the thread's error object from the exception being handled and returns
// its HRESULT (E_OUTOFMEMORY for bad_alloc, E_FAIL for anything unknown).
// Call only from inside a catch block.
HRESULT ReportCurrentException() noexcept;

} // namespace qel::connector
