/*
 * Tests reserved mappings, where the mapping is made larger than the file so that the file can
 * later grow without moving the mapped address. GetSize reports the whole reserved length while
 * the file on disk holds only the initial size, and GrowFile extends the file in place up to that
 * reserved length, failing and logging when it cannot.
 */
#include "Core/MappedFile.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace orle
{
namespace
{

using files_test::LogRecorder;
using files_test::TemporaryFolder;

TEST(MappedFileReservedTest, AReservedMappingIsBackedOnlyUpToTheFilesSize)
{
    TemporaryFolder folder;
    const std::unique_ptr<MappedFile> file = MappedFile::OpenReserved(File(folder / "a.bin"), 4096, 1 << 20);
    ASSERT_NE(file, nullptr);
    // GetSize is the reserved length of 1 MiB, not the file size of 4096.
    EXPECT_EQ(file->GetSize(), uint64_t(1 << 20));
    EXPECT_EQ(File(folder / "a.bin").GetFileSize(), 4096);
    std::memset(file->GetData(), 'a', 4096);
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "a.bin"), std::string(4096, 'a'));
}

TEST(MappedFileReservedTest, GrowFileExtendsTheFileUnderTheSameMapping)
{
    TemporaryFolder folder;
    const std::unique_ptr<MappedFile> file = MappedFile::OpenReserved(File(folder / "a.bin"), 4096, 1 << 20);
    ASSERT_NE(file, nullptr);
    uint8_t* const data = file->GetData();
    // Growing from 4096 to 12288 keeps the same base address, so pointers taken before the growth
    // stay valid.
    ASSERT_TRUE(file->GrowFile(12288));
    EXPECT_EQ(File(folder / "a.bin").GetFileSize(), 12288);
    EXPECT_EQ(file->GetData(), data);
    // Byte 12287 is the last one of the grown file; before GrowFile it lay beyond the file's end.
    data[12287] = 'z';
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "a.bin")[12287], 'z');
    // A smaller size leaves the file alone.
    ASSERT_TRUE(file->GrowFile(8192));
    EXPECT_EQ(File(folder / "a.bin").GetFileSize(), 12288);
}

TEST(MappedFileReservedTest, GrowFileRefusesSizesBeyondTheMappingAndFailedReservations)
{
    TemporaryFolder folder;
    const std::unique_ptr<MappedFile> file = MappedFile::OpenReserved(File(folder / "a.bin"), 4096, 65536);
    ASSERT_NE(file, nullptr);
    LogRecorder recorder;
    // 65537 is one byte more than the 65536-byte reservation.
    EXPECT_FALSE(file->GrowFile(65537));
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    // Ignoring SIGXFSZ makes a write past the file size limit fail instead of ending the process;
    // limit and handler are restored before any check runs.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous;
    limit.rlim_cur = 8192;
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool grown = file->GrowFile(16384);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(grown);
    EXPECT_EQ(File(folder / "a.bin").GetFileSize(), 4096);
    // Two lines are expected, and the second names the failed growth.
    ASSERT_EQ(recorder.GetLines().size(), 2u);
    EXPECT_EQ(recorder.GetLines()[1].text.rfind("orle::MappedFile::GrowFile: Failed growing '", 0), 0u);
}

} // namespace
} // namespace orle
