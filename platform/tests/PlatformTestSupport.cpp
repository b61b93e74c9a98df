#include "platform/tests/PlatformTestSupport.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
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

} // namespace qel::platform::test
