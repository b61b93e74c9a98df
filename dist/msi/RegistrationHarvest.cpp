// qel_registration_harvest MODULE FILE-ID FOLDER-ID OUTPUT — writes what the
// module's DllRegisterServer writes as the registry values of a Windows
// Installer component (WiX RegistryValue elements, one a line), so that the
// packages register exactly what self-registration does and cannot drift from it.
//
// The module registers itself in this process with the predefined keys
// redirected (RegOverridePredefKey) into a scratch key: nothing reaches the
// real registry. Each value it writes becomes one RegistryValue, the module's
// path becoming [#FILE-ID] (or [!FILE-ID] where it wrote the short form) and
// its folder [FOLDER-ID]. The module is loaded from a folder with a blank in
// its name, so that the long and the short form of its path differ and each
// is recognised. The registry view is not harvested: the bitness of the
// component that carries a value chooses it, as the bitness of regsvr32 does.
// A value the packages cannot carry, or a path in the harvest folder that is
// not the module's, fails the harvest.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct THarvestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string Utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                        nullptr, nullptr);
    return result;
}

std::wstring Wide(const std::string& text) {
    const int size =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

void Check(bool succeeded, const std::string& step) {
    if (!succeeded) {
        throw THarvestError(step + " failed (error " + std::to_string(GetLastError()) + ")");
    }
}

void CheckStatus(LSTATUS status, const std::string& step) {
    if (status != ERROR_SUCCESS) {
        throw THarvestError(step + " failed (error " + std::to_string(status) + ")");
    }
}

// The predefined roots the module could write to, each redirected to a subkey
// of the scratch key while it registers.
struct TRoot {
    HKEY predefined;
    const wchar_t* name; // as WiX names the root
};
const TRoot kRoots[] = {
    {HKEY_CLASSES_ROOT, L"HKCR"}, {HKEY_LOCAL_MACHINE, L"HKLM"}, {HKEY_CURRENT_USER, L"HKCU"}};

struct TValue {
    std::wstring root;
    std::wstring key;
    std::wstring name; // empty: the key's default value
    DWORD type;
    std::vector<BYTE> data;
};

class TScratchKey {
public:
    TScratchKey() {
        path_ = L"Software\\QelRegistrationHarvest\\" + std::to_wstring(GetCurrentProcessId());
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        CheckStatus(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, &key_, nullptr),
                    "creating the scratch key");
    }
    ~TScratchKey() {
        RegCloseKey(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\QelRegistrationHarvest");
    }
    TScratchKey(const TScratchKey&) = delete;
    TScratchKey& operator=(const TScratchKey&) = delete;

    HKEY Get() const { return key_; }

private:
    std::wstring path_;
    HKEY key_ = nullptr;
};

// The predefined keys redirected into the scratch key for the lifetime of this object.
class TRedirectedRoots {
public:
    explicit TRedirectedRoots(HKEY scratch) {
        for (const TRoot& root : kRoots) {
            HKEY key = nullptr;
            CheckStatus(RegCreateKeyExW(scratch, root.name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                        &key, nullptr),
                        "creating a scratch root");
            keys_.push_back(key);
        }
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            CheckStatus(RegOverridePredefKey(kRoots[i].predefined, keys_[i]),
                        "redirecting a predefined key");
        }
    }
    ~TRedirectedRoots() {
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            RegOverridePredefKey(kRoots[i].predefined, nullptr);
            RegCloseKey(keys_[i]);
        }
    }
    TRedirectedRoots(const TRedirectedRoots&) = delete;
    TRedirectedRoots& operator=(const TRedirectedRoots&) = delete;

private:
    std::vector<HKEY> keys_;
};

// Every value below key, and every key that holds neither values nor subkeys
// (type REG_NONE, no name: created empty).
void Collect(HKEY key, const std::wstring& root, const std::wstring& path,
             std::vector<TValue>& values) {
    DWORD subkeys = 0;
    DWORD valueCount = 0;
    DWORD longestName = 0;
    DWORD longestValueName = 0;
    DWORD longestData = 0;
    CheckStatus(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &longestName, nullptr,
                                 &valueCount, &longestValueName, &longestData, nullptr, nullptr),
                "reading a key");
    for (DWORD i = 0; i < valueCount; ++i) {
        std::wstring name(longestValueName + 1, L'\0');
        DWORD nameLength = longestValueName + 1;
        std::vector<BYTE> data(longestData);
        DWORD dataSize = longestData;
        DWORD type = 0;
        CheckStatus(
            RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize),
            "reading a value");
        name.resize(nameLength);
        data.resize(dataSize);
        values.push_back({root, path, name, type, data});
    }
    if (subkeys == 0 && valueCount == 0 && !path.empty()) {
        values.push_back({root, path, L"", REG_NONE, {}});
    }
    for (DWORD i = 0; i < subkeys; ++i) {
        std::wstring name(longestName + 1, L'\0');
        DWORD nameLength = longestName + 1;
        CheckStatus(
            RegEnumKeyExW(key, i, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr),
            "reading a subkey");
        name.resize(nameLength);
        HKEY subkey = nullptr;
        CheckStatus(RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, &subkey), "opening a subkey");
        Collect(subkey, root, path.empty() ? name : path + L"\\" + name, values);
        RegCloseKey(subkey);
    }
}

std::wstring LongPath(const std::wstring& path) {
    const DWORD size = GetLongPathNameW(path.c_str(), nullptr, 0);
    Check(size > 0, "finding the long path of " + Utf8(path));
    std::wstring result(size, L'\0');
    result.resize(GetLongPathNameW(path.c_str(), result.data(), size));
    return result;
}

std::wstring ShortPath(const std::wstring& path) {
    const DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
    Check(size > 0, "finding the short path of " + Utf8(path));
    std::wstring result(size, L'\0');
    result.resize(GetShortPathNameW(path.c_str(), result.data(), size));
    return result;
}

// The module, copied into a folder of its own whose name has a blank.
class THarvestCopy {
public:
    explicit THarvestCopy(const std::wstring& module) {
        wchar_t temp[MAX_PATH + 1];
        Check(GetTempPathW(MAX_PATH + 1, temp) > 0, "finding the temporary folder");
        folder_ = LongPath(temp) + L"qel harvest " + std::to_wstring(GetCurrentProcessId());
        Check(CreateDirectoryW(folder_.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS,
              "creating the harvest folder");
        const std::size_t slash = module.find_last_of(L"\\/");
        path_ = folder_ + L"\\" + (slash == std::wstring::npos ? module : module.substr(slash + 1));
        Check(CopyFileW(module.c_str(), path_.c_str(), FALSE), "copying " + Utf8(module));
    }
    ~THarvestCopy() {
        DeleteFileW(path_.c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    THarvestCopy(const THarvestCopy&) = delete;
    THarvestCopy& operator=(const THarvestCopy&) = delete;

    const std::wstring& Folder() const { return folder_; }
    const std::wstring& Path() const { return path_; }

private:
    std::wstring folder_;
    std::wstring path_;
};

std::vector<TValue> Harvest(const THarvestCopy& copy) {
    HMODULE module = LoadLibraryW(copy.Path().c_str());
    Check(module != nullptr, "loading " + Utf8(copy.Path()));
    using RegisterServer = HRESULT(STDAPICALLTYPE*)();
    const auto registerServer = reinterpret_cast<RegisterServer>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
    std::vector<TValue> values;
    try {
        Check(registerServer != nullptr, "finding DllRegisterServer");
        const TScratchKey scratch;
        {
            const TRedirectedRoots redirected(scratch.Get());
            const HRESULT result = registerServer();
            if (FAILED(result)) {
                char text[16];
                std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(result));
                throw THarvestError(std::string("DllRegisterServer failed with 0x") + text);
            }
        }
        for (const TRoot& root : kRoots) {
            HKEY key = nullptr;
            CheckStatus(RegOpenKeyExW(scratch.Get(), root.name, 0, KEY_READ, &key),
                        "opening a scratch root");
            Collect(key, root.name, L"", values);
            RegCloseKey(key);
        }
    } catch (...) {
        FreeLibrary(module);
        throw;
    }
    FreeLibrary(module);
    return values;
}

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    for (std::size_t at = text.find(from); at != std::wstring::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::wstring Lower(std::wstring text) {
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// The text of a formatted column of the Installer's tables: brackets escaped,
// the module's path as a reference to its file, its folder as a reference to
// the folder. The Installer writes a folder with a trailing backslash, so a
// folder at the end of a text gains one: the one place where the package
// cannot write what the module does (the type library's HELPDIR).
class TFormatter {
public:
    TFormatter(const THarvestCopy& copy, const std::wstring& fileId, const std::wstring& folderId)
        : longPath_(copy.Path()), shortPath_(ShortPath(copy.Path())), folder_(copy.Folder()),
          fileId_(fileId), folderId_(folderId) {}

    struct TText {
        std::wstring text;
        bool folderGainsBackslash = false;
    };

    TText Format(std::wstring text) const {
        // Sentinels that no registry text holds stand for the references until
        // the brackets are escaped.
        ReplaceAll(text, longPath_, std::wstring(1, kFile));
        ReplaceAll(text, shortPath_, std::wstring(1, kShortFile));
        ReplaceAll(text, folder_, std::wstring(1, kFolder));
        const std::wstring lower = Lower(text);
        if (lower.find(Lower(folder_)) != std::wstring::npos ||
            lower.find(Lower(ShortPath(folder_))) != std::wstring::npos) {
            throw THarvestError("a form of the harvest folder's path the package cannot write: " +
                                Utf8(text));
        }
        TText result;
        for (std::size_t i = 0; i < text.size(); ++i) {
            switch (text[i]) {
            case L'[':
                result.text += L"[\\[]";
                break;
            case L']':
                result.text += L"[\\]]";
                break;
            case kFile:
                result.text += L"[#" + fileId_ + L"]";
                break;
            case kShortFile:
                result.text += L"[!" + fileId_ + L"]";
                break;
            case kFolder:
                result.text += L"[" + folderId_ + L"]";
                if (i + 1 == text.size()) {
                    result.folderGainsBackslash = true;
                } else if (text[i + 1] == L'\\') {
                    ++i; // the folder's value ends with it
                } else {
                    throw THarvestError("a path beside the module's: " + Utf8(text));
                }
                break;
            default:
                result.text += text[i];
            }
        }
        return result;
    }

private:
    static constexpr wchar_t kFile = L'\x1';
    static constexpr wchar_t kShortFile = L'\x2';
    static constexpr wchar_t kFolder = L'\x3';
    std::wstring longPath_;
    std::wstring shortPath_;
    std::wstring folder_;
    std::wstring fileId_;
    std::wstring folderId_;
};

std::string Xml(const std::wstring& text) {
    std::string result;
    for (char c : Utf8(text)) {
        switch (c) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        case '"':
            result += "&quot;";
            break;
        default:
            result += c;
        }
    }
    return result;
}

std::wstring StringData(const TValue& value) {
    std::wstring text(value.data.size() / sizeof(wchar_t), L'\0');
    std::copy(value.data.begin(), value.data.begin() + static_cast<std::ptrdiff_t>(text.size() * 2),
              reinterpret_cast<BYTE*>(text.data()));
    while (!text.empty() && text.back() == L'\0') {
        text.pop_back();
    }
    return text;
}

// Key and value names must come out as they are: only the data may refer to the files.
std::wstring PlainText(const TFormatter& formatter, const std::wstring& text) {
    const TFormatter::TText formatted = formatter.Format(text);
    if (formatted.text.find(L"[#") != std::wstring::npos ||
        formatted.text.find(L"[!") != std::wstring::npos || formatted.folderGainsBackslash) {
        throw THarvestError("a path in a registry name: " + Utf8(text));
    }
    return formatted.text;
}

std::string Element(const TValue& value, const TFormatter& formatter) {
    const std::string location =
        "Root=\"" + Xml(value.root) + "\" Key=\"" + Xml(PlainText(formatter, value.key)) + "\"";
    if (value.type == REG_NONE && value.name.empty() && value.data.empty()) {
        // wixl writes no key-creating entries (RegistryKey's ForceCreateOnInstall).
        throw THarvestError("an empty key, which the packages cannot create: " + Utf8(value.key));
    }
    const std::string name =
        value.name.empty() ? "" : " Name=\"" + Xml(PlainText(formatter, value.name)) + "\"";
    std::string type;
    TFormatter::TText data;
    switch (value.type) {
    case REG_SZ:
        type = "string";
        data = formatter.Format(StringData(value));
        // A leading number sign would make the Installer read a number.
        if (!data.text.empty() && data.text.front() == L'#') {
            throw THarvestError("a string value beginning with '#': " + Utf8(data.text));
        }
        break;
    case REG_EXPAND_SZ:
        type = "expandable";
        data = formatter.Format(StringData(value));
        break;
    case REG_DWORD: {
        DWORD number = 0;
        if (value.data.size() != sizeof number) {
            throw THarvestError("a REG_DWORD value of the wrong size");
        }
        std::copy(value.data.begin(), value.data.end(), reinterpret_cast<BYTE*>(&number));
        type = "integer";
        data.text = std::to_wstring(number);
        break;
    }
    default:
        throw THarvestError("a value of registry type " + std::to_string(value.type) + " under " +
                            Utf8(value.key));
    }
    const std::string element = "<RegistryValue " + location + name + " Type=\"" + type +
                                "\" Value=\"" + Xml(data.text) + "\"/>";
    return data.folderGainsBackslash
               ? element + " <!-- the module writes the folder without its trailing backslash -->"
               : element;
}

void Write(const std::string& path, const std::vector<std::string>& elements) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw THarvestError("cannot create " + path);
    }
    std::string text;
    for (const std::string& element : elements) {
        text += element + "\n";
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) {
        throw THarvestError("cannot write " + path);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: qel_registration_harvest MODULE FILE-ID FOLDER-ID OUTPUT\n");
        return 2;
    }
    try {
        const THarvestCopy copy(LongPath(Wide(argv[1])));
        std::vector<TValue> values = Harvest(copy);
        std::sort(values.begin(), values.end(), [](const TValue& a, const TValue& b) {
            return std::tie(a.root, a.key, a.name) < std::tie(b.root, b.key, b.name);
        });
        const TFormatter formatter(copy, Wide(argv[2]), Wide(argv[3]));
        std::vector<std::string> elements;
        for (const TValue& value : values) {
            elements.push_back(Element(value, formatter));
        }
        if (elements.empty()) {
            throw THarvestError("DllRegisterServer wrote nothing");
        }
        Write(argv[4], elements);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qel_registration_harvest: %s: %s\n", argv[1], error.what());
        return 1;
    }
}
