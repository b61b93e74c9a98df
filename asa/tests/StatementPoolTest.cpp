#include "asa/tests/DriverTestSupport.h"

namespace qel::test {
namespace {

std::vector<std::int32_t> Numbers(const TAsaStatementPool& pool) {
    std::vector<std::int32_t> numbers;
    for (std::size_t i = 0; i < pool.Count(); ++i) {
        numbers.push_back(pool.Statements(i).Number);
    }
    return numbers;
}

TEST(StatementPoolTest, RecordsHeldNumbersAndHandsOutTheFirstFreeOne) {
    auto session = NewSession(7);
    session->NeedLibrary();
    TAsaStatementPool& pool = session->StatementPool();

    pool.HoldStatement(5);
    pool.HoldStatement(3);
    pool.HoldStatement(9);
    pool.HoldStatement(3); // already recorded: marked in use, not added
    EXPECT_EQ(Numbers(pool), (std::vector<std::int32_t>{5, 3, 9}));
    EXPECT_EQ(pool.GetFreeStatement(), 0);

    pool.ReleaseStatement(9);
    pool.ReleaseStatement(3);
    pool.ReleaseStatement(42); // unknown: nothing changes
    EXPECT_EQ(pool.GetFreeStatement(), 3) << "the free one recorded first";
    ASSERT_NE(pool.FindStatement(9), nullptr);
    EXPECT_FALSE(pool.FindStatement(9)->InUse);
    EXPECT_EQ(pool.FindStatement(42), nullptr);

    pool.HoldStatement(3);
    EXPECT_EQ(pool.GetFreeStatement(), 9);

    pool.ClearStatements();
    EXPECT_EQ(pool.Count(), 0u);
    pool.ReleaseStatement(5);
    EXPECT_EQ(pool.Count(), 0u);
    pool.HoldStatement(5);
    EXPECT_EQ(Numbers(pool), (std::vector<std::int32_t>{5}));
}

TEST(StatementPoolTest, RecordsNothingWithALibraryBelowVersion6) {
    for (const int version : {5, 4}) {
        auto session = NewSession(version);
        session->NeedLibrary();
        TAsaStatementPool& pool = session->StatementPool();
        pool.HoldStatement(1);
        pool.ReleaseStatement(1);
        EXPECT_EQ(pool.Count(), 0u) << "version " << version;
        EXPECT_EQ(pool.GetFreeStatement(), 0);
    }
}

TEST(StatementPoolTest, IsEmptiedByTheDisconnect) {
    ScratchDirectory directory;
    auto session = NewSession(7);
    LoginToFile(*session, directory.NewDatabase("pool.db"));
    session->Open();
    session->StatementPool().HoldStatement(1);
    session->Close();
    EXPECT_EQ(session->StatementPool().Count(), 0u);
}

} // namespace
} // namespace qel::test
