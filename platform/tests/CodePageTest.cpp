#include "platform/Platform.h"

#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace qel::platform {
namespace {

// Code page 437 from 0x80 on, as Unicode; below 0x80 it is ASCII, as is
// Windows-1252. The expectations rest on this and on AnsiToWide for Windows-1252.
// clang-format off
constexpr std::array<char16_t, 128> kCodePage437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

using Conversion = void (*)(const char*, char*, std::size_t);

std::string AllBytes() {
    std::string bytes(256, '\0');
    for (int i = 0; i < 256; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(i);
    }
    return bytes;
}

std::string Converted(Conversion convert, const std::string& text) {
    std::string result(text.size(), '\0');
    convert(text.data(), result.data(), text.size());
    return result;
}

int Byte(const std::string& text, int index) {
    return static_cast<unsigned char>(text[static_cast<std::size_t>(index)]);
}

std::optional<int> OemByteOf(char16_t character) {
    if (character < 0x80) {
        return character;
    }
    for (std::size_t i = 0; i < kCodePage437.size(); ++i) {
        if (kCodePage437[i] == character) {
            return static_cast<int>(0x80 + i);
        }
    }
    return std::nullopt;
}

TEST(CodePageTest, CharactersOfBothCodePagesMapExactlyBothWays) {
    const std::string all = AllBytes();
    const std::u16string ansiCharacters = AnsiToWide(all);
    ASSERT_EQ(ansiCharacters.size(), 256u);

    const std::string oem = Converted(AnsiToOemChars, all);
    const std::string backToAnsi = Converted(OemToAnsiChars, oem);
    for (int ansi = 0; ansi < 256; ++ansi) {
        if (const std::optional<int> expected = OemByteOf(ansiCharacters[ansi])) {
            EXPECT_EQ(Byte(oem, ansi), *expected) << "ANSI byte " << ansi;
            EXPECT_EQ(Byte(backToAnsi, ansi), ansi) << "ANSI byte " << ansi;
        }
    }

    const std::string ansi = Converted(OemToAnsiChars, all);
    for (int oemByte = 0x80; oemByte < 256; ++oemByte) {
        const std::size_t expected = ansiCharacters.find(kCodePage437[oemByte - 0x80]);
        if (expected != std::u16string::npos) {
            EXPECT_EQ(Byte(ansi, oemByte), static_cast<int>(expected)) << "OEM byte " << oemByte;
        }
    }
}

TEST(CodePageTest, KnownCharactersMapAsWindowsMapsThem) {
    struct Case {
        const char* what;
        Conversion convert;
        int from;
        int to;
    };
    const Case cases[] = {
        {"e acute, in both", AnsiToOemChars, 0xE9, 0x82},
        {"u diaeresis, in both", AnsiToOemChars, 0xFC, 0x81},
        {"sharp s, in both", AnsiToOemChars, 0xDF, 0xE1},
        {"euro sign", AnsiToOemChars, 0x80, '?'},
        {"undefined 0x81", AnsiToOemChars, 0x81, '?'},
        {"A grave", AnsiToOemChars, 0xC0, 'A'},
        {"S caron", AnsiToOemChars, 0x8A, 'S'},
        {"left double quotation mark", AnsiToOemChars, 0x93, '"'},
        {"box drawing double down and right", OemToAnsiChars, 0xC9, '+'},
        {"box drawing light horizontal", OemToAnsiChars, 0xC4, '-'},
        {"light shade", OemToAnsiChars, 0xB0, 0xA6},
        {"greek alpha", OemToAnsiChars, 0xE0, 'a'},
        {"peseta sign", OemToAnsiChars, 0x9E, 'P'},
    };
    for (const Case& c : cases) {
        const char from = static_cast<char>(c.from);
        char to = 0;
        c.convert(&from, &to, 1);
        EXPECT_EQ(static_cast<unsigned char>(to), c.to) << c.what;
    }
}

TEST(CodePageTest, ConvertsInPlaceAndNeverBeyondTheLength) {
    constexpr std::size_t kGuard = 16;
    const std::string all = AllBytes();
    for (const Conversion convert : {Conversion{AnsiToOemChars}, Conversion{OemToAnsiChars}}) {
        // Bytes past the length that would change if they were converted.
        const std::string source = all + std::string(kGuard, '\xE9');
        std::string separate(source.size(), '\x01');
        convert(source.data(), separate.data(), all.size());
        EXPECT_EQ(separate.substr(all.size()), std::string(kGuard, '\x01'));

        std::string inPlace = source;
        convert(inPlace.data(), inPlace.data(), all.size());
        EXPECT_EQ(inPlace.substr(0, all.size()), separate.substr(0, all.size()));
        EXPECT_EQ(inPlace.substr(all.size()), std::string(kGuard, '\xE9'));

        convert(inPlace.data(), inPlace.data(), 0);
        EXPECT_EQ(inPlace.substr(0, all.size()), separate.substr(0, all.size()));
    }
}

} // namespace
} // namespace qel::platform
