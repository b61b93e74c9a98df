#include "automation/Conversions.h"

#include "automation/AutomationError.h"
#include "core/Messages.h"
#include "platform/Platform.h"

#include <climits>
#include <cstring>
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

namespace {

// Widens text into out while it is ASCII, eight bytes at a time (the check and
// the copy in one pass over the column value); false at the first byte
// beyond ASCII, with out partly written.
bool WidenAscii(std::string_view text, OLECHAR* out) noexcept {
    const char* p = text.data();
    std::size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8, out += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0) {
            return false;
        }
        for (int i = 0; i < 8; ++i) {
            out[i] = static_cast<OLECHAR>(static_cast<unsigned char>(p[i]));
        }
    }
    unsigned high = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        high |= c;
        out[i] = static_cast<OLECHAR>(c);
    }
    return (high & 0x80) == 0;
}

} // namespace

BSTR NewBSTR(std::string_view text, platform::TextEncoding encoding) {
    if (text.empty()) {
        return nullptr;
    }
    // Text that is all ASCII, in either encoding, goes straight into the new
    // string: no system call, no copy between.
    if (text.size() <= UINT_MAX / sizeof(wchar_t)) {
        BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
        if (result == nullptr) {
            throw std::bad_alloc();
        }
        if (WidenAscii(text, result)) {
            return result;
        }
        SysFreeString(result);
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
