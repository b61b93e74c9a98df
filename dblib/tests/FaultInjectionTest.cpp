// Failing disk writes and syncs at every point of a statement, a commit, a
// backup's snapshot and the renaming of the log by a backup: each attempt must
// end in the engine's I/O or disk-full error, leave the connection usable, and
// leave a database that reopens intact with everything committed before it
// and a transaction log that goes on.
#include "DblibClient.h"
#include "dblib/faults.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <iterator>

namespace dblib::test {
namespace {

// The engine's test build with the file-system shim.
Library& FaultLibrary() {
    static Library library(7, DBLIB_TEST_FAULT_LIBRARY);
    return library;
}

struct FaultHooks {
#define DBLIB_TEST_FIELD(name, result, parameters) name##_fn name = nullptr;
    DBLIB_FAULT_ENTRY_POINTS(DBLIB_TEST_FIELD)
#undef DBLIB_TEST_FIELD
};

FaultHooks BindHooks(const Library& library) {
    FaultHooks hooks;
#define DBLIB_TEST_BIND(name, result, parameters)                                                  \
    hooks.name = library.Bind<name##_fn>(#name);                                                   \
    EXPECT_NE(hooks.name, nullptr) << #name;
    DBLIB_FAULT_ENTRY_POINTS(DBLIB_TEST_BIND)
#undef DBLIB_TEST_BIND
    return hooks;
}

std::string QueryText(Session& session, const std::string& sql) {
    std::int16_t number = Prepare(session, sql);
    BoundValues value(session, {{DBL_TYPE_STRING, 200}});
    session.Api().dbpp_execute_into(session.Ca(), nullptr, "QEL", &number, nullptr, value.Get());
    EXPECT_EQ(session.Code(), 0) << sql << " -> " << session.Status();
    session.Api().dbpp_dropstmt(session.Ca(), nullptr, "QEL", &number);
    return value.IsNull(0, 0) ? "(null)" : value.Text(0, 0);
}

// Rows 1 to 10 committed before every attempt; the attempts add rows from 100.
constexpr const char* kCommittedRows =
    "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 10) "
    "INSERT INTO t SELECT x, randomblob(1500) FROM r";
constexpr const char* kNewRows =
    "WITH RECURSIVE r(x) AS (SELECT 100 UNION ALL SELECT x + 1 FROM r WHERE x < 139) "
    "INSERT INTO t SELECT x, randomblob(1500) FROM r";

struct Operation {
    const char* name;
    // Runs on the connection before arming (its work not committed).
    std::function<void(Session&)> prepare;
    // The operation the faults hit; the sqlcode it ends with.
    std::function<std::int32_t(Session&)> run;
    // Whether the rows from 100 may have reached the database.
    bool mayCommitNewRows;
    // What it does to the files: a statement writes (its spilled pages) but
    // syncs nothing before the commit.
    std::int32_t kinds = DBLIB_FAULT_WRITE | DBLIB_FAULT_SYNC;
    // Ends what the operation leaves open, once its outcome has been looked at.
    std::function<void(Session&)> finish = [](Session&) {};
};

// The log backup the rename operation goes on with, as its preparation left it.
struct LogBackup {
    std::uint16_t pageSize = 0;
    std::uint32_t pages = 0;
} logBackup;

std::int32_t Backup(Session& session, std::int32_t operation, std::int32_t file = 0,
                    std::uint32_t page = 0, dbl_sqlda* descriptor = nullptr) {
    session.Api().db_backup(session.Ca(), operation, file, page, descriptor);
    return session.Code();
}

const std::vector<Operation>& Operations() {
    static const std::vector<Operation> operations = {
        // A small page cache makes the statement spill its pages to the
        // write-ahead log while it runs.
        {"statement", [](Session& session) { session.Run("PRAGMA cache_size = 2"); },
         [](Session& session) { return session.Execute(kNewRows); }, false, DBLIB_FAULT_WRITE},
        {"commit", [](Session& session) { session.Run(kNewRows); },
         [](Session& session) { return session.Execute("COMMIT"); }, true},
        {"backup snapshot", [](Session&) {},
         [](Session& session) { return Backup(session, DBL_BACKUP_START); }, false,
         DBLIB_FAULT_WRITE | DBLIB_FAULT_SYNC,
         [](Session& session) { Backup(session, DBL_BACKUP_END); }},
        // Reading the log's last page renames it and starts a new one.
        {"backup log rename",
         [](Session& session) {
             ASSERT_EQ(Backup(session, DBL_BACKUP_START), 0) << session.Status();
             logBackup.pageSize = static_cast<std::uint16_t>(session.Ca()->sqlerrd[2]);
             ASSERT_EQ(Backup(session, DBL_BACKUP_OPEN_FILE, DBL_BACKUP_TRANSACTION_LOG), 0)
                 << session.Status();
             logBackup.pages = static_cast<std::uint32_t>(session.Ca()->sqlerrd[2]);
         },
         [](Session& session) {
             BoundValues page(
                 session, {{DBL_TYPE_BINARY, static_cast<std::uint16_t>(logBackup.pageSize + 2)}});
             return Backup(session, DBL_BACKUP_READ_RENAME_LOG, DBL_BACKUP_TRANSACTION_LOG,
                           logBackup.pages - 1, page.Get());
         },
         false, DBLIB_FAULT_WRITE,
         [](Session& session) { EXPECT_EQ(Backup(session, DBL_BACKUP_END), 0); }},
    };
    return operations;
}

struct Fault {
    const char* name;
    std::int32_t operations;
    std::int32_t error;
    bool persistent;
    std::int32_t sqlcode;
    const char* message;
};

const Fault kFaults[] = {
    {"one failed write", DBLIB_FAULT_WRITE, DBLIB_FAULT_IO_ERROR, false, DBL_ERR_IO,
     "I/O error on the database file"},
    {"one failed sync", DBLIB_FAULT_SYNC, DBLIB_FAULT_IO_ERROR, false, DBL_ERR_IO,
     "I/O error on the database file"},
    {"a disk that stays full", DBLIB_FAULT_WRITE | DBLIB_FAULT_SYNC, DBLIB_FAULT_DISK_FULL, true,
     DBL_ERR_DISK_FULL, "Disk full"},
};

class FaultInjectionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(hooks.dblib_fault_install(), 1); }
    void TearDown() override { hooks.dblib_fault_disarm(); }

    // A database with the committed rows, connected on the session, the
    // operation's preparation done.
    void Begin(Session& session, const std::string& file, const Operation& operation) {
        session.ConnectFile(file);
        session.Run("CREATE TABLE t (id INTEGER PRIMARY KEY, payload BLOB)");
        session.Run(kCommittedRows);
        session.Run("COMMIT");
        operation.prepare(session);
    }

    // What an operation does without faults: the number of the kinds' operations.
    std::uint32_t CountOperations(const Operation& operation, const Fault& fault,
                                  const std::string& file) {
        Session session(FaultLibrary());
        Begin(session, file, operation);
        hooks.dblib_fault_arm(fault.operations, 0, fault.error, 0);
        EXPECT_EQ(operation.run(session), 0) << session.Status();
        const std::uint32_t counted = hooks.dblib_fault_count();
        hooks.dblib_fault_disarm();
        operation.finish(session);
        return counted;
    }

    // Reopens the file: intact, the committed rows there, the new rows all or none.
    void ExpectIntact(const std::string& file, bool mayCommitNewRows) {
        Session reader(FaultLibrary());
        ASSERT_EQ(reader.Connect(Cat("dbf=", file)), 0) << reader.Status();
        EXPECT_EQ(
            QueryText(reader, "SELECT group_concat(integrity_check) FROM pragma_integrity_check"),
            "ok");
        EXPECT_EQ(QueryText(reader, "SELECT count(*) FROM t WHERE id <= 10 AND "
                                    "length(payload) = 1500"),
                  "10");
        const std::string added =
            QueryText(reader, "SELECT count(*) FROM t WHERE id BETWEEN 100 AND 999");
        if (mayCommitNewRows) {
            EXPECT_TRUE(added == "0" || added == "40") << added << " of the 40 new rows";
        } else {
            EXPECT_EQ(added, "0");
        }
        EXPECT_EQ(QueryText(reader, "SELECT count(*) FROM t WHERE id = 1000"), "1");
        // The log went on too: the commit after the fault is in it.
        std::filesystem::path log(file);
        log.replace_extension(".log");
        std::ifstream in(log, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        EXPECT_EQ(text.rfind("-- dblib transaction log", 0), 0u) << log;
        EXPECT_NE(text.find("after the fault"), std::string::npos) << log;
    }

    TemporaryDirectory directory;
    FaultHooks hooks = BindHooks(FaultLibrary());
};

TEST_F(FaultInjectionTest, EveryFailedWriteOrSyncEndsInAClearErrorAndLosesNothingCommitted) {
    int attempt = 0;
    const auto nextFile = [&] { return directory.File(Cat(std::to_string(++attempt), ".db")); };
    for (const Operation& operation : Operations()) {
        for (const Fault& fault : kFaults) {
            if ((fault.operations & operation.kinds) == 0) {
                continue;
            }
            SCOPED_TRACE(Cat(operation.name, ", ", fault.name));
            const std::uint32_t total = CountOperations(operation, fault, nextFile());
            ASSERT_GT(total, 0u);
            for (std::uint32_t nth = 1; nth <= total; ++nth) {
                SCOPED_TRACE(
                    Cat("failing operation ", std::to_string(nth), " of ", std::to_string(total)));
                const std::string file = nextFile();
                {
                    Session session(FaultLibrary());
                    Begin(session, file, operation);
                    hooks.dblib_fault_arm(fault.operations, nth, fault.error, fault.persistent);
                    const std::int32_t code = operation.run(session);
                    const std::uint32_t injected = hooks.dblib_fault_injected();
                    hooks.dblib_fault_disarm();
                    ASSERT_GE(injected, 1u);
                    EXPECT_EQ(code, fault.sqlcode) << session.Status();
                    EXPECT_THAT(session.Message(), ::testing::StartsWith(fault.message));
                    operation.finish(session);

                    // The connection goes on: it rolls back and writes again.
                    EXPECT_EQ(session.Execute("ROLLBACK"), 0) << session.Status();
                    EXPECT_EQ(session.Execute("INSERT INTO t VALUES (1000, 'after the fault')"), 0)
                        << session.Status();
                    EXPECT_EQ(session.Execute("COMMIT"), 0) << session.Status();
                    EXPECT_EQ(Backup(session, DBL_BACKUP_START), 0) << session.Status();
                    EXPECT_EQ(Backup(session, DBL_BACKUP_END), 0) << session.Status();
                    session.Disconnect();
                }
                ExpectIntact(file, operation.mayCommitNewRows);
            }
        }
    }
}

TEST_F(FaultInjectionTest, ADisarmedShimChangesNothing) {
    Session session(FaultLibrary());
    Begin(session, directory.File("plain.db"), Operations()[1]);
    hooks.dblib_fault_arm(DBLIB_FAULT_WRITE | DBLIB_FAULT_SYNC, 1, DBLIB_FAULT_IO_ERROR, 1);
    hooks.dblib_fault_disarm();
    EXPECT_EQ(session.Execute("COMMIT"), 0) << session.Status();
    EXPECT_EQ(hooks.dblib_fault_count(), 0u);
    EXPECT_EQ(hooks.dblib_fault_injected(), 0u);
    EXPECT_EQ(QueryText(session, "SELECT count(*) FROM t"), "50");
}

} // namespace
} // namespace dblib::test
