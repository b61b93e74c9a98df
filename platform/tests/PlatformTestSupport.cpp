#include "platform/tests/PlatformTestSupport.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <random>
#include <thread>

namespace qel::platform::test {

std::string TestLibraryDirectory() {
    std::string directory = QEL_PLATFORM_TESTLIB_DIR;
#ifdef _WIN32
    // The build tree is a Unix path; Wine shows the Unix root as drive Z:.
    if (!directory.empty() && directory.front() == '/') {
        directory = "Z:" + directory;
    }
    std::replace(directory.begin(), directory.end(), '/', '\\');
#endif
    return directory;
}

std::string BackslashPath(const std::filesystem::path& path) {
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::uint32_t CurrentProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<std::uint32_t>(getpid());
#endif
}

::testing::AssertionResult IsTrimmedSystemText(const std::string& text) {
    if (text.empty()) {
        return ::testing::AssertionFailure() << "the system text is empty";
    }
    const auto last = static_cast<unsigned char>(text.back());
    if (last == '.' || last == ' ' || last < 0x20 || last == 0x7F) {
        return ::testing::AssertionFailure()
               << "the system text \"" << text << "\" ends in character " << int{last};
    }
    return ::testing::AssertionSuccess();
}

bool WaitForFile(const std::filesystem::path& file, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::error_code error;
    while (!std::filesystem::exists(file, error)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TemporaryDirectory::TemporaryDirectory() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("qel-platform-" + std::to_string(CurrentProcessId()) + "-" +
             std::to_string(counter++) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name, const std::string& value)
    : name_(std::move(name)), previous_(Get(name_)) {
#ifdef _WIN32
    SetEnvironmentVariableA(name_.c_str(), value.c_str());
#else
    setenv(name_.c_str(), value.c_str(), 1);
#endif
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
#ifdef _WIN32
    SetEnvironmentVariableA(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
#else
    if (previous_) {
        setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
#endif
}

std::optional<std::string> ScopedEnvironmentVariable::Get(const std::string& name) {
#ifdef _WIN32
    const DWORD size = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::string value(size, '\0');
    value.resize(GetEnvironmentVariableA(name.c_str(), value.data(), size));
    return value;
#else
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
#endif
}

#ifdef _WIN32

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& arguments) {
    char program[MAX_PATH] = {};
    if (GetModuleFileNameA(nullptr, program, MAX_PATH) == 0) {
        return nullptr;
    }
    std::string commandLine;
    for (const std::string& argument : arguments) {
        commandLine.append(" \"").append(argument).append("\"");
    }
    commandLine.insert(0, std::string("\"").append(program).append("\""));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    return std::unique_ptr<ChildProcess>(
        new ChildProcess(reinterpret_cast<std::intptr_t>(process.hProcess)));
}

ChildProcess::~ChildProcess() {
    HANDLE process = reinterpret_cast<HANDLE>(process_);
    if (!exited_) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
    }
    CloseHandle(process);
}

int ChildProcess::WaitForExit() {
    HANDLE process = reinterpret_cast<HANDLE>(process_);
    DWORD code = 0;
    if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process, &code)) {
        return -1;
    }
    exited_ = true;
    return static_cast<int>(code);
}

#else

namespace {

// The program's own file. Under valgrind, /proc/self/exe is valgrind's tool;
// reading the link gives the program it runs.
std::string OwnProgram() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "/proc/self/exe";
}

} // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& arguments) {
    std::string program = OwnProgram();
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

ChildProcess::~ChildProcess() {
    if (!exited_) {
        const auto pid = static_cast<pid_t>(process_);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

int ChildProcess::WaitForExit() {
    int status = 0;
    pid_t result = 0;
    do {
        result = waitpid(static_cast<pid_t>(process_), &status, 0);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        return -1;
    }
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

} // namespace qel::platform::test
