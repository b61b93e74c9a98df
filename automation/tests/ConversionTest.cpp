// The BSTR conversions of the automation boundary against the system's own:
// ASCII, widened and narrowed without a system call, must give exactly what
// MultiByteToWideChar and WideCharToMultiByte give, in the ANSI code page and
// in UTF-8; every other text must reach the system whole.

#include "automation/AutomationError.h"
#include "automation/Conversions.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qel::automation {
namespace {

using platform::TextEncoding;

UINT CodePageOf(TextEncoding encoding) {
    return encoding == TextEncoding::Utf8 ? CP_UTF8 : CP_ACP;
}

std::wstring SystemWide(const std::string& text, TextEncoding encoding) {
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CodePageOf(encoding), 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CodePageOf(encoding), 0, text.data(), size, wide.data(), units);
    return wide;
}

std::string SystemBytes(const std::wstring& text, TextEncoding encoding) {
    const int size = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CodePageOf(encoding), 0, text.data(), size, nullptr, 0,
                                          nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CodePageOf(encoding), 0, text.data(), size, result.data(), bytes, nullptr,
                        nullptr);
    return result;
}

std::wstring Read(BSTR text) {
    std::wstring result = text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text));
    SysFreeString(text);
    return result;
}

std::string AllAscii() {
    std::string all(128, '\0');
    for (int i = 0; i < 128; ++i) {
        all[static_cast<std::size_t>(i)] = static_cast<char>(i);
    }
    return all;
}

// ASCII texts whose lengths cross the eight-byte steps ASCII is recognised in,
// and texts with one character beyond ASCII at each place of a step.
std::vector<std::string> Texts() {
    const std::string ascii = AllAscii();
    std::vector<std::string> texts = {ascii};
    for (const std::size_t length : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 127u}) {
        texts.push_back(ascii.substr(128 - length));
    }
    for (const std::size_t at : {0u, 3u, 4u, 7u, 8u, 16u}) {
        std::string mixed = ascii.substr(40, 17);
        mixed.replace(at, 1, "\xC3\xA9"); // e acute in UTF-8, two characters in ANSI
        texts.push_back(mixed);
    }
    texts.push_back("\xE6\x97\xA5\xE6\x9C\xAC "
                    "\xF0\x9F\x98\x80");
    return texts;
}

TEST(ConversionTest, BytesBecomeWhatTheSystemMakesOfThem) {
    for (const TextEncoding encoding : {TextEncoding::Ansi, TextEncoding::Utf8}) {
        for (const std::string& text : Texts()) {
            SCOPED_TRACE(text.size());
            EXPECT_EQ(Read(NewBSTR(text, encoding)), SystemWide(text, encoding));
        }
        EXPECT_EQ(NewBSTR(std::string_view(), encoding), nullptr);
    }
}

TEST(ConversionTest, BstrsBecomeWhatTheSystemMakesOfThem) {
    for (const TextEncoding encoding : {TextEncoding::Ansi, TextEncoding::Utf8}) {
        for (const std::string& bytes : Texts()) {
            // Every text of the table in UTF-16, and its ANSI reading too.
            for (const std::wstring& text :
                 {SystemWide(bytes, TextEncoding::Utf8), SystemWide(bytes, TextEncoding::Ansi)}) {
                SCOPED_TRACE(text.size());
                BSTR argument = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
                EXPECT_EQ(TextFromBSTR(argument, encoding), SystemBytes(text, encoding));
                SysFreeString(argument);
            }
        }
        EXPECT_EQ(TextFromBSTR(nullptr, encoding), "");
    }
    // Where UTF-8 has no form the system would put U+FFFD; the boundary refuses.
    BSTR lone = SysAllocStringLen(L"x\xD800", 2);
    EXPECT_THROW(TextFromBSTR(lone, TextEncoding::Utf8), EAutomationError);
    EXPECT_EQ(TextFromBSTR(lone, TextEncoding::Ansi), SystemBytes(L"x\xD800", TextEncoding::Ansi));
    SysFreeString(lone);
}

} // namespace
} // namespace qel::automation
