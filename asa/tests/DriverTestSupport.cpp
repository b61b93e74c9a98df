#include "asa/tests/DriverTestSupport.h"

#include "platform/Platform.h"

#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qel::test {

std::unique_ptr<TAsaSession> NewSession(int version) {
    auto session = std::make_unique<TAsaSession>();
    session->SetLibraryPath(QEL_TEST_DBLIB_DIR);
    session->SetLibraryFile("dblib" + std::to_string(version) + ".dll");
    return session;
}

ScratchDirectory::ScratchDirectory() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("qel-asa-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDirectory::File(const std::string& name) const {
    std::string file = (path_ / name).string();
    for (char& c : file) {
        if (c == '/') {
            c = '\\';
        }
    }
    return file;
}

std::string ScratchDirectory::NewDatabase(const std::string& name) {
    // A file of no bytes is an empty database to the engine.
    std::ofstream(path_ / name, std::ios::binary).close();
    return File(name);
}

void LoginToFile(TAsaSession& session, const std::string& file, const std::string& user,
                 const std::string& password) {
    session.SetLoginDatabase(file);
    session.SetLoginUser(user);
    session.SetLoginPassword(password);
    session.SetClientParams("dbf=" + file);
}

SessionEventLog::SessionEventLog(TAsaSession& session) {
    const auto note = [this](const char* name) {
        return [this, name](TComponent*) { events.push_back(name); };
    };
    session.BeforeConnect = note("BeforeConnect");
    session.AfterConnect = note("AfterConnect");
    session.BeforeDisconnect = note("BeforeDisconnect");
    session.AfterDisconnect = note("AfterDisconnect");
    session.OnError = note("OnError");
    session.OnConnectionTerminated = note("OnConnectionTerminated");
}

// --- Call trace ------------------------------------------------------------------------------

namespace {

template <typename Function>
Function TraceEntryPoint(TAsaSession& session, const char* name) {
    const auto function = FindClientEntryPoint<Function>(session.LibraryHandle(), name);
    if (function == nullptr) {
        throw std::runtime_error(std::string("the library has no ") + name);
    }
    return function;
}

} // namespace

CallTrace::CallTrace(TAsaSession& session) {
    session.NeedLibrary();
    enable_ = TraceEntryPoint<dblib_trace_enable_fn>(session, "dblib_trace_enable");
    clear_ = TraceEntryPoint<dblib_trace_clear_fn>(session, "dblib_trace_clear");
    count_ = TraceEntryPoint<dblib_trace_count_fn>(session, "dblib_trace_count");
    line_ = TraceEntryPoint<dblib_trace_line_fn>(session, "dblib_trace_line");
    enable_(1);
}

CallTrace::~CallTrace() {
    enable_(0);
}

void CallTrace::Clear() {
    clear_();
}

std::vector<std::string> CallTrace::Lines() const {
    std::vector<std::string> lines;
    const std::uint32_t count = count_();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string line(line_(i, nullptr, 0), '\0');
        line_(i, line.data(), static_cast<std::uint32_t>(line.size() + 1));
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> CallTrace::Calls(const std::vector<std::string>& names) const {
    std::vector<std::string> calls;
    for (const std::string& line : Lines()) {
        for (const std::string& name : names) {
            if (line.compare(0, name.size() + 1, name + "(") == 0) {
                calls.push_back(line);
            }
        }
    }
    return calls;
}

std::int32_t ExecuteBehindSession(TAsaSession& session, const std::string& sql) {
    dbl_sqlca* sqlca = session.CurrentSQLCA();
    if (const dbl_compat_record* compat = session.CompatArgument()) {
        const auto execute = FindClientEntryPoint<dbpp_execute_imm_compat_fn>(
            session.LibraryHandle(), "dbpp_execute_imm");
        execute(sqlca, compat, sql.c_str(), 2);
    } else {
        const auto execute =
            FindClientEntryPoint<dbpp_execute_imm_fn>(session.LibraryHandle(), "dbpp_execute_imm");
        execute(sqlca, sql.c_str(), 2);
    }
    return sqlca->sqlcode;
}

void DisconnectBehindSession(TAsaSession& session) {
    session.EntryPoints().db_string_disconnect(session.CurrentSQLCA(), nullptr);
}

std::string TraceQuoted(const std::string& text) {
    std::string quoted;
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted;
}

// --- Engines ----------------------------------------------------------------------------------

EngineGuard::EngineGuard(std::string name, int version)
    : name_(std::move(name)), library_(NewSession(version)) {
    library_->NeedLibrary();
}

EngineGuard::~EngineGuard() {
    const std::string stop = "eng=" + name_ + ";unconditional=yes";
    library_->EntryPoints().db_stop_engine(library_->CurrentSQLCA(), stop.c_str());
}

std::int32_t EngineGuard::Start(const std::string& parameters) {
    const std::string start = "eng=" + name_ + ";" + parameters;
    return OnOwnArea([&](const SessionEntryPoints& entry, dbl_sqlca* sqlca) {
        entry.db_start_engine(sqlca, start.c_str());
    });
}

bool EngineGuard::Runs() {
    return library_->EntryPoints().db_find_engine(library_->CurrentSQLCA(), name_.c_str()) ==
           DBL_ENGINE_FOUND;
}

struct RequestWatchdog::State {
    std::atomic<bool> done{false};
    std::atomic<bool> fired{false};
    std::thread thread;
};

RequestWatchdog::RequestWatchdog(TAsaSession& session) : state_(std::make_unique<State>()) {
    state_->thread = std::thread([state = state_.get(), &session] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!state->done && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!state->done) {
            state->fired = true;
            session.EntryPoints().db_cancel_request(session.CurrentSQLCA());
        }
    });
}

RequestWatchdog::~RequestWatchdog() {
    state_->done = true;
    state_->thread.join();
}

bool RequestWatchdog::Fired() const {
    return state_->fired;
}

// --- A second process --------------------------------------------------------------------------

bool WaitForFile(const std::filesystem::path& file, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int HoldConnectionTimingMutex(const std::filesystem::path& signals, int holdMs) {
    const auto mutex = platform::NamedMutex::Open("ASA_CONNECTION_TIMING_MUTEX");
    if (!mutex || mutex->Wait(30000) != platform::NamedMutex::WaitResult::Acquired) {
        return 2;
    }
    std::ofstream(signals / "held").close();
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    mutex->Release();
    return 0;
}

} // namespace qel::test
