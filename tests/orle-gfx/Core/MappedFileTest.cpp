/*
 * Tests MappedFile::Open: the mapped length it reports, how it grows but never shrinks the file,
 * that writes through the mapping reach the file, and that each failure returns null, logs an ERRR
 * line and leaves the file size as it was. Table-driven cases each get a fresh TemporaryFolder and
 * a SCOPED_TRACE name, and LogRecorder captures the log lines that the failure cases search. The
 * growth beyond the file size limit runs in a child process, because it changes the process's
 * resource limit and its handling of SIGXFSZ.
 */
#include "Core/MappedFile.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orle
{
namespace
{

using files_test::LogRecorder;
using files_test::TemporaryFolder;

// A file of size bytes whose byte i is (i * 7 + 3) mod 251, so that every position can be checked.
std::string MakePattern(size_t size)
{
    std::string bytes(size, '\0');
    for(size_t index = 0; index < size; ++index)
    {
        // Byte 0 is 3, byte 1 is 10, and byte 36 is (252 + 3) mod 251 = 4.
        bytes[index] = char((index * 7 + 3) % 251);
    }
    return bytes;
}

int64_t SizeOnDisk(const std::string& path)
{
    struct stat status
    {
    };
    // -1 stands for a path that does not exist, so a failure case can check that Open did not
    // create the file.
    return stat(path.c_str(), &status) == 0 ? int64_t(status.st_size) : -1;
}

// ---- Sizes ----

struct SizeCase
{
    const char* name;
    std::optional<size_t> existingSize; // no value: the file does not exist
    uint64_t requestedSize;
    uint64_t expectedMappedSize;
    int64_t expectedFileSize;
};

TEST(MappedFileTest, MapsTheRequestedSizeGrowingButNeverShrinkingTheFile)
{
    // Size 0 maps the whole existing file; a smaller request maps fewer bytes but leaves the file
    // alone, so an 8192-byte file mapped at 4096 stays 8192 on disk.
    const SizeCase cases[] = {
        {"a new file in new folders", std::nullopt, 4096, 4096, 4096},
        {"growth of an existing file", 4096, 8192, 8192, 8192},
        {"exactly the existing size", 4096, 4096, 4096, 4096},
        {"less than the existing size", 8192, 4096, 4096, 8192},
        {"size 0 maps the whole existing file", 100, 0, 100, 100},
        {"an odd size", 10, 4097, 4097, 4097},
    };
    for(const SizeCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        TemporaryFolder folder;
        // The folders x and y do not exist yet; Open must create them, as the first case requires.
        const std::string path = folder / "x/y/Strings.bin";
        const std::string pattern = MakePattern(testCase.existingSize.value_or(0));
        if(testCase.existingSize.has_value())
        {
            folder.WriteFile("x/y/Strings.bin", pattern);
        }

        const std::unique_ptr<MappedFile> mapped = MappedFile::Open(File(path), testCase.requestedSize);

        ASSERT_NE(mapped, nullptr);
        EXPECT_EQ(mapped->GetSize(), testCase.expectedMappedSize);
        EXPECT_EQ(mapped->GetPath(), path);
        EXPECT_EQ(SizeOnDisk(path), testCase.expectedFileSize);
        // Bytes below the smaller of old file size and mapped size keep the pattern; in the
        // odd-size case that is the first 10 of 4097, and bytes 10 to 4096 must be zero.
        const size_t keptBytes = std::min<size_t>(pattern.size(), size_t(mapped->GetSize()));
        EXPECT_EQ(std::memcmp(mapped->GetData(), pattern.data(), keptBytes), 0) << "existing bytes changed";
        for(uint64_t index = keptBytes; index < mapped->GetSize(); ++index)
        {
            ASSERT_EQ(mapped->GetData()[index], 0) << "new byte " << index << " is not zero";
        }
    }
}

TEST(MappedFileTest, WritesThroughTheMappingReachTheFile)
{
    TemporaryFolder folder;
    const std::string path = folder / "Strings.bin";
    {
        const std::unique_ptr<MappedFile> mapped = MappedFile::Open(File(path), 16);
        ASSERT_NE(mapped, nullptr);
        // Five bytes including the terminating zero, written at offset 1.
        std::memcpy(mapped->GetData() + 1, "Main", 5);
    }
    // Read after the mapping has been destroyed, so the bytes come from the file itself.
    EXPECT_EQ(TemporaryFolder::ReadFile(path), std::string("\0Main\0\0\0\0\0\0\0\0\0\0\0", 16));
}

TEST(MappedFileTest, AnOlderMappingStaysValidAndSharesItsBytesWithALargerOne)
{
    TemporaryFolder folder;
    const File path(folder / "Strings.bin");
    std::shared_ptr<MappedFile> older = MappedFile::Open(path, 4096);
    ASSERT_NE(older, nullptr);
    older->GetData()[10] = 42;

    std::shared_ptr<MappedFile> larger = MappedFile::Open(path, 8192);
    ASSERT_NE(larger, nullptr);
    // Both mappings show the same file bytes, whichever one is written through.
    EXPECT_EQ(larger->GetData()[10], 42);
    larger->GetData()[11] = 43;
    EXPECT_EQ(older->GetData()[11], 43);

    // The owner replaces its mapping; a reader that took the old one keeps reading it.
    std::shared_ptr<MappedFile> reader = older;
    older = larger;
    EXPECT_EQ(reader->GetData()[10], 42);
    EXPECT_EQ(reader->GetSize(), 4096u);
}

TEST(MappedFileTest, AFileNameWithoutAFolderLiesInTheWorkingFolder)
{
    TemporaryFolder folder;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.GetPath());
    std::unique_ptr<MappedFile> mapped = MappedFile::Open(File("Strings.bin"), 64);
    const bool opened = mapped != nullptr;
    // The mapping is released before the working folder is restored, and the folder is restored
    // before any check so a failed check cannot leave it changed for later tests.
    mapped.reset();
    std::filesystem::current_path(previous);

    EXPECT_TRUE(opened);
    EXPECT_EQ(SizeOnDisk(folder / "Strings.bin"), 64);
}

// ---- Failures ----

struct FailureCase
{
    const char* name;
    const char* relativePath;
    uint64_t size;
    const char* expectedText;   // part of the logged line
    bool needsPermissionChecks; // root ignores file permissions, so the case cannot fail for root
};

TEST(MappedFileTest, FailuresGiveNothingLogAnErrorAndLeaveTheFileAsItWas)
{
    const FailureCase cases[] = {
        {"an empty file with size 0", "empty.bin", 0, "the file is empty", false},
        {"a folder that cannot be created under a file", "plain.bin/Strings.bin", 4096, "Failed creating the folder",
         false},
        {"a path that names an existing folder", "folder", 4096, "Failed opening", false},
        {"a growth no file system can hold", "small.bin", uint64_t(1) << 62, "Failed growing", false},
        {"a size beyond the largest file offset", "small.bin", UINT64_MAX, "exceed the largest possible file", false},
        {"a read-only file", "readonly.bin", 4096, "Failed opening", true},
    };
    for(const FailureCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // Root can open the read-only file for writing anyway, so that case is skipped.
        if(testCase.needsPermissionChecks && geteuid() == 0)
        {
            continue;
        }
        TemporaryFolder folder;
        folder.WriteFile("empty.bin", "");
        folder.WriteFile("plain.bin", "plain");
        folder.WriteFile("small.bin", MakePattern(100));
        folder.WriteFile("readonly.bin", MakePattern(100));
        // 0400 leaves only read access for the owner, so opening it for a writable mapping fails.
        chmod((folder / "readonly.bin").c_str(), 0400);
        std::filesystem::create_directory(folder / "folder");
        const std::string path = folder / testCase.relativePath;
        // -1 for paths that do not exist, such as the one under plain.bin.
        const int64_t sizeBefore = SizeOnDisk(path);
        LogRecorder log;

        EXPECT_EQ(MappedFile::Open(File(path), testCase.size), nullptr);

        EXPECT_EQ(SizeOnDisk(path), sizeBefore);
        bool found = false;
        for(const files_test::LoggedLine& line : log.GetLines())
        {
            // One matching line is enough; other lines may be logged alongside it.
            found = found || (line.level == "ERRR" && line.text.starts_with("orle::MappedFile::Open: ") &&
                              line.text.find(testCase.expectedText) != std::string::npos);
        }
        EXPECT_TRUE(found) << "no error line containing '" << testCase.expectedText << "'";
    }
}

// Runs in a child process: with the file size limit just above the file, growing it fails the way a full disk does
// (EFBIG instead of ENOSPC), and Open must report that instead of handing out a mapping that raises SIGBUS (or
// SIGXFSZ) on its first write. The exit code tells which check failed.
int GrowBeyondTheFileSizeLimit()
{
    TemporaryFolder folder;
    folder.WriteFile("Strings.bin", MakePattern(4096));
    const std::string path = folder / "Strings.bin";
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit of 8192, twice the 4096-byte file, so 1 << 20 lies beyond the limit and
    // 8192 within it.
    const rlimit limit{8192, 8192};
    if(setrlimit(RLIMIT_FSIZE, &limit) != 0)
    {
        return 10;
    }
    if(MappedFile::Open(File(path), 1 << 20) != nullptr)
    {
        return 1;
    }
    if(SizeOnDisk(path) != 4096)
    {
        return 2;
    }
    // A growth within the limit still works.
    const std::unique_ptr<MappedFile> mapped = MappedFile::Open(File(path), 8192);
    if(mapped == nullptr)
    {
        return 3;
    }
    // Writing the last byte shows the grown page is backed by the file; had the growth not reached
    // the disk, this write would raise a signal and the child would not exit with 0.
    mapped->GetData()[8191] = 1;
    return 0;
}

TEST(MappedFileDeathTest, AGrowthTheDiskCannotHoldFailsCleanlyInsteadOfRaisingSigbusLater)
{
    // The threadsafe style runs the child as a fresh start of the test program rather than a fork
    // of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // exit passes the helper's result out as the exit code; 0 means every check passed, any other
    // value names the step that failed.
    EXPECT_EXIT(std::exit(GrowBeyondTheFileSizeLimit()), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace orle
