#include "platform/Platform.h"

#include <gtest/gtest.h>
#include <string>

namespace qel::platform {
namespace {

TEST(AnsiTextTest, EveryByteRoundTripsThroughUtf16) {
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i) {
        all[static_cast<std::size_t>(i)] = static_cast<char>(i);
    }
    const std::u16string wide = AnsiToWide(all);
    ASSERT_EQ(wide.size(), all.size());
    EXPECT_EQ(WideToAnsi(wide), all);

    struct Case {
        int byte;
        char16_t character;
    };
    const Case cases[] = {
        {0x00, 0x0000}, {0x41, 0x0041}, {0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D},
        {0x8F, 0x008F}, {0x90, 0x0090}, {0x92, 0x2019}, {0x9D, 0x009D}, {0x9F, 0x0178},
        {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(wide[static_cast<std::size_t>(c.byte)]), c.character)
            << "byte " << c.byte;
    }
}

TEST(AnsiTextTest, CharactersBeyondTheCodePageBecomeQuestionMarks) {
#ifdef _WIN32
    // The system's conversion (as Wine 8 does it) marks each half of the pair.
    const std::string pairText = "x??y";
#else
    // One character, one mark.
    const std::string pairText = "x?y";
#endif
    struct Case {
        std::u16string text;
        std::string expected;
    };
    const Case cases[] = {
        {u"a\u4E00b", "a?b"},
        {u"\u0416", "?"},
        {u"x\U0001F600y", pairText},
        {std::u16string(1, char16_t{0xD800}) + u"z", "?z"},
        {std::u16string(1, char16_t{0xDC00}), "?"},
        {u"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WideToAnsi(c.text), c.expected) << "expected " << c.expected;
    }
}

} // namespace
} // namespace qel::platform
