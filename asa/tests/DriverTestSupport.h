// What the driver's tests need around a session: the engine's library builds
// (versions 7 to 4) to load, a scratch directory with database files, the
// engine's call trace, SQL run on the session's connection behind its back, and
// this program started again as a second process.
#pragma once

#include "asa/QelAsa.h"
#include "platform/tests/ChildProcess.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace qel::test {

// A session that loads the engine's library build of the given version.
std::unique_ptr<TAsaSession> NewSession(int version = 7);

// A fresh directory, removed with its contents at the end of the scope.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // A file in it, spelt with backslashes as the driver's users spell paths.
    std::string File(const std::string& name) const;
    // An empty database file in it (its name spelt as File gives it).
    std::string NewDatabase(const std::string& name);

private:
    std::filesystem::path path_;
};

// Sets the login properties for a database file that the connection starts
// itself (the engine starts a database named by dbf= when none runs).
void LoginToFile(TAsaSession& session, const std::string& file, const std::string& user = "dba",
                 const std::string& password = "sql");

// The session's connection events, in the order they fired.
struct SessionEventLog {
    explicit SessionEventLog(TAsaSession& session);
    std::vector<std::string> events;
};

// The engine's call trace of the library the session has loaded.
class CallTrace {
public:
    // Loads the session's library when it is not loaded, and starts recording.
    explicit CallTrace(TAsaSession& session);
    ~CallTrace();
    CallTrace(const CallTrace&) = delete;
    CallTrace& operator=(const CallTrace&) = delete;

    void Clear();
    std::vector<std::string> Lines() const;
    // The lines of the calls with one of these names, in order.
    std::vector<std::string> Calls(const std::vector<std::string>& names) const;

private:
    dblib_trace_enable_fn enable_;
    dblib_trace_clear_fn clear_;
    dblib_trace_count_fn count_;
    dblib_trace_line_fn line_;
};

// Runs a statement on the session's connection with dbpp_execute_imm; returns
// the sqlcode.
std::int32_t ExecuteBehindSession(TAsaSession& session, const std::string& sql);
// Ends the session's connection in the library without the session knowing.
void DisconnectBehindSession(TAsaSession& session);

// The same file name with "\" and "\\" as the trace quotes them.
std::string TraceQuoted(const std::string& text);

// --- Engines ---------------------------------------------------------------------------

// Runs until it is cancelled or its connection is dropped.
inline constexpr const char* kEndlessQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
    "SELECT count(*) FROM c WHERE x < 0";

// An engine of the given library build, stopped unconditionally at the end of
// the scope, whoever started it: engines started by call outlive their last
// connection and would be in the way of later tests. Works on an area of its
// own that it never connects.
class EngineGuard {
public:
    explicit EngineGuard(std::string name, int version = 7);
    ~EngineGuard();
    EngineGuard(const EngineGuard&) = delete;
    EngineGuard& operator=(const EngineGuard&) = delete;

    // Starts the engine with db_start_engine("eng=<name>;" + parameters); the sqlcode.
    std::int32_t Start(const std::string& parameters = "");
    bool Runs();
    // Runs a library call on the guard's area; the sqlcode it left.
    template <typename Call>
    std::int32_t OnOwnArea(Call call) {
        call(library_->EntryPoints(), library_->CurrentSQLCA());
        return library_->CurrentSQLCA()->sqlcode;
    }

private:
    std::string name_;
    std::unique_ptr<TAsaSession> library_;
};

// Cancels the session's request from another thread when the test has not
// ended it within a generous time, so that a fault fails the test instead of
// hanging it.
class RequestWatchdog {
public:
    explicit RequestWatchdog(TAsaSession& session);
    ~RequestWatchdog();
    RequestWatchdog(const RequestWatchdog&) = delete;
    RequestWatchdog& operator=(const RequestWatchdog&) = delete;

    bool Fired() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// --- A second process --------------------------------------------------------------

bool WaitForFile(const std::filesystem::path& file, std::chrono::milliseconds timeout);

// The child's part of the workgroup tests: holds the connection timing mutex
// for holdMs, having created the file "held" in signals once it has it.
inline constexpr const char* kHoldTimingMutexArgument = "--hold-connection-timing-mutex";
int HoldConnectionTimingMutex(const std::filesystem::path& signals, int holdMs);

// The child's part of the fault tests: changes a row of the database file
// without committing, creates "busy" in signals, and rolls back after holdMs.
inline constexpr const char* kHoldDatabaseBusyArgument = "--hold-database-busy";
int HoldDatabaseBusy(const std::string& file, const std::filesystem::path& signals, int holdMs);

} // namespace qel::test
