/*
 * Checks how a string pool lays names out in its file and grows it. Offset 0 is the empty name,
 * each added name follows with its NUL, and one more zero byte marks the end of the used area,
 * which reopening recovers. The file grows in 4096-byte steps, and a mapping handed out earlier
 * keeps reading what it knew. Resolve stops at the used size it is given, and a pool limit or a
 * refused disk growth makes the add fail.
 */
#include "Data/Store/StringPool.h"
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace orle::data_test
{
namespace
{

TEST(StringPoolTest, NewPoolStoresNamesAfterTheEmptyNameWithAnEndMarker)
{
    TemporaryFolder folder;
    StringPool pool(File(folder / "Strings.bin"));
    // Main takes bytes 1 to 4 and its NUL byte 5, so Render starts at 6; its NUL at 12 makes the
    // used size 13, and the zero at 13 is the end marker.
    EXPECT_EQ(pool.Add("Main"), 1u);
    EXPECT_EQ(pool.Add("Render"), 6u);
    EXPECT_EQ(pool.GetUsedSize(), 13u);
    ExpectFileBytes(folder / "Strings.bin", Bytes().Zeros(1).Text("Main").Zeros(1).Text("Render").Zeros(2), 4096);
}

TEST(StringPoolTest, EmptyTextHasOffsetZeroAndWritesNothing)
{
    TemporaryFolder folder;
    StringPool pool(File(folder / "Strings.bin"));
    // The empty name is the one already at offset 0, so nothing is appended and the used size
    // stays at the single leading byte.
    EXPECT_EQ(pool.Add(""), 0u);
    EXPECT_EQ(pool.GetUsedSize(), 1u);
}

TEST(StringPoolTest, ANameAddedTwiceIsStoredTwice)
{
    TemporaryFolder folder;
    StringPool pool(File(folder / "Strings.bin"));
    EXPECT_EQ(pool.Add("Update"), 1u);
    // There is no deduplication: the first copy takes bytes 1 to 7 with its NUL, so the second
    // lands at 8.
    EXPECT_EQ(pool.Add("Update"), 8u);
}

TEST(StringPoolTest, LongTextsGrowTheFileInSteps)
{
    struct Case
    {
        size_t length;
        int64_t size;
    };
    // The bytes needed are 1 leading byte, the text, its NUL and the end marker. So 4093 needs
    // exactly 4096 and fits, while 4094 needs 4097 and takes a second step; 5000 needs 5003 and
    // 9000 needs 9003.
    const Case cases[] = {{5000, 8192}, {9000, 12288}, {4093, 4096}, {4094, 8192}};
    for(const Case& entry : cases)
    {
        TemporaryFolder folder;
        StringPool pool(File(folder / "Strings.bin"));
        const std::string text(entry.length, 'x');
        EXPECT_EQ(pool.Add(text), 1u) << entry.length;
        EXPECT_EQ(File(folder / "Strings.bin").GetFileSize(), entry.size) << entry.length;
        EXPECT_EQ(StringPool::Resolve(pool.GetMapping().get(), pool.GetUsedSize(), 1), text);
    }
}

TEST(StringPoolTest, ReopeningContinuesAfterTheUsedArea)
{
    TemporaryFolder folder;
    {
        StringPool pool(File(folder / "Strings.bin"));
        ASSERT_EQ(pool.Add("Main"), 1u);
        ASSERT_EQ(pool.Add("Render"), 6u);
    }
    StringPool reopened(File(folder / "Strings.bin"));
    EXPECT_EQ(reopened.GetUsedSize(), 13u);
    // The reopened pool recovered the used size 13 from the file, so the next name goes where the
    // end marker was.
    EXPECT_EQ(reopened.Add("Next"), 13u);

    TemporaryFolder emptyFolder;
    {
        StringPool pool(File(emptyFolder / "Strings.bin"));
    }
    StringPool reopenedEmpty(File(emptyFolder / "Strings.bin"));
    // A pool closed with no names reopens with its first name at 2, not at 1 as in a fresh pool.
    EXPECT_EQ(reopenedEmpty.Add("First"), 2u);
}

TEST(StringPoolTest, AMappingTakenBeforeGrowthStillReadsEveryNameItKnew)
{
    TemporaryFolder folder;
    StringPool pool(File(folder / "Strings.bin"));
    ASSERT_EQ(pool.Add("Main"), 1u);
    const std::shared_ptr<MappedFile> old = pool.GetMapping();
    const uint64_t oldUsed = pool.GetUsedSize();
    // A small growth extends the file under the same mapping; one past its reserved space replaces the mapping.
    ASSERT_TRUE(pool.Add(std::string(10000, 'y')).has_value());
    EXPECT_EQ(pool.GetMapping(), old);
    ASSERT_TRUE(pool.Add(std::string(3 << 20, 'z')).has_value());
    EXPECT_NE(pool.GetMapping(), old);
    // The used size is 6 after Main and 10007 after the y's. The z's, their NUL and the end marker
    // bring it to 3155737 bytes, which round up to 771 steps of 4096.
    EXPECT_EQ(File(folder / "Strings.bin").GetFileSize(), int64_t(((10006 + (3 << 20) + 1) / 4096 + 1) * 4096));
    EXPECT_EQ(StringPool::Resolve(old.get(), oldUsed, 1), "Main");
    EXPECT_EQ(StringPool::Resolve(pool.GetMapping().get(), pool.GetUsedSize(), 1), "Main");
}

TEST(StringPoolTest, ResolveNeverReadsPastTheUsedSize)
{
    TemporaryFolder folder;
    StringPool pool(File(folder / "Strings.bin"));
    ASSERT_EQ(pool.Add("Main"), 1u);
    // Resolve reads from the offset up to a NUL or the used size. Offset 6 equals the used size
    // and yields empty, a used size of 3 stops Main after bytes 1 and 2, and a null mapping yields
    // empty.
    EXPECT_EQ(StringPool::Resolve(pool.GetMapping().get(), pool.GetUsedSize(), 2), "ain");
    EXPECT_EQ(StringPool::Resolve(pool.GetMapping().get(), pool.GetUsedSize(), 6), "");
    EXPECT_EQ(StringPool::Resolve(pool.GetMapping().get(), 3, 1), "Ma");
    EXPECT_EQ(StringPool::Resolve(nullptr, 100, 1), "");
}

TEST(StringPoolTest, AUsedSizeBeyondThirtyTwoBitsIsNotCutToItsLowBits)
{
    // A pool read back from a damaged session can report more than 4 GiB; truncated to 32 bits, 2^32 + 3 would cut
    // every name after two bytes.
    TemporaryFolder folder;
    StringPool pool(File(folder / "Strings.bin"));
    ASSERT_EQ(pool.Add("Main"), 1u);
    EXPECT_EQ(StringPool::Resolve(pool.GetMapping().get(), (uint64_t(1) << 32) + 3, 1), "Main");
}

TEST(StringPoolTest, APoolWithoutAnEndMarkerContinuesAtItsEnd)
{
    // A damaged pool: names fill the file without a NUL pair.
    TemporaryFolder folder;
    std::string bytes(4096, 'a');
    bytes[0] = '\0';
    folder.WriteFile("Strings.bin", bytes);
    StringPool pool(File(folder / "Strings.bin"));
    // With no NUL pair the whole 4096-byte file counts as used, so Next is appended at 4096 and
    // the file takes its next step to 8192.
    EXPECT_EQ(pool.GetUsedSize(), 4096u);
    EXPECT_EQ(pool.Add("Next"), 4096u);
    EXPECT_EQ(File(folder / "Strings.bin").GetFileSize(), 8192);
}

TEST(StringPoolTest, APoolRefusesToGrowPastItsLimit)
{
    TemporaryFolder folder;
    LogRecorder recorder;
    StringPool pool(File(folder / "Strings.bin"), 8192);
    EXPECT_TRUE(pool.Add(std::string(8000, 'x')).has_value());
    // 8000 x's bring the used size to 8002. 200 more would need 8204 bytes, past the 8192 limit,
    // so the add is refused and the file keeps its size.
    EXPECT_FALSE(pool.Add(std::string(200, 'y')).has_value());
    EXPECT_EQ(File(folder / "Strings.bin").GetFileSize(), 8192);
    EXPECT_TRUE(HasLine(recorder, "ERRR", "the pool would pass 8192 bytes"));
}

TEST(StringPoolTest, AGrowthTheDiskRefusesFailsTheAdd)
{
    TemporaryFolder folder;
    StringPool pool(File(folder / "Strings.bin"));
    LogRecorder recorder;
    std::optional<uint32_t> offset;
    {
        const FileSizeLimit limit(4096);
        // This add needs 5003 bytes, more than the 4096 given to the limit in this scope.
        offset = pool.Add(std::string(5000, 'x'));
    }
    EXPECT_FALSE(offset.has_value());
    // The failed add left the used size at 1, so the next name still starts right after the empty
    // name.
    EXPECT_EQ(pool.Add("Main"), 1u);
    EXPECT_TRUE(HasLine(recorder, "ERRR", "orle::StringPool::Add: Failed growing"));
}

} // namespace
} // namespace orle::data_test
