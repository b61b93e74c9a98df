// Text between the client's character set and SQLite's UTF-8. Clients send
// and receive byte strings in the ANSI code page (the platform's) unless the
// connection asks for UTF-8; ASCII passes unchanged either way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dblib {

class TextCodec {
public:
    enum class CharSet { Ansi, Utf8 };

    TextCodec() = default;
    explicit TextCodec(CharSet charSet) : charSet_(charSet) {}

    CharSet Kind() const { return charSet_; }
    std::string ToUtf8(std::string_view clientText) const;
    std::string FromUtf8(std::string_view utf8Text) const;

private:
    CharSet charSet_ = CharSet::Ansi;
};

// True when every byte is below 0x80.
bool IsAscii(std::string_view text);

} // namespace dblib
