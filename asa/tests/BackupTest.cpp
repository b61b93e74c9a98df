#include "asa/tests/DriverTestSupport.h"

namespace qel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

TEST(BackupTest, ABackupTheLibraryWillNotStartEndsThereWithFalse) {
    ScratchDirectory target;
    auto session = NewSession(7); // not connected: nothing to back up
    CallTrace trace(*session);
    EXPECT_FALSE(session->Backup(target.Path().string(), btFull));
    EXPECT_LT(session->LastErrorCode(), 0);
    // No file was opened and no end follows a start that failed.
    EXPECT_THAT(trace.Calls({"db_backup"}),
                ElementsAre(StartsWith("db_backup(ca1, 1, 0, 0, nil)")));
    EXPECT_TRUE(std::filesystem::is_empty(target.Path()));

    session->SetWantExceptions(true);
    EXPECT_THROW(session->Backup(target.Path().string(), btFull), EAsaException);
}

TEST(BackupTest, RefusesATypeThatIsNoBackupType) {
    auto session = NewSession(7);
    CallTrace trace(*session);
    EXPECT_THROW(session->Backup("", 7), EAsaException);
    EXPECT_EQ(session->LastError(), "Backup type 7 is not one of the backup types 0 to 6");
    EXPECT_TRUE(trace.Lines().empty());
}

} // namespace
} // namespace qel::test
