#include "automation/Conversions.h"

#include "automation/AutomationError.h"
#include "core/Messages.h"
#include "platform/Platform.h"

#include <climits>
#include <new>
#include <optional>

namespace qel::automation {

std::string TextFromBSTR(BSTR text, platform::TextEncoding encoding) {
    if (text == nullptr) {
        return {};
    }
    // BSTR and char16_t are both UTF-16 units.
    const std::u16string_view wide(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
    std::size_t unpaired = 0;
    std::optional<std::string> result = platform::WideToText(wide, encoding, &unpaired);
    if (!result) {
        throw EAutomationError(UnpairedSurrogateText(wide[unpaired], unpaired));
    }
    return std::move(*result);
}

BSTR NewBSTR(std::wstring_view text) {
    if (text.empty()) {
        return nullptr;
    }
    if (text.size() > UINT_MAX / sizeof(wchar_t)) {
        throw std::bad_alloc();
    }
    BSTR result = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (result == nullptr) {
        throw std::bad_alloc();
    }
    return result;
}

BSTR NewBSTR(std::string_view text, platform::TextEncoding encoding) {
    if (text.empty()) {
        return nullptr;
    }
    if (platform::IsAscii(text)) {
        // Straight into the new string: no system call, no copy between.
        if (text.size() > UINT_MAX / sizeof(wchar_t)) {
            throw std::bad_alloc();
        }
        BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
        if (result == nullptr) {
            throw std::bad_alloc();
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            result[i] = static_cast<OLECHAR>(text[i]);
        }
        return result;
    }
    const std::u16string wide = platform::TextToWide(text, encoding);
    return NewBSTR(std::wstring_view(reinterpret_cast<const wchar_t*>(wide.data()), wide.size()));
}

std::uint8_t EnumerationValue(long value, long highest, std::string_view argument,
                              std::string_view enumeration) {
    if (value < 0 || value > highest) {
        throw EAutomationError(std::string(argument) + " must be one of the " +
                               std::string(enumeration) + " values 0 to " +
                               std::to_string(highest) + ", not " + std::to_string(value));
    }
    return static_cast<std::uint8_t>(value);
}

} // namespace qel::automation
