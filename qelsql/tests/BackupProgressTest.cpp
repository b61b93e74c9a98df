#include "qelsql/BackupProgress.h"

#include <gtest/gtest.h>
#include <sstream>

namespace qelsql {
namespace {

TEST(BackupProgressTest, WritesOneLinePerFileWithoutATerminal) {
    std::ostringstream out;
    BackupProgress progress(out, false);
    progress.Page("bak/a.db", 1, 2);
    progress.Page("bak/a.db", 2, 2);
    progress.Page("bak/a.log", 1, 1);
    progress.Finish();
    EXPECT_EQ(out.str(), "bak/a.db: 2 pages\nbak/a.log: 1 page\n");
    EXPECT_EQ(progress.FilesDone(), 2);
}

TEST(BackupProgressTest, RedrawsABarAndEndsItAlsoWhenTheFileStopsShort) {
    std::ostringstream out;
    BackupProgress progress(out, true);
    progress.Page("a.db", 1, 3);
    progress.Page("a.db", 3, 3);
    progress.Page("a.log", 1, 4);
    progress.Finish();
    const std::string bar = std::string(30, '#');
    EXPECT_EQ(out.str(), "\ra.db [" + std::string(10, '#') + std::string(20, '-') +
                             "] 33% 1/3 pages"
                             "\ra.db [" +
                             bar +
                             "] 100% 3/3 pages\n"
                             "\ra.log [" +
                             std::string(7, '#') + std::string(23, '-') + "] 25% 1/4 pages\n");
    EXPECT_EQ(progress.FilesDone(), 1);
}

} // namespace
} // namespace qelsql
