// The conversions at the automation boundary: the components hold byte
// strings in their session's encoding (the ANSI code page, or UTF-8),
// Booleans and one-byte enumerations; clients pass BSTRs, VARIANT_BOOLs and
// 32-bit enumeration values. Text that is all ASCII, most of what crosses, is
// widened and narrowed without asking the system, which gives the same.
#pragma once

#include "platform/Platform.h"

#include <ole2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace qel::automation {

// An owned BSTR, freed with SysFreeString.
class TBStr {
public:
    TBStr() noexcept = default;
    explicit TBStr(BSTR text) noexcept : text_(text) {}
    TBStr(const TBStr&) = delete;
    TBStr& operator=(const TBStr&) = delete;
    TBStr(TBStr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    TBStr& operator=(TBStr&& other) noexcept {
        std::swap(text_, other.text_);
        return *this;
    }
    ~TBStr() { SysFreeString(text_); }

    BSTR Get() const noexcept { return text_; }
    BSTR Detach() noexcept { return std::exchange(text_, nullptr); }
    BSTR* Receive() noexcept {
        SysFreeString(std::exchange(text_, nullptr));
        return &text_;
    }

private:
    BSTR text_ = nullptr;
};

// The BSTR's characters (by its length; a null BSTR is empty) in the
// encoding: characters the ANSI code page lacks become "?"; for UTF-8 an
// unpaired surrogate raises EAutomationError instead of reaching the
// database changed.
std::string TextFromBSTR(BSTR text, platform::TextEncoding encoding);
// A new BSTR of text in the encoding; nullptr for an empty text. Bytes that
// are no UTF-8 become U+FFFD (platform::Utf8ToWide). Throws std::bad_alloc.
BSTR NewBSTR(std::string_view text, platform::TextEncoding encoding);
// The same from UTF-16 text.
BSTR NewBSTR(std::wstring_view text);

// A component's text with the encoding it is in, where that is not the one
// of the object's session (login texts, file paths, errors kept from a
// connection that has ended).
struct TEncodedText {
    std::string text;
    platform::TextEncoding encoding;
};

inline bool FromVariantBool(VARIANT_BOOL value) noexcept {
    return value != VARIANT_FALSE;
}
inline VARIANT_BOOL ToVariantBool(bool value) noexcept {
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

// The component's one-byte value of an automation enumeration argument; a
// value outside 0..highest is refused with an error naming the argument.
std::uint8_t EnumerationValue(long value, long highest, std::string_view argument,
                              std::string_view enumeration);

} // namespace qel::automation
