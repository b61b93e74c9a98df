#include "platform/tests/ChildProcess.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace qel::test {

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

} // namespace qel::test
