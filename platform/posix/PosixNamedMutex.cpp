// The named mutex as a lock file shared by every process of the machine. flock
// locks belong to the open file, so the kernel drops them when the holding
// process ends, however it ends. That also means an abandoned mutex cannot be
// told from a released one: the next wait simply reports Acquired.
#include "platform/Platform.h"
#include "platform/posix/PosixErrors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qel::platform {

namespace {

using posix::RecordErrno;
using posix::RecordError;

// Not the user's TMPDIR: every process of the machine must meet at the same file.
constexpr const char* kLockFilePrefix = "/tmp/qel-mutex-";
constexpr std::size_t kMaxEncodedName = 200;
// Windows' INFINITE.
constexpr std::uint32_t kWaitForever = 0xFFFFFFFF;
constexpr auto kPollInterval = std::chrono::milliseconds(2);

int Descriptor(std::intptr_t handle) {
    return static_cast<int>(handle);
}

// Letters, digits, "-" and "_" stay; every other byte becomes %XX, so that
// different names never share a file and no name leaves the directory.
std::optional<std::string> LockFilePath(const std::string& name) {
    if (name.empty()) {
        RecordError(EINVAL, ErrorText(EINVAL));
        return std::nullopt;
    }
    constexpr const char* kHex = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || c == '-' || c == '_') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        }
    }
    if (encoded.size() > kMaxEncodedName) {
        RecordError(ENAMETOOLONG, ErrorText(ENAMETOOLONG));
        return std::nullopt;
    }
    return kLockFilePrefix + encoded;
}

// Opened read-only (flock needs no more) and readable by everyone, so that all
// users can share the lock. An existing file is opened without O_CREAT, which
// protected_regular refuses for other users' files in /tmp; O_NONBLOCK keeps a
// FIFO planted under the name from blocking the open.
int OpenLockFile(const std::string& path) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    constexpr mode_t kMode = 0644;
    for (;;) {
        int fd = open(path.c_str(), kFlags);
        if (fd < 0 && errno == ENOENT) {
            fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, kMode);
            if (fd >= 0) {
                // Whatever the umask took away.
                fchmod(fd, kMode);
            } else if (errno == EEXIST) {
                continue; // created by another process in between
            }
        }
        if (fd < 0) {
            RecordErrno();
            return -1;
        }
        struct stat status {};
        if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            close(fd);
            RecordError(EEXIST, ErrorText(EEXIST));
            return -1;
        }
        return fd;
    }
}

} // namespace

std::unique_ptr<NamedMutex> NamedMutex::Open(const std::string& name) {
    const std::optional<std::string> path = LockFilePath(name);
    if (!path) {
        return nullptr;
    }
    const int fd = OpenLockFile(*path);
    if (fd < 0) {
        return nullptr;
    }
    return std::unique_ptr<NamedMutex>(new NamedMutex(fd));
}

NamedMutex::~NamedMutex() {
    close(Descriptor(handle_));
}

NamedMutex::WaitResult NamedMutex::Wait(std::uint32_t timeoutMilliseconds) {
    // Windows mutexes are recursive for their owner.
    if (ownership_ > 0) {
        ++ownership_;
        return WaitResult::Acquired;
    }
    const int fd = Descriptor(handle_);
    if (timeoutMilliseconds == kWaitForever) {
        while (flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                RecordErrno();
                return WaitResult::Failed;
            }
        }
    } else {
        // flock has no timed form: poll until the time is up.
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
        while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EWOULDBLOCK) {
                RecordErrno();
                return WaitResult::Failed;
            }
            const Clock::time_point now = Clock::now();
            if (now >= deadline) {
                return WaitResult::TimedOut;
            }
            std::this_thread::sleep_for(std::min<Clock::duration>(kPollInterval, deadline - now));
        }
    }
    ownership_ = 1;
    return WaitResult::Acquired;
}

bool NamedMutex::Release() {
    if (ownership_ == 0) {
        RecordError(EPERM, ErrorText(EPERM));
        return false;
    }
    if (--ownership_ == 0 && flock(Descriptor(handle_), LOCK_UN) != 0) {
        RecordErrno();
        return false;
    }
    return true;
}

} // namespace qel::platform
