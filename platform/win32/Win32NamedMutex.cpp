#include "platform/Platform.h"

#include <windows.h>

namespace qel::platform {

namespace {

HANDLE MutexHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

std::unique_ptr<NamedMutex> NamedMutex::Open(const std::string& name) {
    if (name.empty()) {
        // An empty name would make a private mutex that no other process shares.
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    // Opens the mutex when another process created it already.
    HANDLE handle = CreateMutexA(nullptr, FALSE, name.c_str());
    if (handle == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<NamedMutex>(new NamedMutex(reinterpret_cast<std::intptr_t>(handle)));
}

NamedMutex::~NamedMutex() {
    // Closing the handle alone would leave the mutex owned until this thread ends.
    while (ownership_ > 0 && ReleaseMutex(MutexHandle(handle_))) {
        --ownership_;
    }
    CloseHandle(MutexHandle(handle_));
}

NamedMutex::WaitResult NamedMutex::Wait(std::uint32_t timeoutMilliseconds) {
    switch (WaitForSingleObject(MutexHandle(handle_), timeoutMilliseconds)) {
    case WAIT_OBJECT_0:
        ++ownership_;
        return WaitResult::Acquired;
    case WAIT_ABANDONED:
        ++ownership_;
        return WaitResult::Abandoned;
    case WAIT_TIMEOUT:
        return WaitResult::TimedOut;
    default:
        return WaitResult::Failed;
    }
}

bool NamedMutex::Release() {
    // Only what this object acquired, even if the thread holds the mutex otherwise.
    if (ownership_ == 0) {
        SetLastError(ERROR_NOT_OWNER);
        return false;
    }
    if (!ReleaseMutex(MutexHandle(handle_))) {
        return false;
    }
    --ownership_;
    return true;
}

} // namespace qel::platform
