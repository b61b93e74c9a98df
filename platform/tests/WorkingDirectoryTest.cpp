#include "platform/Platform.h"
#include "platform/tests/PlatformTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace qel::platform {
namespace {

TEST(WorkingDirectoryTest, ChangedAndRestored) {
    const test::TemporaryDirectory temporary;
    const std::filesystem::path target = temporary.Path() / "with blank";
    std::filesystem::create_directory(target);

    const std::string previous = WorkingDirectory();
    ASSERT_FALSE(previous.empty()) << LastErrorText();
    ASSERT_TRUE(ChangeWorkingDirectory(test::BackslashPath(target))) << LastErrorText();
    const std::string changed = WorkingDirectory();
    ASSERT_TRUE(ChangeWorkingDirectory(previous)) << LastErrorText();

    EXPECT_TRUE(std::filesystem::equivalent(changed, target)) << changed;
    EXPECT_EQ(WorkingDirectory(), previous);
}

TEST(WorkingDirectoryTest, FailedChangeReportsTheSystemText) {
    const test::TemporaryDirectory temporary;
    const std::string previous = WorkingDirectory();

    EXPECT_FALSE(ChangeWorkingDirectory(test::BackslashPath(temporary.Path() / "missing")));
    const std::uint32_t code = LastErrorCode();
    const std::string text = LastErrorText();
    EXPECT_NE(code, 0u);
    EXPECT_TRUE(test::IsTrimmedSystemText(text));
    EXPECT_EQ(text, ErrorText(code));
    EXPECT_EQ(WorkingDirectory(), previous);
}

} // namespace
} // namespace qel::platform
