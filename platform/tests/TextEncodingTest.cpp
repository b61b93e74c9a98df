#include "platform/Platform.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qel::platform {
namespace {

std::string Hex(std::u16string_view text) {
    std::string out;
    char unit[8];
    for (const char16_t c : text) {
        std::snprintf(unit, sizeof unit, "%04X ", static_cast<unsigned>(c));
        out += unit;
    }
    return out;
}

std::string AllAsciiBytes() {
    std::string all(128, '\0');
    for (int i = 0; i < 128; ++i) {
        all[static_cast<std::size_t>(i)] = static_cast<char>(i);
    }
    return all;
}

// The widening of ASCII stands in for the system's conversion: for every
// ASCII text it must give exactly what the system gives, and anything that is
// not ASCII must reach the system (or the UTF-8 coder) whole. The lengths
// cross the eight-byte steps in which ASCII is recognised.
TEST(TextEncodingTest, AsciiWideningGivesWhatTheSystemConversionGives) {
    const std::string ascii = AllAsciiBytes();
    std::vector<std::string> texts = {ascii, ""};
    for (const std::size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 127u}) {
        texts.push_back(ascii.substr(128 - length));
    }
    // One byte beyond ASCII at each place of a block and past it.
    for (const std::size_t at : {0u, 6u, 7u, 8u, 15u, 16u}) {
        for (const char high : {'\x80', '\xE9', '\xFF'}) {
            std::string mixed = ascii.substr(32, 17);
            mixed[at] = high;
            texts.push_back(mixed);
        }
    }
    texts.push_back("caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"); // UTF-8 that is also ANSI text
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        EXPECT_EQ(TextToWide(text, TextEncoding::Ansi), AnsiToWide(text));
        EXPECT_EQ(TextToWide(text, TextEncoding::Utf8), Utf8ToWide(text));
        const std::u16string wide = AnsiToWide(text);
        EXPECT_EQ(WideToText(wide, TextEncoding::Ansi), WideToAnsi(wide));
        EXPECT_EQ(WideToText(wide, TextEncoding::Utf8), WideToUtf8(wide));
    }
    EXPECT_TRUE(IsAscii(std::string_view(ascii)));
    EXPECT_FALSE(IsAscii(std::string_view("\x80")));
    EXPECT_TRUE(IsAscii(std::u16string_view(u"abcdefgh\x7F")));
    for (const char16_t unit :
         {char16_t{0x80}, char16_t{0x100}, char16_t{0xFF00}, char16_t{0xD800}}) {
        for (const std::size_t at : {0u, 3u, 4u, 8u}) {
            std::u16string text(9, u'a');
            text[at] = unit;
            EXPECT_FALSE(IsAscii(std::u16string_view(text))) << Hex(text);
        }
    }
}

// Chinese, Arabic, Cyrillic, accented Latin and characters beyond the Basic
// Multilingual Plane, each with its UTF-8 bytes.
TEST(TextEncodingTest, Utf8RoundTripsEveryScriptAndSurrogatePairs) {
    struct Case {
        std::u16string wide;
        std::string utf8;
    };
    const Case cases[] = {
        {u"\u65E5\u672C\u8A9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {u"\u0645\u0631\u062D\u0628\u0627", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"},
        {u"\u041F\u0440\u0438\u0432\u0435\u0442",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {u"\u00E9\u00E8\u00C5\u0153", "\xC3\xA9\xC3\xA8\xC3\x85\xC5\x93"},
        {u"\U0001F600\U00010348", "\xF0\x9F\x98\x80\xF0\x90\x8D\x88"},
        {u"\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.wide));
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
        EXPECT_EQ(TextToWide(c.utf8, TextEncoding::Utf8), c.wide);
        EXPECT_EQ(WideToText(c.wide, TextEncoding::Utf8), c.utf8);
    }
}

// What is not UTF-8 is never dropped and never taken for another character:
// each maximal ill-formed subsequence is one U+FFFD, and decoding resumes at
// the byte that broke the sequence.
TEST(TextEncodingTest, IllFormedUtf8BecomesOneReplacementPerSubsequence) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string expected;
    };
    const Case cases[] = {
        {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
        {"two stray continuation bytes", "\xBF\x80", u"\uFFFD\uFFFD"},
        {"C0 and C1 never lead", "\xC0\xAF\xC1\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"F5 to FF never lead", "\xF5\xFF", u"\uFFFD\uFFFD"},
        {"truncated at the end", "ab\xE6\x97", u"ab\uFFFD"},
        {"truncated before ASCII", "\xE6\x97z", u"\uFFFDz"},
        {"truncated before a lead", "\xF0\x9F\x98\xE6\x97\xA5", u"\uFFFD\u65E5"},
        {"overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lone lead at the end", "x\xC3", u"x\uFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToWide(c.bytes), c.expected) << c.what << ": " << Hex(Utf8ToWide(c.bytes));
        EXPECT_EQ(TextToWide(c.bytes, TextEncoding::Utf8), c.expected) << c.what;
    }
}

// UTF-8 cannot hold a lone surrogate: the conversion fails and says where,
// rather than changing the text.
TEST(TextEncodingTest, UnpairedSurrogatesHaveNoUtf8Form) {
    const char16_t high = 0xD83D;
    const char16_t low = 0xDE00;
    struct Case {
        std::u16string text;
        std::size_t position;
    };
    const Case cases[] = {
        {std::u16string{high}, 0},
        {std::u16string{u'a', low}, 1},
        {std::u16string{u'a', u'b', high, u'c'}, 2},
        {std::u16string{low, high}, 0},
        {std::u16string{high, low, high}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.text));
        std::size_t position = 99;
        EXPECT_EQ(WideToUtf8(c.text, &position), std::nullopt);
        EXPECT_EQ(position, c.position);
        position = 99;
        EXPECT_EQ(WideToText(c.text, TextEncoding::Utf8, &position), std::nullopt);
        EXPECT_EQ(position, c.position);
        // The ANSI code page has no such rule: "?" as ever.
        EXPECT_TRUE(WideToText(c.text, TextEncoding::Ansi).has_value());
    }
    EXPECT_EQ(WideToUtf8(std::u16string{high, low}), "\xF0\x9F\x98\x80");
}

} // namespace
} // namespace qel::platform
