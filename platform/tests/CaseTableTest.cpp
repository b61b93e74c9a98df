// The case tables of code pages 1252, 1251 and 1250, byte by byte: under
// Wine as the system's conversions make them, natively as the platform holds
// them, against the same expectations.
#include "platform/Platform.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace qel::platform {
namespace {

using Pairs = std::vector<std::pair<int, int>>; // capital, small letter

// The capitals first to last and the small letters 0x20 above them, but skip.
Pairs Run(int first, int last, int skip = -1) {
    Pairs pairs;
    for (int capital = first; capital <= last; ++capital) {
        if (capital != skip) {
            pairs.emplace_back(capital, capital + 0x20);
        }
    }
    return pairs;
}

Pairs operator+(Pairs a, const Pairs& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct CodePage {
    std::uint32_t number;
    // The letters beyond ASCII that have their partner in the code page.
    Pairs letters;
};

const CodePage kCodePages[] = {
    // Latin-1 letters without the multiplication and division signs; S, OE and
    // Z with caron; Y with diaeresis, whose capital sits in the 0x80 block.
    {1252, Run(0xC0, 0xDE, 0xD7) + Pairs{{0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E}, {0x9F, 0xFF}}},
    // Cyrillic: A to YA, then DJE, GJE, LJE, NJE, KJE, TSHE, DZHE, short U,
    // JE, GHE with upturn, IO, Ukrainian IE, YI, Byelorussian-Ukrainian I, DZE.
    {1251, Run(0xC0, 0xDF) + Pairs{{0x80, 0x90},
                                   {0x81, 0x83},
                                   {0x8A, 0x9A},
                                   {0x8C, 0x9C},
                                   {0x8D, 0x9D},
                                   {0x8E, 0x9E},
                                   {0x8F, 0x9F},
                                   {0xA1, 0xA2},
                                   {0xA3, 0xBC},
                                   {0xA5, 0xB4},
                                   {0xA8, 0xB8},
                                   {0xAA, 0xBA},
                                   {0xAF, 0xBF},
                                   {0xB2, 0xB3},
                                   {0xBD, 0xBE}}},
    // Central European: R acute to T cedilla without the signs; S caron, S
    // acute, T caron, Z caron, Z acute, L stroke, A ogonek, S cedilla, Z dot,
    // L caron.
    {1250, Run(0xC0, 0xDE, 0xD7) + Pairs{{0x8A, 0x9A},
                                         {0x8C, 0x9C},
                                         {0x8D, 0x9D},
                                         {0x8E, 0x9E},
                                         {0x8F, 0x9F},
                                         {0xA3, 0xB3},
                                         {0xA5, 0xB9},
                                         {0xAA, 0xBA},
                                         {0xAF, 0xBF},
                                         {0xBC, 0xBE}}},
};

TEST(CaseTableTest, EveryLetterHasItsCapitalAndNoOtherByteChanges) {
    for (const CodePage& codePage : kCodePages) {
        SCOPED_TRACE(codePage.number);
        const std::optional<CaseTable> table = MakeCaseTable(codePage.number);
        ASSERT_TRUE(table.has_value());
        EXPECT_FALSE(table->doubleByte);
        std::array<int, 256> expected{};
        for (int byte = 0; byte < 256; ++byte) {
            expected[static_cast<std::size_t>(byte)] =
                byte >= 'a' && byte <= 'z' ? byte - 0x20 : byte;
        }
        for (const auto& [capital, small] : codePage.letters) {
            expected[static_cast<std::size_t>(small)] = capital;
        }
        for (int byte = 0; byte < 256; ++byte) {
            EXPECT_EQ(table->upper[static_cast<std::size_t>(byte)],
                      expected[static_cast<std::size_t>(byte)])
                << "byte 0x" << std::hex << byte;
        }
    }
}

TEST(CaseTableTest, NamesCompareByTheirCodePage) {
    const struct {
        std::uint32_t codePage;
        std::string a;
        std::string b;
        int sign;
    } cases[] = {
        // CHISLO and chislo in Cyrillic letters.
        {1251, "\xD7\xC8\xD1\xCB\xCE", "\xF7\xE8\xF1\xEB\xEE", 0},
        {1252, "\xD7\xC8\xD1\xCB\xCE", "\xF7\xE8\xF1\xEB\xEE", -1}, // multiplication, E grave ...
        {1250, "\xD7\xC8\xD1\xCB\xCE", "\xF7\xE8\xF1\xEB\xEE", -1},
        // Y diaeresis and its capital in 1252; ya and dzhe, dot above and z acute elsewhere.
        {1252, "\xFF", "\x9F", 0},
        {1251, "\xFF", "\x9F", 1},
        {1250, "\xFF", "\x9F", 1},
        // L stroke in 1250; je and i in 1251.
        {1250, "\xA3\xF3\x64\xBA", "\xB3\xD3\x44\xAA", 0}, // with d and D
        {1251, "\xA3", "\xB3", -1},
        {1252, "\xDF", "SS", 1}, // sharp s is no SS
        {1252, "Caf\xE9", "CAF\xC9", 0},
        {1252, "caf", "CAF\xC9", -1}, // a shorter prefix first
        {1251, "Order", "ORDER", 0},
        {1250, "abc", "ABD", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + ": " + c.a + " / " + c.b);
        const CaseTable table = *MakeCaseTable(c.codePage);
        const int result = CompareIgnoringCase(c.a, c.b, table);
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
        const int reverse = CompareIgnoringCase(c.b, c.a, table);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
    }
}

TEST(CaseTableTest, TheAnsiTableIsTheSystemCodePages) {
    // The test machines' ANSI code page is 1252, under Wine as natively.
    EXPECT_EQ(AnsiCaseTable().upper, MakeCaseTable(1252)->upper);
    EXPECT_FALSE(MakeCaseTable(12345).has_value());
}

TEST(CaseTableTest, ACharacterOfTwoBytesComparesByItsBytes) {
    // 0x89 with the trail byte 'A' and with 'a': two different characters of
    // Shift-JIS, which folding the trail byte would make one.
    const std::string upperTrail{'\x89', 'A'};
    const std::string lowerTrail{'\x89', 'a'};
#ifdef _WIN32
    const std::optional<CaseTable> shiftJis = MakeCaseTable(932);
    ASSERT_TRUE(shiftJis.has_value());
    EXPECT_TRUE(shiftJis->doubleByte);
    EXPECT_TRUE(shiftJis->leadByte[0x89]);
    EXPECT_FALSE(shiftJis->leadByte['a']);
    EXPECT_LT(CompareIgnoringCase(upperTrail, lowerTrail, *shiftJis), 0);
    EXPECT_EQ(CompareIgnoringCase("x" + upperTrail, "X" + upperTrail, *shiftJis), 0);
#else
    // Only the code pages above are known here.
    EXPECT_FALSE(MakeCaseTable(932).has_value());
#endif
    // Any table that has lead bytes compares them so.
    CaseTable table = *MakeCaseTable(1252);
    table.doubleByte = true;
    table.leadByte[0x89] = true;
    EXPECT_NE(CompareIgnoringCase(upperTrail, lowerTrail, table), 0);
    EXPECT_EQ(CompareIgnoringCase("a" + lowerTrail, "A" + lowerTrail, table), 0);
    EXPECT_EQ(CompareIgnoringCase(std::string(1, '\x89'), std::string(1, '\x89'), table), 0);
}

} // namespace
} // namespace qel::platform
