/*
 * Tests ScopedLibrary loading. A bare name is found through the default search and beside the
 * executable, but never in the working folder. A failed load reports loader text that names the
 * library, and moving or releasing a library leaves the source invalid. Two tests copy the system
 * math library to a new name, so that only one search route can find it.
 */
#include "Platform/ScopedLibrary.h"
#include "Platform/ProcessEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace orle
{
namespace
{

namespace fs = std::filesystem;

// libm is on every Linux system and exports cos.
constexpr const char* kSystemLibrary = "libm.so.6";

// Looks in the usual x86-64 library folders for kSystemLibrary's file and returns an empty path if
// none has it, which makes the callers skip.
fs::path FindSystemLibraryFile()
{
    for(const char* folder : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64"})
    {
        const fs::path candidate = fs::path(folder) / kSystemLibrary;
        if(fs::exists(candidate))
        {
            return candidate;
        }
    }
    return {};
}

TEST(ScopedLibraryTest, BareNameIsFoundThroughTheDefaultSearch)
{
    std::string error;
    ScopedLibrary library = ScopedLibrary::Open(kSystemLibrary, error);
    ASSERT_TRUE(library.IsValid()) << error;
    EXPECT_NE(library.GetSymbol("cos"), nullptr);
    EXPECT_EQ(library.GetSymbol("no_such_symbol_in_libm"), nullptr);
    // After Release the handle is invalid, and looking up a symbol that resolved before gives
    // null.
    library.Release();
    EXPECT_FALSE(library.IsValid());
    EXPECT_EQ(library.GetSymbol("cos"), nullptr);
}

TEST(ScopedLibraryTest, MissingLibraryGivesTheLoaderText)
{
    std::string error;
    ScopedLibrary library = ScopedLibrary::Open("libno-such-library-here.so", error);
    EXPECT_FALSE(library.IsValid());
    EXPECT_NE(error.find("libno-such-library-here.so"), std::string::npos) << error;
}

TEST(ScopedLibraryTest, MovingHandsTheModuleOn)
{
    std::string error;
    ScopedLibrary first = ScopedLibrary::Open(kSystemLibrary, error);
    ASSERT_TRUE(first.IsValid());
    ScopedLibrary second(std::move(first));
    EXPECT_FALSE(first.IsValid());
    ASSERT_TRUE(second.IsValid());
    ScopedLibrary third;
    third = std::move(second);
    EXPECT_FALSE(second.IsValid());
    EXPECT_NE(third.GetSymbol("cos"), nullptr);
}

// A library in the working folder must not be picked up by name: a program started in a downloaded folder would
// otherwise load whatever lies there.
TEST(ScopedLibraryTest, WorkingFolderIsNeverSearched)
{
    const fs::path source = FindSystemLibraryFile();
    if(source.empty())
    {
        GTEST_SKIP() << "no libm file found to copy";
    }
    // The process id in the folder name keeps runs in separate processes from sharing a folder.
    const fs::path folder = fs::temp_directory_path() / ("orle-cwd-test-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::copy_file(source, folder / "liborle-cwd-only.so", fs::copy_options::overwrite_existing);
    const fs::path previous = fs::current_path();
    // The working folder is process-wide, so it is restored before the expectations below.
    fs::current_path(folder);

    std::string error;
    ScopedLibrary byName = ScopedLibrary::Open("liborle-cwd-only.so", error);
    // A relative path starting with ./ must be refused like a bare name, while the absolute path
    // shows the copy itself loads.
    ScopedLibrary byRelativePath = ScopedLibrary::Open("./liborle-cwd-only.so", error);
    ScopedLibrary byAbsolutePath = ScopedLibrary::Open((folder / "liborle-cwd-only.so").string(), error);

    fs::current_path(previous);
    EXPECT_FALSE(byName.IsValid());
    EXPECT_FALSE(byRelativePath.IsValid());
    EXPECT_TRUE(byAbsolutePath.IsValid()) << error;
    // The copy is released before its folder is removed.
    byAbsolutePath.Release();
    fs::remove_all(folder);
}

TEST(ScopedLibraryTest, BareNameIsFoundBesideTheExecutable)
{
    const fs::path source = FindSystemLibraryFile();
    const std::string executable = GetExecutablePath();
    ASSERT_FALSE(executable.empty());
    if(source.empty())
    {
        GTEST_SKIP() << "no libm file found to copy";
    }
    const fs::path target = fs::path(executable).parent_path() / "liborle-beside-exe.so";
    // overwrite_existing replaces a file already lying at the target.
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);

    std::string error;
    ScopedLibrary library = ScopedLibrary::Open("liborle-beside-exe.so", error);
    EXPECT_TRUE(library.IsValid()) << error;
    EXPECT_NE(library.GetSymbol("cos"), nullptr);
    library.Release();
    fs::remove(target);
}

} // namespace
} // namespace orle
