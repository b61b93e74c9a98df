// Several connections on one database file: writes wait for one another and
// none is lost; a lock held too long ends in -210, never in silent loss.
#include "EngineFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace dblib::test {
namespace {

int CountOf(Session& session, const std::string& sql) {
    std::int16_t number = Prepare(session, sql);
    BoundValues value(session, {{DBL_TYPE_INT, 4}});
    session.Api().dbpp_execute_into(session.Ca(), nullptr, "QEL", &number, nullptr, value.Get());
    EXPECT_EQ(session.Code(), 0) << session.Status();
    session.Api().dbpp_dropstmt(session.Ca(), nullptr, "QEL", &number);
    return value.Int(0, 0);
}

TEST_F(EngineTest, ConcurrentConnectionsLoseNoWrites) {
    session.Run("CREATE TABLE counter (n INTEGER)");
    session.Run("CREATE TABLE log (who INTEGER, step INTEGER)");
    session.Run("INSERT INTO counter VALUES (0)");
    session.Run("COMMIT");
    constexpr int kThreads = 4;
    constexpr int kSteps = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Session own;
            if (own.Connect(Cat("uid=dba;pwd=sql;dbf=", File())) != 0) {
                ++failures;
                return;
            }
            own.Run("SET TEMPORARY OPTION blocking_timeout = 20000");
            for (int step = 0; step < kSteps; ++step) {
                if (own.Execute("UPDATE counter SET n = n + 1") != 0 ||
                    own.Execute(Cat("INSERT INTO log VALUES (", std::to_string(t), ", ",
                                    std::to_string(step), ")")) != 0) {
                    ++failures;
                    own.Api().dbpp_rollback(own.Ca(), 0);
                    continue;
                }
                own.Api().dbpp_commit(own.Ca(), 0);
                if (own.Code() != 0) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(CountOf(session, "SELECT n FROM counter"), kThreads * kSteps);
    EXPECT_EQ(CountOf(session, "SELECT count(*) FROM log"), kThreads * kSteps);
}

TEST_F(EngineTest, ALockConflictWaitsABoundedTimeThenFails) {
    session.Run("CREATE TABLE t (x INTEGER)");
    session.Run("COMMIT");
    session.Run("INSERT INTO t VALUES (1)"); // holds the write lock until it commits
    Session other;
    other.ConnectFile(File());
    other.Run("SET TEMPORARY OPTION blocking_timeout = 300");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(other.Execute("INSERT INTO t VALUES (2)"), DBL_ERR_ROW_LOCKED);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_EQ(other.Message(),
              "The rows of 't' are locked by another connection (gave up after waiting 300 ms)");
    // Nothing was lost: both rows are there once the lock is released.
    session.Api().dbpp_commit(session.Ca(), 0);
    other.Run("INSERT INTO t VALUES (2)");
    other.Api().dbpp_commit(other.Ca(), 0);
    EXPECT_EQ(CountOf(session, "SELECT count(*) FROM t"), 2);
}

TEST_F(EngineTest, IsolationLevelDecidesWhetherReadsSeeLaterCommits) {
    session.Run("CREATE TABLE t (x INTEGER)");
    session.Run("COMMIT");
    Session writer;
    writer.ConnectFile(File());
    // Level 0: every statement reads what is committed when it runs.
    EXPECT_EQ(CountOf(session, "SELECT count(*) FROM t"), 0);
    writer.Run("INSERT INTO t VALUES (1)");
    writer.Api().dbpp_commit(writer.Ca(), 0);
    EXPECT_EQ(CountOf(session, "SELECT count(*) FROM t"), 1);
    // Level 3: the transaction reads one snapshot until it ends.
    session.Run("SET TEMPORARY OPTION isolation_level = 3");
    EXPECT_EQ(CountOf(session, "SELECT count(*) FROM t"), 1);
    writer.Run("INSERT INTO t VALUES (2)");
    writer.Api().dbpp_commit(writer.Ca(), 0);
    EXPECT_EQ(CountOf(session, "SELECT count(*) FROM t"), 1);
    session.Api().dbpp_commit(session.Ca(), 0);
    EXPECT_EQ(CountOf(session, "SELECT count(*) FROM t"), 2);
}

} // namespace
} // namespace dblib::test
