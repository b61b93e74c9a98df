#include "platform/Platform.h"
#include "platform/tests/PlatformTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace qel::platform {
namespace {

// Asked for by its Windows name on every platform.
constexpr const char* kTestLibrary = "qelptest.dll";

#ifdef _WIN32
constexpr const char* kTestLibraryFile = "qelptest.dll";
constexpr const char* kSearchPathVariable = "PATH";
constexpr const char* kSearchPathSeparator = ";";
constexpr const char* kSystemLibrary = "kernel32.dll";
#else
constexpr const char* kTestLibraryFile = "libqelptest.so";
constexpr const char* kSearchPathVariable = "LD_LIBRARY_PATH";
constexpr const char* kSearchPathSeparator = ":";
constexpr const char* kSystemLibrary = "libc.so.6";
#endif

using AddFunction = int (*)(int, int);

// Up to and including the last separator, as the caller takes it.
std::string DirectoryPart(const std::string& fileName) {
    return fileName.substr(0, fileName.find_last_of("\\/") + 1);
}

TEST(LibraryTest, FoundOnTheSearchPathThenLoadedByRelativeNameFromItsDirectory) {
    const std::string directory = test::TestLibraryDirectory();

    // Neither the search path nor the current directory holds it yet.
    EXPECT_FALSE(FindLibraryOnSearchPath(kTestLibrary));
    EXPECT_EQ(LoadSharedLibrary(kTestLibrary), nullptr);
    EXPECT_TRUE(test::IsTrimmedSystemText(LastErrorText()));

    std::optional<std::string> found;
    {
        const auto previous = test::ScopedEnvironmentVariable::Get(kSearchPathVariable);
        const test::ScopedEnvironmentVariable searchPath(
            kSearchPathVariable,
            previous ? directory + kSearchPathSeparator + *previous : directory);
        found = FindLibraryOnSearchPath(kTestLibrary);
    }
    ASSERT_TRUE(found) << LastErrorText();
    EXPECT_TRUE(
        std::filesystem::equivalent(*found, std::filesystem::path(directory) / kTestLibraryFile))
        << *found;

    // With the search path restored, only the current directory can supply it.
    const std::string previousDirectory = WorkingDirectory();
    ASSERT_TRUE(ChangeWorkingDirectory(DirectoryPart(*found))) << LastErrorText();
    const LibraryHandle library = LoadSharedLibrary(kTestLibrary);
    const std::string loadError = LastErrorText();
    ASSERT_TRUE(ChangeWorkingDirectory(previousDirectory)) << LastErrorText();
    ASSERT_NE(library, nullptr) << loadError;

    const auto add = reinterpret_cast<AddFunction>(FindEntryPoint(library, "qelptest_add"));
    ASSERT_NE(add, nullptr) << LastErrorText();
    EXPECT_EQ(add(40, 2), 42);

    EXPECT_EQ(FindEntryPoint(library, "qelptest_missing"), nullptr);
    EXPECT_NE(LastErrorCode(), 0u);
    EXPECT_TRUE(test::IsTrimmedSystemText(LastErrorText()));
    FreeSharedLibrary(library);
}

TEST(LibraryTest, SystemLibraryIsFoundInTheSystemDirectoriesAndLoads) {
    const std::optional<std::string> found = FindLibraryOnSearchPath(kSystemLibrary);
    ASSERT_TRUE(found) << LastErrorText();
    EXPECT_TRUE(std::filesystem::path(*found).is_absolute()) << *found;
    // The one for this program's machine and word size, where several are installed.
    const LibraryHandle library = LoadSharedLibrary(*found);
    EXPECT_NE(library, nullptr) << LastErrorText();
    FreeSharedLibrary(library);
}

TEST(LibraryTest, MissingLibraryFailsWithTheSystemText) {
    const test::TemporaryDirectory directory;
    for (const std::string& name :
         {std::string("qel-no-such-library.dll"),
          test::BackslashPath(directory.Path() / "missing" / kTestLibrary)}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(FindLibraryOnSearchPath(name));
        EXPECT_NE(LastErrorCode(), 0u);
        EXPECT_EQ(LoadSharedLibrary(name), nullptr);
        EXPECT_NE(LastErrorCode(), 0u);
        EXPECT_TRUE(test::IsTrimmedSystemText(LastErrorText()));
    }
}

TEST(LibraryTest, TheCurrentDirectoryDecidesWhateverOfThatNameIsLoadedAlready) {
    // Two copies of one library in two directories, loaded by the same bare
    // name from each: each load gives the copy of its own directory.
    const test::TemporaryDirectory first, second;
    const std::filesystem::path source =
        std::filesystem::path(test::TestLibraryDirectory()) / kTestLibraryFile;
    std::filesystem::copy_file(source, first.Path() / kTestLibraryFile);
    std::filesystem::copy_file(source, second.Path() / kTestLibraryFile);
    const std::string previousDirectory = WorkingDirectory();
    LibraryHandle libraries[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(ChangeWorkingDirectory(test::BackslashPath((i == 0 ? first : second).Path())))
            << LastErrorText();
        libraries[i] = LoadSharedLibrary(kTestLibrary);
        ASSERT_NE(libraries[i], nullptr) << LastErrorText();
    }
    ASSERT_TRUE(ChangeWorkingDirectory(previousDirectory)) << LastErrorText();
    EXPECT_NE(libraries[0], libraries[1]);
    FreeSharedLibrary(libraries[1]);
    FreeSharedLibrary(libraries[0]);
}

} // namespace
} // namespace qel::platform
