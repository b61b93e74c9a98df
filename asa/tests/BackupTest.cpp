// Backups of a connected database into a local directory, against the engine:
// the files each backup type writes, what happens to the transaction log on
// the server, the progress events, aborting, and the retry of a log page the
// server cannot give yet.
#include "asa/tests/DriverTestSupport.h"
#include "core/Messages.h"

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The names of the files in a directory, in order.
std::vector<std::string> FilesIn(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The logs a backup renamed on the server (YYMMDDxx.log).
std::vector<std::string> RenamedLogsIn(const std::filesystem::path& directory) {
    static const std::regex renamed("[0-9]{6}[A-Z]{2}\\.log");
    std::vector<std::string> names;
    for (const std::string& name : FilesIn(directory)) {
        if (std::regex_match(name, renamed)) {
            names.push_back(name);
        }
    }
    return names;
}

// The backup calls of a trace, without their descriptors: "operation file page = status".
std::vector<std::string> BackupCalls(const CallTrace& trace) {
    static const std::regex call(R"(db_backup\(ca1, (-?\d+), (-?\d+), (\d+), .*\) = (-?\d+))");
    std::vector<std::string> calls;
    for (const std::string& line : trace.Calls({"db_backup"})) {
        std::smatch parts;
        if (std::regex_match(line, parts, call)) {
            calls.push_back(parts[1].str() + " " + parts[2].str() + " " + parts[3].str() + " = " +
                            parts[4].str());
        } else {
            calls.push_back(line);
        }
    }
    return calls;
}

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

class DatabaseBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoginToFile(*session, file);
        session->Open();
        Run("CREATE TABLE t (id INTEGER PRIMARY KEY, payload VARCHAR(300))");
        Run("WITH RECURSIVE s(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM s WHERE v < 200) "
            "INSERT INTO t SELECT v, printf('%0300d', v) FROM s");
        Run("COMMIT");
        session->OnBackup = [this](TComponent* sender, const std::string& backupFile,
                                   std::int32_t currPage, std::int32_t numOfPages, bool& abort) {
            EXPECT_EQ(sender, session.get());
            progress.push_back({backupFile, currPage, numOfPages});
            if (onPage) {
                onPage(abort);
            }
        };
    }

    void Run(const std::string& sql) {
        ASSERT_EQ(ExecuteBehindSession(*session, sql), 0) << sql << ": " << session->LastError();
    }

    // The backup directory as users spell it: backslashes, no final separator.
    std::string TargetPath() const {
        std::string path = target.File("x");
        path.resize(path.size() - 2);
        return path;
    }
    // Where the driver puts a file of the backup.
    std::string LocalName(const std::string& name) const {
        return ReplaceChars("\\", "/", TargetPath()) + "/" + name;
    }

    // The files the progress events reported, in order; each file's pages are
    // reported from 1 to its page count.
    std::vector<std::string> ReportedFiles() const {
        std::vector<std::string> files;
        std::size_t i = 0;
        while (i < progress.size()) {
            const Progress first = progress[i];
            files.push_back(first.file);
            EXPECT_GT(first.pages, 0) << first.file;
            for (std::int32_t page = 1; page <= first.pages; ++page, ++i) {
                if (i == progress.size()) {
                    ADD_FAILURE() << first.file << " reported up to page " << page - 1;
                    return files;
                }
                EXPECT_EQ(progress[i].file, first.file);
                EXPECT_EQ(progress[i].page, page);
                EXPECT_EQ(progress[i].pages, first.pages);
            }
        }
        return files;
    }

    // A copy of the database connects and holds the table's rows.
    void ExpectWorkingCopy(const std::filesystem::path& copy) {
        ScratchDirectory restore;
        std::filesystem::copy_file(copy, restore.Path() / "restored.db");
        auto restored = NewSession(7);
        LoginToFile(*restored, restore.File("restored.db"));
        restored->Open();
        ASSERT_EQ(
            ExecuteBehindSession(*restored, "DELETE FROM t WHERE payload = printf('%0300d', id)"),
            0)
            << restored->LastError();
        EXPECT_EQ(restored->CurrentSQLCA()->sqlerrd[2], 200);
    }

    struct Progress {
        std::string file;
        std::int32_t page;
        std::int32_t pages;
    };

    ScratchDirectory database;
    std::string file = database.NewDatabase("test.db");
    ScratchDirectory target;
    std::unique_ptr<TAsaSession> session = NewSession(7);
    std::vector<Progress> progress;
    std::function<void(bool& abort)> onPage;
};

struct BackupTypeCase {
    const char* name;
    std::uint8_t type;
    bool copiesDatabase;
    // The local files, "renamed" standing for the name of the renamed log.
    std::vector<std::string> localFiles;
    bool renamedLogKept; // on the server
    bool renamedLogDeleted;
};

void PrintTo(const BackupTypeCase& typeCase, std::ostream* out) {
    *out << typeCase.name;
}

class BackupTypeTest : public DatabaseBackupTest,
                       public ::testing::WithParamInterface<BackupTypeCase> {};

TEST_P(BackupTypeTest, WritesItsFilesAndTreatsTheLogOnTheServerAsItsTypeSays) {
    const BackupTypeCase& c = GetParam();
    const std::string serverLogBefore = ReadWholeFile(database.Path() / "test.log");
    CallTrace trace(*session);
    EXPECT_TRUE(session->Backup(TargetPath(), c.type)) << session->LastError();
    EXPECT_TRUE(session->LastError().empty()) << session->LastError();

    const std::vector<std::string> renamed = RenamedLogsIn(database.Path());
    ASSERT_EQ(renamed.size(), c.renamedLogKept ? 1u : 0u) << ::testing::PrintToString(renamed);
    std::vector<std::string> expectedLocal;
    std::string localLog;
    for (const std::string& name : c.localFiles) {
        const bool isLog = name != "test.db";
        expectedLocal.push_back(name == "renamed" ? renamed.at(0) : name);
        if (isLog) {
            localLog = expectedLocal.back();
        }
    }
    std::sort(expectedLocal.begin(), expectedLocal.end());
    EXPECT_EQ(FilesIn(target.Path()), expectedLocal);

    // Progress for every page read, under the log's own name also where the
    // copy is not written or is renamed afterwards.
    std::vector<std::string> reported;
    if (c.copiesDatabase) {
        reported.push_back(LocalName("test.db"));
    }
    reported.push_back(LocalName("test.log"));
    EXPECT_EQ(ReportedFiles(), reported);

    if (c.copiesDatabase) {
        ExpectWorkingCopy(target.Path() / "test.db");
    }
    if (!localLog.empty()) {
        // The log as the backup read it: what it held before, and the note of the
        // backup's start; the same as the server's file where it still has it.
        const std::string copy = ReadWholeFile(target.Path() / localLog);
        EXPECT_EQ(copy.compare(0, serverLogBefore.size(), serverLogBefore), 0);
        EXPECT_GT(copy.size(), serverLogBefore.size());
        if (c.renamedLogKept) {
            EXPECT_EQ(copy, ReadWholeFile(database.Path() / renamed.at(0)));
        } else if (!c.renamedLogDeleted) {
            EXPECT_EQ(copy, ReadWholeFile(database.Path() / "test.log"));
        }
    }
    const std::vector<std::string> deletions = trace.Calls({"db_delete_file"});
    if (c.renamedLogDeleted) {
        static const std::regex deletion(R"(db_delete_file\(ca1, "[0-9]{6}[A-Z]{2}\.log"\) = 0)");
        ASSERT_EQ(deletions.size(), 1u);
        EXPECT_TRUE(std::regex_match(deletions[0], deletion)) << deletions[0];
    } else {
        EXPECT_THAT(deletions, IsEmpty());
    }
    // The server goes on with a log of its own.
    Run("INSERT INTO t VALUES (201, 'after')");
    Run("COMMIT");
    EXPECT_TRUE(std::filesystem::exists(database.Path() / "test.log"));
}

INSTANTIATE_TEST_SUITE_P(
    Types, BackupTypeTest,
    ::testing::Values(
        BackupTypeCase{"Full", btFull, true, {"test.db", "test.log"}, false, false},
        BackupTypeCase{
            "FullRenameLog", btFullRenameLog, true, {"test.db", "test.log"}, true, false},
        BackupTypeCase{"RenameLog", btRenameLog, false, {}, true, false},
        BackupTypeCase{
            "FullRenameLocalLog", btFullRenameLocalLog, true, {"test.db", "renamed"}, true, false},
        BackupTypeCase{"RenameLocalLog", btRenameLocalLog, false, {"renamed"}, true, false},
        BackupTypeCase{
            "FullRestartLog", btFullRestartLog, true, {"test.db", "test.log"}, false, true},
        BackupTypeCase{"RestartLog", btRestartLog, false, {}, false, true}),
    [](const ::testing::TestParamInfo<BackupTypeCase>& typeCase) { return typeCase.param.name; });

TEST_F(DatabaseBackupTest, AnAbortOrAFailingHandlerEndsTheBackupAtOnce) {
    const struct {
        const char* what;
        bool wantExceptions;
        bool handlerThrows;
    } cases[] = {
        {"abort", false, false}, {"abort raising", true, false}, {"handler fails", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(target.Path());
        std::filesystem::create_directories(target.Path());
        session->SetWantExceptions(c.wantExceptions);
        onPage = [&](bool& abort) {
            if (c.handlerThrows) {
                throw std::runtime_error("handler failed");
            }
            abort = true;
        };
        CallTrace trace(*session);
        progress.clear();
        const std::string aborted(MessageText(MessageId::BackupAborted));
        if (c.handlerThrows) {
            EXPECT_THROW(session->Backup(TargetPath(), btFull), std::runtime_error);
        } else if (c.wantExceptions) {
            try {
                session->Backup(TargetPath(), btFull);
                ADD_FAILURE() << "no exception";
            } catch (const EVarnelException& error) {
                EXPECT_EQ(error.Message(), aborted);
                EXPECT_EQ(error.ErrorCode(), 0);
            }
        } else {
            EXPECT_FALSE(session->Backup(TargetPath(), btFull));
            EXPECT_EQ(session->LastError(), aborted);
            EXPECT_EQ(session->LastErrorCode(), 0);
        }
        EXPECT_EQ(progress.size(), 1u);
        // The open file is closed and the backup ended; the log was not read.
        EXPECT_THAT(BackupCalls(trace),
                    ElementsAre("1 0 0 = 0", "2 0 0 = 0", "3 0 0 = 0", "4 0 0 = 0", "5 0 0 = 0"));
        EXPECT_EQ(FilesIn(target.Path()), std::vector<std::string>{"test.db"});
        onPage = nullptr;
    }
}

TEST_F(DatabaseBackupTest, ALogPageTheServerCannotGiveYetIsReadAgain) {
    // Another connection's open transaction keeps the log from being renamed.
    auto other = NewSession(7);
    LoginToFile(*other, file);
    other->Open();
    ASSERT_EQ(ExecuteBehindSession(*other, "INSERT INTO t VALUES (300, 'open')"), 0);
    CallTrace trace(*session);
    std::atomic<bool> refusalSeen{false};
    std::thread committer([&] {
        // Commits once the server refused a page (or, should that never
        // happen, after a generous time, so that the backup can end).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!refusalSeen && std::chrono::steady_clock::now() < deadline) {
            for (const std::string& call : BackupCalls(trace)) {
                refusalSeen = refusalSeen || call.find(" = -242") != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        other->Commit();
    });
    const bool result = session->Backup(TargetPath(), btRenameLocalLog);
    committer.join();
    EXPECT_TRUE(refusalSeen);
    EXPECT_TRUE(result) << session->LastError();
    EXPECT_EQ(other->LastErrorCode(), 0) << other->LastError();

    // The refused read is repeated as it was until the server gives the page.
    const std::vector<std::string> calls = BackupCalls(trace);
    const auto refused = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
        return call.find(" = -242") != std::string::npos;
    });
    ASSERT_NE(refused, calls.end());
    EXPECT_THAT(*refused, StartsWith("6 -2 "));
    const auto read = std::find_if(refused, calls.end(), [](const std::string& call) {
        return call.find(" = -242") == std::string::npos;
    });
    ASSERT_NE(read, calls.end());
    EXPECT_EQ(*read, refused->substr(0, refused->find(" = ")) + " = 0");
    EXPECT_THAT(RenamedLogsIn(target.Path()), ElementsAreArray(RenamedLogsIn(database.Path())));
    EXPECT_EQ(RenamedLogsIn(target.Path()).size(), 1u);
}

TEST_F(DatabaseBackupTest, ALocalFileThatCannotBeCreatedRaisesAndEndsTheBackup) {
    CallTrace trace(*session);
    const std::string missing = TargetPath() + "\\missing";
    try {
        session->Backup(missing, btFull);
        FAIL() << "no exception";
    } catch (const EVarnelException& error) {
        EXPECT_THAT(error.Message(), StartsWith("Could not create the backup file " +
                                                ReplaceChars("\\", "/", missing) + "/test.db"));
    }
    EXPECT_THAT(BackupCalls(trace),
                ElementsAre("1 0 0 = 0", "2 0 0 = 0", "4 0 0 = 0", "5 0 0 = 0"));
    EXPECT_TRUE(progress.empty());
}

} // namespace
} // namespace qel::test
