// Backups of a connected database into a local directory, against the engine:
// the files each backup type writes, what happens to the transaction log on
// the server, the progress events, aborting, and the retry of a log page the
// server cannot give yet.
#include "asa/tests/DriverTestSupport.h"
#include "core/Messages.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace qel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Binary mode keeps the bytes and the size as they are on disk, since log copies are compared byte
// for byte. A file that cannot be opened reads as an empty string.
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
    // The directory iterator gives no order of its own. Sorting lets callers compare the result
    // with a plain list.
    std::sort(names.begin(), names.end());
    return names;
}

// The logs a backup renamed on the server (YYMMDDxx.log).
std::vector<std::string> RenamedLogsIn(const std::filesystem::path& directory) {
    // The whole name has to match: 260101AA.log counts as renamed, test.log does not.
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
    // The four groups are operation, file, page and status; whatever stands between the page and
    // the closing bracket is dropped. A traced "db_backup(ca1, 3, 0, 0, sqlda(...)) = 0" becomes
    // "3 0 0 = 0".
    static const std::regex call(R"(db_backup\(ca1, (-?\d+), (-?\d+), (\d+), .*\) = (-?\d+))");
    std::vector<std::string> calls;
    for (const std::string& line : trace.Calls({"db_backup"})) {
        std::smatch parts;
        if (std::regex_match(line, parts, call)) {
            calls.push_back(parts[1].str() + " " + parts[2].str() + " " + parts[3].str() + " = " +
                            parts[4].str());
        } else {
            // A line of another shape is kept whole, so that an exact comparison fails and shows
            // it instead of silently losing a call.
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

    // The same refused start, now raised as an exception instead of returned as false.
    session->SetWantExceptions(true);
    EXPECT_THROW(session->Backup(target.Path().string(), btFull), EAsaException);
}

// The type is checked before the first library call, which is why the trace stays empty. The
// refusal raises although the session was not told to want exceptions, and 7 is the first value
// past the range.
TEST(BackupTest, RefusesATypeThatIsNoBackupType) {
    auto session = NewSession(7);
    CallTrace trace(*session);
    EXPECT_THROW(session->Backup("", 7), EAsaException);
    EXPECT_EQ(session->LastError(), "Backup type 7 is not one of the backup types 0 to 6");
    EXPECT_TRUE(trace.Lines().empty());
}

// Both slashes and the drive colon end a directory part, whatever platform the driver runs on,
// because the name is spelled by the server. White space around the name is cut. A last part that
// is empty, "." or ".." gives an empty string, which stands for refusal.
TEST(BackupLocalNameTest, KeepsTheLastPathPartAndRefusesNamesOutsideTheDirectory) {
    const struct {
        const char* server;
        const char* local; // empty: refused
    } cases[] = {
        {"test.db", "test.db"},
        {"C:\\data\\test.db", "test.db"},
        {"D:test.log", "test.log"},
        {"/srv/data/test.db", "test.db"},
        {"..\\..\\outside.log", "outside.log"},
        {"../outside.log", "outside.log"},
        {" \t260101AA.log\r\n", "260101AA.log"},
        {"..", ""},
        {"data/.", ""},
        {"C:\\data\\..", ""},
        {"C:\\data\\", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BackupLocalName(c.server), c.local) << c.server;
    }
}

// Gives each test a fresh database with committed rows, a connected session and an empty target
// directory. Every progress event is recorded before the test's own hook runs, so a hook finds the
// page just reported in progress.back().
class DatabaseBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoginToFile(*session, file);
        session->Open();
        Run("CREATE TABLE t (id INTEGER PRIMARY KEY, payload VARCHAR(300))");
        // Writes 200 rows whose payload is the id padded with zeros to 300 digits; row 7 holds 299
        // zeros and a 7. A copy can therefore be checked row by row without a second list of
        // values.
        Run("WITH RECURSIVE s(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM s WHERE v < 200) "
            "INSERT INTO t SELECT v, printf('%0300d', v) FROM s");
        // Without the commit, a session on a copy of the database would not find the rows.
        Run("COMMIT");
        // The abort flag is handed on by reference, so what a hook sets reaches the driver. The
        // hook runs after the push: during the first page progress.size() is already 1.
        session->OnBackup = [this](TComponent* sender, const std::string& backupFile,
                                   std::int32_t currPage, std::int32_t numOfPages, bool& abort) {
            EXPECT_EQ(sender, session.get());
            progress.push_back({backupFile, currPage, numOfPages});
            if (onPage) {
                onPage(abort);
            }
        };
    }

    // A failed ASSERT leaves only this helper, not the test that called it; the test is marked
    // failed and goes on.
    void Run(const std::string& sql) {
        ASSERT_EQ(ExecuteBehindSession(*session, sql), 0) << sql << ": " << session->LastError();
    }

    // The backup directory as users spell it: backslashes, no final separator.
    std::string TargetPath() const {
        std::string path = target.File("x");
        // Cuts the separator and the "x" again: a path ending in "\b\x" becomes one ending in
        // "\b".
        path.resize(path.size() - 2);
        return path;
    }
    // Where the driver puts a file of the backup.
    std::string LocalName(const std::string& name) const {
        // The driver reports local files with forward slashes, whatever the caller typed, so the
        // expected name is converted in the same way.
        return ReplaceChars("\\", "/", TargetPath()) + "/" + name;
    }

    // The files the progress events reported, in order; each file's pages are
    // reported from 1 to its page count.
    std::vector<std::string> ReportedFiles() const {
        std::vector<std::string> files;
        // Each pass of the outer loop takes the run of events of one file, and the inner loop
        // moves the index. Events (a, 1 of 2), (a, 2 of 2), (b, 1 of 1) give the list a, b.
        std::size_t i = 0;
        while (i < progress.size()) {
            const Progress first = progress[i];
            files.push_back(first.file);
            EXPECT_GT(first.pages, 0) << first.file;
            for (std::int32_t page = 1; page <= first.pages; ++page, ++i) {
                // The events ended in the middle of a file. Returning here keeps the checks below
                // from reading past the end of the list.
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

    // For tests that run several backups in one loop: files left by the last pass would spoil the
    // directory listing, and old events would spoil the page counts.
    void EmptyTarget() {
        std::filesystem::remove_all(target.Path());
        std::filesystem::create_directories(target.Path());
        progress.clear();
    }

    // A copy of the database connects and holds the table's rows.
    void ExpectWorkingCopy(const std::filesystem::path& copy) {
        // Works on a second copy, because connecting to a database and deleting from it changes
        // the file, while the backup's own files are still to be examined by the caller.
        ScratchDirectory restore;
        std::filesystem::copy_file(copy, restore.Path() / "restored.db");
        auto restored = NewSession(7);
        LoginToFile(*restored, restore.File("restored.db"));
        restored->Open();
        ASSERT_EQ(
            ExecuteBehindSession(*restored, "DELETE FROM t WHERE payload = printf('%0300d', id)"),
            0)
            << restored->LastError();
        // The DELETE computes each payload again from the id, so a lost or damaged row is not
        // counted. sqlerrd[2] holds the number of rows the statement touched, and all 200 must
        // match.
        EXPECT_EQ(restored->CurrentSQLCA()->sqlerrd[2], 200);
    }

    // One progress event as the handler received it; pages count from 1.
    struct Progress {
        std::string file;
        std::int32_t page;
        std::int32_t pages;
    };

    // The order of these members matters: the file is created through the directory declared
    // before it, and the session is destroyed before both scratch directories.
    ScratchDirectory database;
    std::string file = database.NewDatabase("test.db");
    ScratchDirectory target;
    std::unique_ptr<TAsaSession> session = NewSession(7);
    std::vector<Progress> progress;
    // Optional hook of a test, called for each event. Tests that capture locals of a loop pass in
    // it set it again or clear it before it could be called with dead references.
    std::function<void(bool& abort)> onPage;
};

// What one backup type has to leave behind, locally and on the server. With both log flags false
// the server's log keeps its name.
struct BackupTypeCase {
    const char* name;
    std::uint8_t type;
    bool copiesDatabase;
    // The local files, "renamed" standing for the name of the renamed log.
    std::vector<std::string> localFiles;
    bool renamedLogKept; // on the server
    // The log was renamed first and then deleted, so no renamed file is left on the server.
    bool renamedLogDeleted;
};

// Found by GoogleTest through the argument's namespace; a failing case is then shown by its name
// instead of its raw bytes.
void PrintTo(const BackupTypeCase& typeCase, std::ostream* out) {
    *out << typeCase.name;
}

class BackupTypeTest : public DatabaseBackupTest,
                       public ::testing::WithParamInterface<BackupTypeCase> {};

TEST_P(BackupTypeTest, WritesItsFilesAndTreatsTheLogOnTheServerAsItsTypeSays) {
    const BackupTypeCase& c = GetParam();
    // Read before the backup starts, because the backup itself adds to the log.
    const std::string serverLogBefore = ReadWholeFile(database.Path() / "test.log");
    // Nothing on the way raises, not even the walk past the last database file.
    session->SetWantExceptions(true);
    CallTrace trace(*session);
    EXPECT_TRUE(session->Backup(TargetPath(), c.type)) << session->LastError();
    EXPECT_TRUE(session->LastError().empty()) << session->LastError();

    const std::vector<std::string> renamed = RenamedLogsIn(database.Path());
    // Has to stop the test on a wrong count, since renamed.at(0) is used below.
    ASSERT_EQ(renamed.size(), c.renamedLogKept ? 1u : 0u) << ::testing::PrintToString(renamed);
    std::vector<std::string> expectedLocal;
    std::string localLog;
    for (const std::string& name : c.localFiles) {
        // Anything other than test.db is the log. Where no log is expected locally, localLog stays
        // empty and the comparison of contents is skipped.
        const bool isLog = name != "test.db";
        expectedLocal.push_back(name == "renamed" ? renamed.at(0) : name);
        if (isLog) {
            localLog = expectedLocal.back();
        }
    }
    // The real name can change the order: "test.db", "renamed" turns into "260101AA.log",
    // "test.db" once sorted.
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
        // These comparisons have to come before the insert further down, which adds to the
        // server's current log. A deleted log leaves nothing on the server to compare with.
        if (c.renamedLogKept) {
            EXPECT_EQ(copy, ReadWholeFile(database.Path() / renamed.at(0)));
        } else if (!c.renamedLogDeleted) {
            EXPECT_EQ(copy, ReadWholeFile(database.Path() / "test.log"));
        }
    }
    // Pages are read into one binary variable of the page size and the length
    // field; the other calls pass no descriptor.
    static const std::regex read(
        R"(db_backup\(ca1, [36], -?\d+, \d+, sqlda\(1/1\)\[524:(\d+)\]\) = 0)");
    // A set, so that one entry at the end proves that every page was read with the same length.
    std::set<std::string> readLengths;
    for (const std::string& call : trace.Calls({"db_backup"})) {
        std::smatch parts;
        if (std::regex_match(call, parts, read)) {
            readLengths.insert(parts[1].str());
        } else {
            EXPECT_THAT(call, ::testing::HasSubstr(", nil) = ")) << call;
        }
    }
    ASSERT_EQ(readLengths.size(), 1u);
    if (c.copiesDatabase) {
        // The page size is derived from the copy: its size divided by the page count of the first
        // event, which belongs to test.db because the database comes before the log. With pages of
        // 4096 bytes the read length has to be 4098, two bytes more for the length field.
        const auto pageSize = std::filesystem::file_size(target.Path() / "test.db") /
                              static_cast<std::uintmax_t>(progress.front().pages);
        EXPECT_EQ(*readLengths.begin(), std::to_string(pageSize + 2));
    }

    const std::vector<std::string> deletions = trace.Calls({"db_delete_file"});
    // Exactly one deletion is allowed, and it names the renamed log without a directory.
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
    // Where the log was renamed, this is a new file that has taken over the old name.
    EXPECT_TRUE(std::filesystem::exists(database.Path() / "test.log"));
}

// The values follow the order of the struct's fields. RenameLog and RestartLog expect no local
// file, yet the test still expects progress for their log. The case name becomes part of the test
// name, so it has to be unique and free of spaces and punctuation.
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

// All three ways of stopping must lead to the same calls: start, open file 0, read its page 0,
// close, end. The clean-up therefore also runs when an exception passes through the driver.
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
        // Acts on the first event. The exception of a failing handler must reach the caller with
        // its own type, although the session does not want exceptions.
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
                // The stop comes from the client, so the message is set while the error code stays
                // 0.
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
        // The unfinished copy stays in the directory; the driver does not remove it.
        EXPECT_EQ(FilesIn(target.Path()), std::vector<std::string>{"test.db"});
        // The hook refers to the case of this pass and must not outlive it.
        onPage = nullptr;
    }
}

TEST_F(DatabaseBackupTest, ALogPageTheServerCannotGiveYetIsReadAgain) {
    // Another connection's open transaction keeps the log from being renamed.
    auto other = NewSession(7);
    LoginToFile(*other, file);
    other->Open();
    ASSERT_EQ(ExecuteBehindSession(*other, "INSERT INTO t VALUES (300, 'open')"), 0);
    // The trace is read by the second thread while the backup adds to it from this one, so it has
    // to allow both at once.
    CallTrace trace(*session);
    std::atomic<bool> refusalSeen{false};
    // Backup blocks this thread until the log can be renamed, so the commit that frees the log has
    // to come from another one.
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
    // Joined before any check, because a failed ASSERT would leave the test with the thread still
    // running, which ends the program. From here on the other session and the trace belong to this
    // thread again.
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
    // File -2 is the log, and it is read here with operation 6 rather than 3.
    EXPECT_THAT(*refused, StartsWith("6 -2 "));
    const auto read = std::find_if(refused, calls.end(), [](const std::string& call) {
        return call.find(" = -242") == std::string::npos;
    });
    ASSERT_NE(read, calls.end());
    // A refused "6 -2 4 = -242" is cut at " = " and has to be followed, after any further
    // refusals, by "6 -2 4 = 0": same operation, same file, same page.
    EXPECT_EQ(*read, refused->substr(0, refused->find(" = ")) + " = 0");
    EXPECT_THAT(RenamedLogsIn(target.Path()), ElementsAreArray(RenamedLogsIn(database.Path())));
    // Two empty lists would also be equal, so the count is checked as well.
    EXPECT_EQ(RenamedLogsIn(target.Path()).size(), 1u);
}

// Raises although the session does not want exceptions. The file is opened on the server before
// the local one is created, so the calls show an open, no read, and then the close and the end.
TEST_F(DatabaseBackupTest, ALocalFileThatCannotBeCreatedRaisesAndEndsTheBackup) {
    CallTrace trace(*session);
    // This directory does not exist, and the driver does not create it.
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

TEST_F(DatabaseBackupTest, AnEmptyPathWritesIntoTheCurrentDirectory) {
    // The working directory belongs to the whole process, so it has to be put back on every way
    // out of this test.
    const std::string before = platform::WorkingDirectory();
    ASSERT_TRUE(platform::ChangeWorkingDirectory(target.Path().string()));
    bool result = false;
    try {
        result = session->Backup("", btFull);
    } catch (...) {
        platform::ChangeWorkingDirectory(before); // later tests need their directory
        throw;
    }
    ASSERT_TRUE(platform::ChangeWorkingDirectory(before));
    EXPECT_TRUE(result) << session->LastError();
    EXPECT_EQ(FilesIn(target.Path()), (std::vector<std::string>{"test.db", "test.log"}));
    // With an empty path the events carry bare file names, without a directory or a leading
    // separator.
    EXPECT_EQ(ReportedFiles(), (std::vector<std::string>{"test.db", "test.log"}));
}

TEST_F(DatabaseBackupTest, APageThatCannotBeReadEndsTheBackupWithFalse) {
    // After the first page of the log another session stops the database: the
    // next read fails. The database file was copied, but an incomplete copy
    // of the log is no success.
    onPage = [this](bool&) {
        const Progress& last = progress.back();
        if (last.file == LocalName("test.log") && last.page == 1) {
            auto stopper = NewSession(7);
            stopper->SetLoginDatabase(file);
            // Unconditional, because the session making the backup is still connected to the
            // database.
            stopper->SetClientParams("unconditional=yes");
            EXPECT_TRUE(stopper->StopDatabase("")) << stopper->LastError();
        }
    };
    CallTrace trace(*session);
    EXPECT_FALSE(session->Backup(TargetPath(), btFull));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().file, LocalName("test.log"));
    EXPECT_EQ(progress.back().page, 1);
    // The log must have more than one page, or no read would follow the stop and the test would
    // prove nothing.
    EXPECT_GT(progress.back().pages, 1);
    // The error of the failed read has to survive the close and end calls that follow it.
    EXPECT_EQ(session->LastErrorCode(), DBL_ERR_CONNECTION_TERMINATED);
    EXPECT_FALSE(session->Connected());
    // The log is closed and the backup ended.
    const std::vector<std::string> calls = BackupCalls(trace);
    ASSERT_GE(calls.size(), 3u);
    // Calls count pages from 0 and events from 1, so the failed page 1 is the second one. The
    // results of the close and the end are left open, as the connection is already gone.
    EXPECT_THAT(std::vector<std::string>(calls.end() - 3, calls.end()),
                ElementsAre("3 -2 1 = -308", StartsWith("4 -2 0 = "), StartsWith("5 0 0 = ")));
}

// The log is first written as test.log and renamed locally after its last page. If that fails, it
// keeps the old name and the message is set, even in the full backup that returns true.
TEST_F(DatabaseBackupTest, ALocalLogThatCannotTakeItsNewNameIsReported) {
    const std::string renameFailed(MessageText(MessageId::LogRenameFailed));
    const struct {
        const char* what;
        std::uint8_t type;
        bool wantExceptions;
        bool result; // the database file copied decides, not the log's step
        std::vector<std::string> localFiles;
    } cases[] = {
        {"log only", btRenameLocalLog, false, false, {"test.log"}},
        {"full", btFullRenameLocalLog, false, true, {"test.db", "test.log"}},
        {"raising", btRenameLocalLog, true, false, {"test.log"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EmptyTarget();
        session->SetWantExceptions(c.wantExceptions);
        // Once the last page of the log is read, a file of the new name is in the way.
        std::string newName;
        onPage = [&](bool&) {
            const Progress& last = progress.back();
            if (last.file == LocalName("test.log") && last.page == last.pages) {
                // After the last page of the log this field holds the name the server gave the
                // renamed log.
                const char* reported = session->CurrentSQLCA()->sqlerrmc;
                // The field has a fixed size and need not end in a zero, so the search for the end
                // is bounded.
                newName.assign(reported, strnlen(reported, DBL_SQLERRMC_SIZE));
                // The temporary stream is closed at the end of the statement, so the file is
                // complete before the backup goes on.
                std::ofstream(target.Path() / newName) << "in the way";
            }
        };
        if (c.wantExceptions) {
            try {
                session->Backup(TargetPath(), c.type);
                ADD_FAILURE() << "no exception";
            } catch (const EVarnelException& error) {
                EXPECT_EQ(error.Message(), renameFailed);
                EXPECT_EQ(error.ErrorCode(), 0);
            }
        } else {
            EXPECT_EQ(session->Backup(TargetPath(), c.type), c.result);
        }
        EXPECT_EQ(session->LastError(), renameFailed);
        EXPECT_EQ(session->LastErrorCode(), 0);
        // Proves that the hook reached the last page; otherwise no file stood in the way.
        ASSERT_FALSE(newName.empty());
        std::vector<std::string> expected = c.localFiles;
        expected.push_back(newName);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FilesIn(target.Path()), expected);
        // The driver must not overwrite a file that already has the new name.
        EXPECT_EQ(ReadWholeFile(target.Path() / newName), "in the way");
    }
}

TEST_F(DatabaseBackupTest, ALogTheServerCannotDeleteIsReported) {
    const struct {
        const char* what;
        std::uint8_t type;
        bool wantExceptions;
        bool result; // the database file copied decides, not the log's step
    } cases[] = {
        {"log only", btRestartLog, false, false},
        {"full", btFullRestartLog, false, true},
        {"raising", btRestartLog, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EmptyTarget();
        session->SetWantExceptions(c.wantExceptions);
        // Once the last page of the log is read, the renamed log is gone already.
        bool removed = false;
        onPage = [&](bool&) {
            const Progress& last = progress.back();
            if (last.file == LocalName("test.log") && last.page == last.pages) {
                const char* reported = session->CurrentSQLCA()->sqlerrmc;
                // True only if the file was really there, which shows that the server had renamed
                // the log by then.
                removed = std::filesystem::remove(
                    database.Path() / std::string(reported, strnlen(reported, DBL_SQLERRMC_SIZE)));
            }
        };
        if (c.wantExceptions) {
            try {
                session->Backup(TargetPath(), c.type);
                ADD_FAILURE() << "no exception";
            } catch (const EAsaException& error) {
                // Here the server refuses, so its own code comes with the exception, unlike a
                // local rename failure, which reports code 0.
                EXPECT_EQ(error.ErrorCode(), DBL_ERR_CANNOT_DELETE_FILE);
            }
        } else {
            EXPECT_EQ(session->Backup(TargetPath(), c.type), c.result);
        }
        EXPECT_TRUE(removed);
        EXPECT_EQ(session->LastErrorCode(), DBL_ERR_CANNOT_DELETE_FILE);
        EXPECT_THAT(session->LastError(), StartsWith("Error -243: "));
    }
}

#ifndef _WIN32
// A file size limit lets the first page of the copy through and makes the
// next write fail, as a full medium would.
class FileSizeLimit {
public:
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // ordinary error that the driver can report.
    FileSizeLimit() : signal_(std::signal(SIGXFSZ, SIG_IGN)) { getrlimit(RLIMIT_FSIZE, &before_); }
    ~FileSizeLimit() {
        // The limit goes first: with the signal's old handling back while the limit still holds, a
        // write could end the process.
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, signal_);
    }
    // A copy would restore the limit and the signal a second time, possibly while the first object
    // still needs them.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    void LimitTo(std::uintmax_t bytes) {
        rlimit limit = before_;
        // Only the soft limit is lowered. A process without privileges could not raise the hard
        // limit again afterwards.
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }

private:
    void (*signal_)(int);
    rlimit before_{};
};

TEST_F(DatabaseBackupTest, AWriteThatFailsEndsTheBackup) {
    const std::string mediaFailed(MessageText(MessageId::BackupMediaFailed));
    for (const bool wantExceptions : {false, true}) {
        SCOPED_TRACE(wantExceptions ? "raising" : "reporting");
        EmptyTarget();
        session->SetWantExceptions(wantExceptions);
        // The limit holds for every file the process writes, so it lives for one pass only and is
        // lifted before the next one begins.
        FileSizeLimit limit;
        onPage = [&](bool&) {
            if (progress.size() == 1) {
                // The limit is the size the copy has after its first page. If that is 4096 bytes,
                // page two would start at 4096 and cannot be written.
                limit.LimitTo(std::filesystem::file_size(target.Path() / "test.db"));
            }
        };
        CallTrace trace(*session);
        if (wantExceptions) {
            try {
                session->Backup(TargetPath(), btFull);
                ADD_FAILURE() << "no exception";
            } catch (const EVarnelException& error) {
                EXPECT_EQ(error.Message(), mediaFailed);
                EXPECT_EQ(error.ErrorCode(), 0);
            }
        } else {
            EXPECT_FALSE(session->Backup(TargetPath(), btFull));
        }
        EXPECT_EQ(session->LastError(), mediaFailed);
        EXPECT_EQ(session->LastErrorCode(), 0);
        // The second page was read from the server, as the calls below show, but not reported: a
        // page counts as progress only once it is written.
        EXPECT_EQ(progress.size(), 1u);
        EXPECT_THAT(BackupCalls(trace), ElementsAre("1 0 0 = 0", "2 0 0 = 0", "3 0 0 = 0",
                                                    "3 0 1 = 0", "4 0 0 = 0", "5 0 0 = 0"));
        EXPECT_EQ(FilesIn(target.Path()), std::vector<std::string>{"test.db"});
        // The hook refers to the limit object, which ends with this pass.
        onPage = nullptr;
    }
}
#endif

} // namespace
} // namespace qel::test
