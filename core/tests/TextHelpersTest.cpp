#include "core/QelUtil.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace qel {
namespace {

int FoundEntryPoint() {
    return 1;
}
int FallbackEntryPoint() {
    return 2;
}

TEST(ChooseEntryPointTest, FallsBackOnlyForNull) {
    using EntryPoint = int (*)();
    EXPECT_EQ(ChooseEntryPoint<EntryPoint>(&FoundEntryPoint, &FallbackEntryPoint),
              &FoundEntryPoint);
    EXPECT_EQ(ChooseEntryPoint<EntryPoint>(nullptr, &FallbackEntryPoint), &FallbackEntryPoint);
}

TEST(AppendWithSeparatorTest, SeparatesOnlyTwoNonEmptyTexts) {
    const struct {
        std::string s;
        std::string value;
        std::string expected;
    } cases[] = {
        {"", "eng=demo", "eng=demo"},
        {"eng=demo", "dbn=demo", "eng=demo;dbn=demo"},
        {"eng=demo", "", "eng=demo"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s + " + " + c.value);
        std::string s = c.s;
        AppendWithSeparator(s, ";", c.value);
        EXPECT_EQ(s, c.expected);
    }
}

TEST(ExtractPartTest, ReturnsTheNthPartOrEmpty) {
    const struct {
        std::string s;
        int n;
        std::string expected;
    } cases[] = {
        {"10.0.1", 1, "10"}, {"10.0.1", 2, "0"}, {"10.0.1", 3, "1"}, {"10.0.1", 4, ""},
        {"10.0.1", 0, ""},   {"10.0.1", -1, ""}, {"7", 1, "7"},      {"7", 2, ""},
        {"", 1, ""},         {"a..b", 2, ""},    {"a..b", 3, "b"},   {".x", 1, ""},
        {"x.", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s + " #" + std::to_string(c.n));
        EXPECT_EQ(ExtractPart(c.s, ".", c.n), c.expected);
    }
}

TEST(ExtractPartTest, RejectsADelimiterThatIsNotOneCharacter) {
    EXPECT_THROW(ExtractPart("10.0.1", "", 1), std::invalid_argument);
    try {
        ExtractPart("10..0", "..", 1);
        FAIL() << "a two-character delimiter was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("\"..\""), std::string::npos) << e.what();
    }
}

TEST(IsPathPrefixedTest, RecognisesRootedAndRelativePrefixes) {
    const struct {
        std::string s;
        bool expected;
    } cases[] = {
        {"/x", true},    {"\\x", true},     {"./x", true},    {".\\x", true}, {"../x", true},
        {"..\\x", true}, {".", false},      {"..", false},    {"", false},    {"x\\y", false},
        {".x", false},   {"...\\x", false}, {"C:\\x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(IsPathPrefixed(c.s), c.expected);
    }
}

TEST(DatabaseNameOfTest, StripsDirectoryAndExtension) {
    const struct {
        std::string fileName;
        std::string expected;
    } cases[] = {
        {"C:\\data\\demo.db", "demo"},
        {"c:demo.db", "demo"},
        {"demo.db", "demo"},
        {"demo", "demo"},
        {"demo.backup.db", "demo.backup"},
        // Neither a drive nor a prefix: the directory stays.
        {"sub\\demo.db", "sub\\demo"},
        {"sub.v2\\demo", "sub.v2\\demo"},
        {"..\\demo.db", "demo"},
        {".\\sub\\demo.db", "demo"},
        {"\\\\server\\share\\dbs\\demo.db", "demo"},
        {"C:\\data\\demo", "demo"},
        {"C:\\data.v2\\demo", "demo"},
        // "/" does not separate directories here.
        {"./demo.db", "./demo"},
        {"/data/demo.db", "/data/demo"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(DatabaseNameOf(c.fileName), c.expected);
    }
}

TEST(ReplaceCharsTest, ReplacesEveryCharacterOfTheSet) {
    const struct {
        std::string chars;
        std::string newText;
        std::string s;
        std::string expected;
    } cases[] = {
        {"/", "\\", "C:/backup/daily/", "C:\\backup\\daily\\"},
        {"/\\", "--", "a/b\\c", "a--b--c"},
        {"a", "xyz", "aa", "xyzxyz"},
        {"b", "", "abba", "aa"},
        {"", "x", "abc", "abc"},
        {"/", "\\", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(ReplaceChars(c.chars, c.newText, c.s), c.expected);
    }
}

TEST(TrimTrailingTest, CutsBlanksAndControlCharactersOnly) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"   ", ""},
        {"", ""},
        {"abc  ", "abc"},
        {"abc\t\r\n", "abc"},
        {"abc\x01\x1f ", "abc"},
        {"  a b", "  a b"},
        {"caf\xE9", "caf\xE9"},
        {"x\xA0", "x\xA0"},
        {"x\xFF  ", "x\xFF"},
        {"x\x80\x7f", "x\x80\x7f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A guard byte after the terminator shows nothing past it is touched.
        std::string buffer = c.text + '\0' + 'G';
        TrimTrailing(buffer.data());
        EXPECT_EQ(std::string(buffer.c_str()), c.expected);
        EXPECT_EQ(buffer.back(), 'G');
    }
    TrimTrailing(nullptr);
}

} // namespace
} // namespace qel
