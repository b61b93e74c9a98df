// Names found without regard to case by the rules of the system's ANSI code
// page. The Windows builds run this under Wine three times: as configured
// (1252), and with the locales whose ANSI code pages are 1251 and 1250.
#include "core/AnsiText.h"
#include "core/QelBase.h"
#include "core/tests/FakeDriver.h"
#include "platform/Platform.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace qel::test {
namespace {

const char* const kQuery = "select * from names";

// The ANSI code page as the system's conversion shows it.
int SystemCodePage() {
    switch (platform::AnsiToWide("\xC0").at(0)) {
    case u'\u00C0': // A grave
        return 1252;
    case u'\u0410': // Cyrillic A
        return 1251;
    case u'\u0154': // R acute
        return 1250;
    default:
        return 0;
    }
}

TEST(CodePageNamesTest, FieldAndStreamNamesFollowTheSystemCodePage) {
    const struct {
        int codePage;
        bool cyrillic; // CHISLO finds chislo
        bool yDiaeresis;
        bool lStroke;
    } expectations[] = {
        {1252, false, true, false}, {1251, true, false, false}, {1250, false, false, true}};
    const int codePage = SystemCodePage();
    const auto expected = std::find_if(std::begin(expectations), std::end(expectations),
                                       [&](const auto& e) { return e.codePage == codePage; });
    ASSERT_NE(expected, std::end(expectations)) << "an ANSI code page this test does not know";
    SCOPED_TRACE(codePage);

    FakeSession session;
    session.queries[kQuery] = {{{"\xD7\xC8\xD1\xCB\xCE", ntInteger, 4},
                                {"\x9FNOTE", ntMemo, 0},
                                {"\xA3ODZ", ntInteger, 4}},
                               {}};
    FakeSQL sql(&session);
    session.Open();
    ASSERT_TRUE(sql.PrepareOpen(kQuery));
    EXPECT_EQ(sql.FindField("\xF7\xE8\xF1\xEB\xEE"), expected->cyrillic);
    EXPECT_EQ(sql.FindField("\xFFnote"), expected->yDiaeresis);
    EXPECT_EQ(sql.FindField("\xB3odz"), expected->lStroke);
    if (expected->yDiaeresis) {
        EXPECT_EQ(sql.BlobManager().StreamByName("\xFFnote").FieldName(), "\x9FNOTE");
    } else {
        EXPECT_THROW(sql.BlobManager().StreamByName("\xFFnote"), EVarnelException);
    }
    // ASCII keeps its own letters in every code page.
    EXPECT_TRUE(sql.FindField("\xA3odz"));
    EXPECT_TRUE(AnsiSameText("distinct", "DISTINCT"));
    EXPECT_TRUE(AnsiSameText("Item", "ITEM"));
}

} // namespace
} // namespace qel::test
