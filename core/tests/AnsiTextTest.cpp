#include "core/AnsiText.h"

#include <gtest/gtest.h>
#include <string>

namespace qel {
namespace {

TEST(AnsiTextTest, UpperCharFollowsTheCodePage) {
    const struct {
        unsigned char c;
        unsigned char upper;
    } cases[] = {
        {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'{', '{'},   {'`', '`'},   {'1', '1'},
        {0xE0, 0xC0}, {0xE9, 0xC9}, {0xFE, 0xDE}, {0xC9, 0xC9}, {0xF7, 0xF7}, {0xDF, 0xDF},
        {0xB5, 0xB5}, {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F}, {0x9D, 0x9D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.c));
        EXPECT_EQ(static_cast<unsigned char>(AnsiUpperChar(static_cast<char>(c.c))), c.upper);
    }
}

TEST(AnsiTextTest, SameTextIgnoresCaseOfLettersOnly) {
    const struct {
        std::string a;
        std::string b;
        bool same;
    } cases[] = {
        {"", "", true},
        {"select", "SELECT", true},
        {"CustName", "custname", true},
        {"\xE0\xE9\xFE", "\xC0\xC9\xDE", true},         // a grave, e acute, thorn
        {"\x9A\x9C\x9E\xFF", "\x8A\x8C\x8E\x9F", true}, // s/z caron, oe, y diaeresis
        {"abc", "abd", false},
        {"abc", "abcd", false},
        {"a", "", false},
        {"[", "{", false}, // 0x20 apart, but not letters
        {"@", "`", false},
        {"\xF7", "\xD7", false}, // division and multiplication signs
        {"\xDF", "\xFF", false}, // sharp s has no capital; y diaeresis is not it
        {"\xDF", "SS", false},
        {"\xB5", "\x9D", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(AnsiSameText(c.a, c.b), c.same);
        EXPECT_EQ(AnsiSameText(c.b, c.a), c.same);
        EXPECT_EQ(AnsiCompareText(c.a, c.b) == 0, c.same);
    }
}

TEST(AnsiTextTest, CompareTextOrdersWithoutRegardToCase) {
    const struct {
        std::string a;
        std::string b;
        int sign;
    } cases[] = {
        {"abc", "ABD", -1},
        {"b", "A", 1},
        {"ab", "ABC", -1},
        {"", "a", -1},
        {"Zeta", "alpha", 1},
        {"\xE9", "z", 1},
        {"\xE9t\xE9", "\xC9T\xC9", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        const int result = AnsiCompareText(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
        const int reverse = AnsiCompareText(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
    }
}

} // namespace
} // namespace qel
