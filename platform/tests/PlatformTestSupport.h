// What the platform tests need around the code under test: scratch
// directories, environment changes, paths as the layers above spell them, and
// this program started again as a child process.
#pragma once

#include "platform/tests/ChildProcess.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::platform::test {

// The directory holding the test library, in this program's spelling of paths.
std::string TestLibraryDirectory();

// A path with backslashes for separators, as the layers above build them.
std::string BackslashPath(const std::filesystem::path& path);

std::uint32_t CurrentProcessId();

// A system error text as the platform promises it: not empty, no trailing
// dots, blanks or control characters.
::testing::AssertionResult IsTrimmedSystemText(const std::string& text);

bool WaitForFile(const std::filesystem::path& file, std::chrono::milliseconds timeout);

// A fresh directory, removed with its contents at the end of the scope.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable of this process for the scope.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, const std::string& value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

    static std::optional<std::string> Get(const std::string& name);

private:
    std::string name_;
    std::optional<std::string> previous_;
};

using qel::test::ChildProcess;

// The child side of the cross-process mutex test, which main runs when the
// program is started with kHoldMutexArgument, the mutex name and a directory
// for the signal files.
inline constexpr const char* kHoldMutexArgument = "--hold-named-mutex";
int HoldNamedMutexChild(const std::string& name, const std::filesystem::path& signals);

} // namespace qel::platform::test
