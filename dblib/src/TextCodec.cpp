#include "TextCodec.h"

#include "platform/Platform.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace dblib {

bool IsAscii(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i) {
            if ((static_cast<unsigned char>(p[i]) & 0x80) != 0) {
                return false;
            }
        }
        return true;
    }
    // Eight bytes at a time, the last eight overlapping the words before:
    // the common case is short ASCII column values.
    std::uint64_t any = 0;
    std::uint64_t word = 0;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
        std::memcpy(&word, p + i, 8);
        any |= word;
    }
    std::memcpy(&word, p + n - 8, 8);
    any |= word;
    return (any & 0x8080808080808080ULL) == 0;
}

std::string TextCodec::ToUtf8(std::string_view clientText) const {
    if (charSet_ == CharSet::Utf8 || IsAscii(clientText)) {
        return std::string(clientText);
    }
    std::u16string wide = qel::platform::AnsiToWide(clientText);
    // A code page decodes to whole characters; should a lone surrogate ever
    // come back, it reads as U+FFFD, as ill-formed UTF-8 does.
    std::size_t unpaired = 0;
    for (;;) {
        if (std::optional<std::string> utf8 = qel::platform::WideToUtf8(wide, &unpaired)) {
            return *std::move(utf8);
        }
        wide[unpaired] = u'\uFFFD';
    }
}

std::string TextCodec::FromUtf8(std::string_view utf8Text) const {
    if (charSet_ == CharSet::Utf8 || IsAscii(utf8Text)) {
        return std::string(utf8Text);
    }
    return qel::platform::WideToAnsi(qel::platform::Utf8ToWide(utf8Text));
}

} // namespace dblib
