#include "platform/Platform.h"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace qel::platform {

namespace {

HANDLE FileHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// WriteFile takes a DWORD count.
constexpr std::size_t kChunk = 0x40000000;

} // namespace

bool LocalFile::Create(const std::string& path) {
    if (!Close()) {
        return false;
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool LocalFile::OpenForAppend(const std::string& path) {
    if (!Close()) {
        return false;
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_END)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        SetLastError(error);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool LocalFile::Append(const void* data, std::size_t size) {
    if (!IsOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(FileHandle(handle_), next, static_cast<DWORD>(std::min(size, kChunk)),
                       &written, nullptr)) {
            return false;
        }
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        next += written;
        size -= written;
    }
    return true;
}

bool LocalFile::Close() {
    if (!IsOpen()) {
        return true;
    }
    return CloseHandle(FileHandle(std::exchange(handle_, kClosed))) != FALSE;
}

bool LocalFileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool RenameLocalFile(const std::string& from, const std::string& to) {
    // MoveFile refuses an existing target.
    return MoveFileA(from.c_str(), to.c_str()) != FALSE;
}

bool DeleteLocalFile(const std::string& path) {
    return DeleteFileA(path.c_str()) != FALSE;
}

} // namespace qel::platform
