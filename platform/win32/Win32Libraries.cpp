#include "platform/Platform.h"

#include <windows.h>

#include <array>

namespace qel::platform {

std::optional<std::string> FindLibraryOnSearchPath(const std::string& fileName) {
    std::array<char, MAX_PATH> buffer{};
    const DWORD length = SearchPathA(nullptr, fileName.c_str(), nullptr,
                                     static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) {
        return std::nullopt;
    }
    if (length >= buffer.size()) {
        // Found, but its name is longer than the buffer takes.
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return std::nullopt;
    }
    return std::string(buffer.data(), length);
}

namespace {

// A bare name found in the current directory, as a full file name: loaded by
// the bare name, LoadLibrary would take a module of that name loaded already,
// or one in the program's or the system's directory, before the file here.
std::string InCurrentDirectory(const std::string& fileName) {
    if (fileName.find_first_of("\\/:") != std::string::npos) {
        return fileName;
    }
    std::array<char, MAX_PATH> full{};
    const DWORD length =
        GetFullPathNameA(fileName.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) {
        return fileName;
    }
    const DWORD attributes = GetFileAttributesA(full.data());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return fileName;
    }
    return std::string(full.data(), length);
}

} // namespace

LibraryHandle LoadSharedLibrary(const std::string& fileName) {
    const std::string file = InCurrentDirectory(fileName);
    // A library that fails to load must not stop the host with a message box.
    DWORD previousMode = 0;
    const bool modeChanged = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previousMode) != FALSE;
    HMODULE module = LoadLibraryA(file.c_str());
    const DWORD error = GetLastError();
    if (modeChanged) {
        SetThreadErrorMode(previousMode, nullptr);
    }
    SetLastError(error);
    return module;
}

void* FindEntryPoint(LibraryHandle library, const char* name) {
    if (library == nullptr) {
        // GetProcAddress would look into the program itself instead.
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeSharedLibrary(LibraryHandle library) {
    if (library != nullptr) {
        FreeLibrary(static_cast<HMODULE>(library));
    }
}

} // namespace qel::platform
