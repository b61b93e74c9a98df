#include "TextCodec.h"

#include "platform/Platform.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace dblib {

bool IsAscii(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    // Eight bytes at a time: the common case is short ASCII column values.
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if ((word & 0x8080808080808080ULL) != 0) {
            return false;
        }
        p += 8;
        n -= 8;
    }
    for (; n > 0; --n, ++p) {
        if ((static_cast<unsigned char>(*p) & 0x80) != 0) {
            return false;
        }
    }
    return true;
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
