/*
 * Tests MappedRecordFile with flow records. It covers appending into a memory-mapped file, Refresh
 * publishing new records to readers, growth of the file in fixed steps, release and remapping, and
 * recovery from damaged headers or a refused growth. Each test uses its own temporary folder, and
 * AppendFlow fills a record only when Append returned one.
 */
#include "Data/Store/MappedRecordFile.h"
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

namespace orle::data_test
{
namespace
{

using FlowFile = MappedRecordFile<FlowRecord>;

FlowRecord* AppendFlow(FlowFile& file, int64_t start)
{
    FlowRecord* record = file.Append();
    // Append returns null when the file is unmapped or cannot grow, so the fields are set only on
    // success.
    if(record != nullptr)
    {
        record->start = start;
        record->end = start + 1;
    }
    return record;
}

TEST(MappedRecordFileTest, RefreshWithoutNewRecordsReturnsFalseAndKeepsTheView)
{
    TemporaryFolder folder;
    FlowFile file{File(folder / "Flows.bin")};
    ASSERT_TRUE(file.CreateIfMissing(GetSessionFileVersion()));
    ASSERT_NE(AppendFlow(file, 1), nullptr);
    // The first Refresh publishes the first record; its result is not needed here.
    static_cast<void>(file.Refresh());
    const std::shared_ptr<const void> view = file.GetReadView();
    // Nothing has been appended since, so Refresh reports no change and the view stays the same
    // object.
    EXPECT_FALSE(file.Refresh());
    EXPECT_EQ(file.GetReadView(), view);
    ASSERT_NE(AppendFlow(file, 2), nullptr);
    EXPECT_TRUE(file.Refresh());
    // The new record fits inside the current mapping, so the view is reused and only the record
    // count grows.
    EXPECT_EQ(file.GetReadView(), view);
    EXPECT_EQ(file.GetRecords().size(), 2u);
}

TEST(MappedRecordFileTest, AnOldViewStillReadsItsRecordsAfterThreeGrowths)
{
    TemporaryFolder folder;
    FlowFile file{File(folder / "Flows.bin")};
    ASSERT_TRUE(file.CreateIfMissing(GetSessionFileVersion()));
    for(int64_t index = 0; index < 10; ++index)
    {
        ASSERT_NE(AppendFlow(file, index), nullptr);
    }
    static_cast<void>(file.Refresh());
    const std::shared_ptr<const void> oldView = file.GetReadView();
    const std::span<const FlowRecord> oldRecords = file.GetRecords();
    // 4096 -> 4480 -> 4864 -> 5248 bytes: three growths.
    for(int64_t index = 10; index < 210; ++index)
    {
        ASSERT_NE(AppendFlow(file, index), nullptr);
    }
    // Records follow a 16-byte header at 24 bytes each: 16 + 210 × 24 = 5056 bytes, which needs
    // three 384-byte steps past 4096.
    EXPECT_EQ(File(folder / "Flows.bin").GetFileSize(), 5248);
    EXPECT_TRUE(file.Refresh());
    // The old view keeps its mapping alive through the shared pointer, so its 10 records stay
    // readable after remapping.
    EXPECT_NE(file.GetReadView(), oldView);
    ASSERT_EQ(oldRecords.size(), 10u);
    for(int64_t index = 0; index < 10; ++index)
    {
        EXPECT_EQ(oldRecords[size_t(index)].start, index);
    }
    EXPECT_EQ(file.GetRecords().size(), 210u);
    EXPECT_EQ(file.GetRecords().back().start, 209);
}

TEST(MappedRecordFileTest, ReleaseKeepsOnlyThePathAndMappingAgainFindsTheRecords)
{
    TemporaryFolder folder;
    FlowFile file{File(folder / "Flows.bin")};
    ASSERT_TRUE(file.CreateIfMissing(GetSessionFileVersion()));
    ASSERT_NE(AppendFlow(file, 5), nullptr);
    file.Release();
    EXPECT_FALSE(file.IsMapped());
    EXPECT_TRUE(file.GetRecords().empty());
    ASSERT_TRUE(file.EnsureMapped());
    ASSERT_EQ(file.GetRecords().size(), 1u);
    EXPECT_EQ(file.GetRecords()[0].start, 5);
    ASSERT_NE(AppendFlow(file, 6), nullptr);
    // The write count was restored from the file on remapping, so the second append makes 2.
    EXPECT_EQ(file.GetWriteCount(), 2u);
}

TEST(MappedRecordFileTest, HeaderCountsBeyondTheFileAreClampedToItsSize)
{
    struct Case
    {
        uint64_t headerCount;
        uint64_t expected;
    };
    // 4096 bytes hold (4096 - 16) / 24 = 170 flows.
    const Case cases[] = {{3, 3}, {170, 170}, {171, 170}, {~uint64_t(0), 170}};
    for(const Case& entry : cases)
    {
        TemporaryFolder folder;
        // A 16-byte short header plus 4080 zero bytes makes exactly 4096 bytes, room for 170
        // flows.
        folder.WriteFile("Flows.bin", Bytes().ShortHeader("VTFL", entry.headerCount).Zeros(4080).Get());
        FlowFile file{File(folder / "Flows.bin")};
        ASSERT_TRUE(file.EnsureMapped());
        EXPECT_EQ(file.GetRecords().size(), entry.expected) << entry.headerCount;
        // Both the readable records and the write position are clamped, so a header count of 171
        // yields 170.
        EXPECT_EQ(file.GetWriteCount(), entry.expected) << entry.headerCount;
    }
}

TEST(MappedRecordFileTest, AFileTooShortForItsHeaderIsNotMapped)
{
    TemporaryFolder folder;
    folder.WriteFile("Flows.bin", "VTFL");
    FlowFile file{File(folder / "Flows.bin")};
    LogRecorder recorder;
    // Four bytes cannot hold the 16-byte header, so every later operation refuses as well.
    EXPECT_FALSE(file.EnsureMapped());
    EXPECT_FALSE(file.Refresh());
    EXPECT_EQ(file.Append(), nullptr);
    EXPECT_TRUE(file.GetRecords().empty());
}

TEST(MappedRecordFileTest, AGrowthTheDiskRefusesAppendsNothing)
{
    TemporaryFolder folder;
    FlowFile file{File(folder / "Flows.bin")};
    ASSERT_TRUE(file.CreateIfMissing(GetSessionFileVersion()));
    for(int64_t index = 0; index < 170; ++index)
    {
        ASSERT_NE(AppendFlow(file, index), nullptr);
    }
    LogRecorder recorder;
    {
        // The limit holds only within this scope, and growing past 4096 bytes fails while it
        // lasts.
        const FileSizeLimit limit(4096);
        EXPECT_EQ(file.Append(), nullptr);
    }
    // A failed growth leaves the count and the file size as they were.
    EXPECT_EQ(file.GetWriteCount(), 170u);
    EXPECT_EQ(File(folder / "Flows.bin").GetFileSize(), 4096);
    EXPECT_TRUE(HasLine(recorder, "ERRR", "orle::MappedRecordFile::Append: Failed growing"));
    // Once space is back, appending works again.
    EXPECT_NE(AppendFlow(file, 170), nullptr);
}

} // namespace
} // namespace orle::data_test
