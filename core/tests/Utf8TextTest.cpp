#include "core/Utf8Text.h"

#include <gtest/gtest.h>
#include <string>

namespace qel {
namespace {

TEST(Utf8TextTest, NamesCompareWithoutCaseLetterForLetter) {
    struct Case {
        const char* what;
        std::string a;
        std::string b;
        bool same;
    };
    const Case cases[] = {
        {"ASCII", "Qty", "QTY", true},
        {"ASCII differs", "qty", "qtx", false},
        {"lengths differ", "id", "id_1", false},
        {"E acute", "Pr\xC3\xA9nom", "PR\xC3\x89NOM", true},
        {"y diaeresis and its capital far away", "\xC3\xBF", "\xC5\xB8", true},
        {"A ogonek", "\xC4\x84", "\xC4\x85", true},
        {"L acute pairs the other way round", "\xC4\xB9", "\xC4\xBA", true},
        {"Z caron", "\xC5\xBD", "\xC5\xBE", true},
        {"C dot and E caron stay apart", "\xC4\x8A", "\xC4\x9A", false},
        {"dotted capital I has no partner", "\xC4\xB0", "i", false},
        {"dotless small i has no partner", "\xC4\xB1", "I", false},
        {"sharp s is not SS",
         "Gr\xC3\x9F"
         "e",
         "GRSSE", false},
        {"Greek omega", "\xCE\xA9", "\xCF\x89", true},
        {"Greek alpha with tonos", "\xCE\x86", "\xCE\xAC", true},
        {"final sigma is sigma", "\xCF\x82", "\xCE\xA3", true},
        {"Cyrillic zhe", "\xD0\x96", "\xD0\xB6", true},
        {"Cyrillic io", "\xD0\x81", "\xD1\x91", true},
        {"Cyrillic ghe with upturn", "\xD2\x90", "\xD2\x91", true},
        {"Chinese matches itself", "\xE6\x95\xB0\xE9\x87\x8F", "\xE6\x95\xB0\xE9\x87\x8F", true},
        {"Chinese differs", "\xE6\x95\xB0", "\xE9\x87\x8F", false},
        {"beyond the BMP", "x\xF0\x9F\x98\x80", "X\xF0\x9F\x98\x80", true},
        {"a stray byte matches only itself", "a\x80", "A\x80", true},
        {"stray bytes differ", "a\x80", "a\xFF", false},
        {"an overlong form is no letter", "\xC1\x81", "A", false},
        {"a stray byte is no character", "\xC3", "\xC3\xA9", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8SameText(c.a, c.b), c.same) << c.what;
        EXPECT_EQ(Utf8SameText(c.b, c.a), c.same) << c.what << ", reversed";
    }
}

TEST(Utf8TextTest, CutsFallBetweenCharacters) {
    // A, e acute (2 bytes), the sun (3), a face beyond the BMP (4), Z.
    const std::string text = "A\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80Z";
    const std::size_t expected[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 11, 11};
    for (std::size_t limit = 0; limit < std::size(expected); ++limit) {
        EXPECT_EQ(Utf8CutLength(text, limit), expected[limit]) << "limit " << limit;
    }
    // Where the bytes are no characters, any place is a boundary.
    EXPECT_EQ(Utf8CutLength("a\x80\x80\x80\x80", 3), 3u);
    EXPECT_EQ(Utf8CutLength("\xE6\x97z", 1), 1u);
}

TEST(Utf8TextTest, ACharacterThatTheTextOnlyBeginsIsLeftOut) {
    struct Case {
        std::string text;
        std::size_t complete;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\xC3\xA9", 3},
        {"a\xC3", 1},
        {"a\xE6\x97", 1},
        {"a\xE6\x97\xA5", 4},
        {"\xF0\x9F\x98", 0},
        {"\xF0\x9F\x98\x80", 4},
        {"a\x80", 2}, // a stray byte is kept
        {"\xC3\xA9\x80\x80", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8CompleteLength(c.text), c.complete) << c.text.size() << " bytes";
    }
}

} // namespace
} // namespace qel
