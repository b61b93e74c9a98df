// Shared libraries through the dynamic loader. Windows names carry over: a
// library asked for as "name.dll" is also looked for as "libname.so".
#include "platform/Platform.h"
#include "platform/posix/PosixErrors.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <glob.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qel::platform {

namespace {

using posix::RecordError;
using posix::ToPosixPath;

// Debian's multiarch directory names, which the loader searches by default.
#if defined(__x86_64__) && defined(__LP64__)
constexpr const char* kMultiarch = "x86_64-linux-gnu";
#elif defined(__i386__)
constexpr const char* kMultiarch = "i386-linux-gnu";
#elif defined(__aarch64__)
constexpr const char* kMultiarch = "aarch64-linux-gnu";
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
constexpr const char* kMultiarch = "arm-linux-gnueabihf";
#else
constexpr const char* kMultiarch = nullptr;
#endif

// Nested "include" lines deeper than this are a loop.
constexpr int kMaxConfigDepth = 8;

bool IsRegularFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// What makes an ELF file loadable here: class, byte order and machine.
struct ElfIdentity {
    unsigned char elfClass = 0;
    unsigned char byteOrder = 0;
    std::uint16_t machine = 0;

    bool operator==(const ElfIdentity&) const = default;
};

std::optional<ElfIdentity> ReadElfIdentity(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char header[EI_NIDENT + 4] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header) ||
        std::memcmp(header, ELFMAG, SELFMAG) != 0) {
        return std::nullopt;
    }
    ElfIdentity identity;
    identity.elfClass = header[EI_CLASS];
    identity.byteOrder = header[EI_DATA];
    // e_machine follows e_type, in the file's byte order.
    const unsigned char* machine = header + EI_NIDENT + 2;
    identity.machine = static_cast<std::uint16_t>(identity.byteOrder == ELFDATA2MSB
                                                      ? machine[0] << 8 | machine[1]
                                                      : machine[1] << 8 | machine[0]);
    return identity;
}

// The loader passes over libraries built for another machine or word size,
// which multiarch systems keep side by side (Debian lists i386 directories first).
bool IsLoadableLibrary(const std::string& path) {
    if (!IsRegularFile(path)) {
        return false;
    }
    static const std::optional<ElfIdentity> ownIdentity = ReadElfIdentity("/proc/self/exe");
    return !ownIdentity || ReadElfIdentity(path) == ownIdentity;
}

bool HasDirectory(const std::string& path) {
    return path.find('/') != std::string::npos;
}

// "dir/name.dll" -> "dir/libname.so"; nothing for other names.
std::optional<std::string> LinuxLibraryName(const std::string& path) {
    const std::size_t nameStart = path.rfind('/') + 1; // npos + 1 == 0
    const std::string name = path.substr(nameStart);
    constexpr std::string_view kSuffix = ".dll";
    if (name.size() <= kSuffix.size()) {
        return std::nullopt;
    }
    const std::string suffix = name.substr(name.size() - kSuffix.size());
    if (!std::equal(
            suffix.begin(), suffix.end(), kSuffix.begin(), kSuffix.end(),
            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
        return std::nullopt;
    }
    return path.substr(0, nameStart) + "lib" + name.substr(0, name.size() - kSuffix.size()) + ".so";
}

void AddDirectory(std::vector<std::string>& directories, std::string directory) {
    while (directory.size() > 1 && directory.back() == '/') {
        directory.pop_back();
    }
    if (std::find(directories.begin(), directories.end(), directory) == directories.end()) {
        directories.push_back(std::move(directory));
    }
}

void AddConfiguredDirectories(const std::string& configFile, std::vector<std::string>& directories,
                              int depth);

void AddIncludedConfigurations(const std::string& configFile, const std::string& pattern,
                               std::vector<std::string>& directories, int depth) {
    std::string fullPattern = pattern;
    if (fullPattern.front() != '/') {
        const std::size_t slash = configFile.rfind('/');
        fullPattern = configFile.substr(0, slash + 1) + fullPattern;
    }
    glob_t matches{};
    if (glob(fullPattern.c_str(), 0, nullptr, &matches) == 0) {
        for (std::size_t i = 0; i < matches.gl_pathc; ++i) {
            AddConfiguredDirectories(matches.gl_pathv[i], directories, depth + 1);
        }
    }
    globfree(&matches);
}

// The directories of an ld.so.conf-style file: one or more per line, "#"
// comments, "include <globs>" lines naming further files, "hwcap" lines ignored.
void AddConfiguredDirectories(const std::string& configFile, std::vector<std::string>& directories,
                              int depth) {
    if (depth > kMaxConfigDepth) {
        return;
    }
    std::ifstream config(configFile);
    std::string line;
    while (std::getline(config, line)) {
        line = line.substr(0, line.find('#'));
        std::replace_if(
            line.begin(), line.end(), [](char c) { return c == ':' || c == ',' || c == '\t'; },
            ' ');
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word == "hwcap") {
            continue;
        }
        if (word == "include") {
            while (words >> word) {
                AddIncludedConfigurations(configFile, word, directories, depth);
            }
            continue;
        }
        do {
            if (word.front() == '/') {
                AddDirectory(directories, word);
            }
        } while (words >> word);
    }
}

std::string CurrentDirectoryPrefix() {
    std::string directory = WorkingDirectory();
    return directory.empty() || directory.back() == '/' ? directory : directory + "/";
}

// The loader's search order: LD_LIBRARY_PATH as it is now, the directories of
// /etc/ld.so.conf, then the default system directories.
std::vector<std::string> LoaderDirectories() {
    std::vector<std::string> directories;
    if (const char* libraryPath = std::getenv("LD_LIBRARY_PATH")) {
        std::string entries = libraryPath;
        std::replace(entries.begin(), entries.end(), ';', ':');
        std::istringstream stream(entries);
        std::string entry;
        while (std::getline(stream, entry, ':')) {
            // The loader reads an empty entry as the current directory.
            AddDirectory(directories, entry.empty() ? WorkingDirectory() : entry);
        }
    }
    AddConfiguredDirectories("/etc/ld.so.conf", directories, 0);
    if (kMultiarch != nullptr) {
        AddDirectory(directories, std::string("/lib/") + kMultiarch);
        AddDirectory(directories, std::string("/usr/lib/") + kMultiarch);
    }
    if constexpr (sizeof(void*) == 8) {
        AddDirectory(directories, "/lib64");
        AddDirectory(directories, "/usr/lib64");
    }
    AddDirectory(directories, "/lib");
    AddDirectory(directories, "/usr/lib");
    return directories;
}

// The file the loader would take for a name (a POSIX path), as a full file name.
std::optional<std::string> FindOnLoaderPath(const std::string& name) {
    if (HasDirectory(name)) {
        if (!IsRegularFile(name)) {
            return std::nullopt;
        }
        return name.front() == '/' ? name : CurrentDirectoryPrefix() + name;
    }
    for (const std::string& directory : LoaderDirectories()) {
        std::string candidate = directory + "/" + name;
        if (IsLoadableLibrary(candidate)) {
            return candidate.front() == '/' ? candidate : CurrentDirectoryPrefix() + candidate;
        }
    }
    return std::nullopt;
}

LibraryHandle OpenLibrary(const std::string& path) {
    dlerror();
    errno = 0;
    LibraryHandle handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = dlerror();
        // dlopen does not say by errno whether it found no file or an unusable one.
        const int code = errno != 0 ? errno : FindOnLoaderPath(path) ? ELIBBAD : ENOENT;
        RecordError(static_cast<std::uint32_t>(code), text != nullptr ? text : "");
    }
    return handle;
}

} // namespace

std::optional<std::string> FindLibraryOnSearchPath(const std::string& fileName) {
    const std::string name = ToPosixPath(fileName);
    std::optional<std::string> found = FindOnLoaderPath(name);
    if (!found) {
        if (const auto linuxName = LinuxLibraryName(name)) {
            found = FindOnLoaderPath(*linuxName);
        }
    }
    if (!found) {
        RecordError(ENOENT, ErrorText(ENOENT));
    }
    return found;
}

LibraryHandle LoadSharedLibrary(const std::string& fileName) {
    const std::string name = ToPosixPath(fileName);
    const std::optional<std::string> linuxName = LinuxLibraryName(name);

    // The loader never looks into the current directory; Windows looks there
    // first, and so do we. A file found there is final, whether it loads or not.
    // It is opened by its full name: the loader takes a library it opened
    // before under the same name ("./x.so" from another directory) for it.
    if (!HasDirectory(name)) {
        for (const std::string* candidate : {&name, linuxName ? &*linuxName : nullptr}) {
            if (candidate != nullptr && IsRegularFile("./" + *candidate)) {
                const std::string directory = CurrentDirectoryPrefix();
                return OpenLibrary((directory.empty() ? "./" : directory) + *candidate);
            }
        }
    }

    if (LibraryHandle handle = OpenLibrary(name)) {
        return handle;
    }
    if (!linuxName) {
        return nullptr;
    }
    const std::uint32_t firstCode = LastErrorCode();
    const std::string firstText = LastErrorText();
    if (LibraryHandle handle = OpenLibrary(*linuxName)) {
        return handle;
    }
    // Unless the Linux name exists and failed for a reason of its own, the
    // caller learns why the name it gave failed.
    if (!FindOnLoaderPath(*linuxName)) {
        RecordError(firstCode, firstText);
    }
    return nullptr;
}

void* FindEntryPoint(LibraryHandle library, const char* name) {
    if (library == nullptr) {
        // dlsym would search every loaded library instead.
        RecordError(EINVAL, ErrorText(EINVAL));
        return nullptr;
    }
    dlerror();
    void* address = dlsym(library, name);
    if (address == nullptr) {
        const char* text = dlerror();
        RecordError(ENOENT, text != nullptr ? text : ErrorText(ENOENT));
    }
    return address;
}

void FreeSharedLibrary(LibraryHandle library) {
    if (library != nullptr && dlclose(library) != 0) {
        const char* text = dlerror();
        RecordError(EINVAL, text != nullptr ? text : ErrorText(EINVAL));
    }
}

} // namespace qel::platform
