// The running test program started again in a child process, for the tests
// that need a second process (named mutexes, a database held busy).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel::test {

// This program running again with the given arguments. A child still running
// when the object goes is killed.
class ChildProcess {
public:
    static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The child's exit code, or -1 when it could not be waited for.
    int WaitForExit();

private:
    explicit ChildProcess(std::intptr_t process) : process_(process) {}
    std::intptr_t process_;
    bool exited_ = false;
};

} // namespace qel::test
