/*
 * Tests an array whose capacity is reserved up front and whose memory is committed in steps as
 * records are appended. Records never move while it grows. Append returns nullptr past the
 * capacity or when committing fails. Truncate shortens it, a second Reserve empties it, and
 * Release drops the capacity to zero.
 */
#include "Core/ReservedArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sys/resource.h>

namespace orle
{
namespace
{

// Sixteen bytes, so the byte sizes below divide evenly into record counts.
struct Record
{
    uint64_t index;
    uint64_t check;
};

TEST(ReservedArrayTest, GrowsAcrossManyCommitStepsWithoutMovingOrLosingRecords)
{
    // Several times the first commit step, so that the array grows in more than one step.
    constexpr size_t kCount = (size_t(40) << 20) / sizeof(Record);
    // 40 MiB of 16-byte records is 2,621,440 of them.
    ReservedArray<Record> records;
    ASSERT_TRUE(records.Reserve(kCount));
    const Record* first = nullptr;
    for(size_t index = 0; index < kCount; ++index)
    {
        // check is derived from index, so a record that was lost or written to the wrong place
        // fails the comparison below.
        Record* record = records.Append({index, index * 2654435761u});
        ASSERT_NE(record, nullptr) << index;
        if(index == 0)
        {
            first = record;
        }
    }
    // The start of the data is still the first record's address, so growth never moved the
    // storage.
    EXPECT_EQ(records.GetData(), first);
    ASSERT_EQ(records.size(), kCount);
    // Samples every 4099th record rather than all 2.6 million.
    for(size_t index = 0; index < kCount; index += 4099)
    {
        ASSERT_EQ(records[index].index, index);
        ASSERT_EQ(records[index].check, index * 2654435761u);
    }
}

TEST(ReservedArrayTest, RefusesARecordBeyondItsCapacity)
{
    ReservedArray<Record> records;
    ASSERT_TRUE(records.Reserve(3));
    for(uint64_t index = 0; index < 3; ++index)
    {
        EXPECT_NE(records.Append({index, 0}), nullptr);
    }
    // The fourth append exceeds the capacity of 3, so it is refused and the size stays 3.
    EXPECT_EQ(records.Append({3, 0}), nullptr);
    EXPECT_EQ(records.size(), 3u);

    ReservedArray<Record> none;
    // A zero reservation succeeds but admits no record at all.
    ASSERT_TRUE(none.Reserve(0));
    EXPECT_EQ(none.Append({0, 0}), nullptr);
    EXPECT_TRUE(none.empty());
}

TEST(ReservedArrayTest, TruncateKeepsTheFirstRecordsAndReservingAgainEmpties)
{
    // 12 MiB of records is 786,432 of them.
    constexpr size_t kCount = (size_t(12) << 20) / sizeof(Record);
    ReservedArray<Record> records;
    ASSERT_TRUE(records.Reserve(kCount));
    for(size_t index = 0; index < kCount; ++index)
    {
        ASSERT_NE(records.Append({index, 1}), nullptr);
    }
    records.Truncate(10);
    ASSERT_EQ(records.size(), 10u);
    EXPECT_EQ(records[9].index, 9u);
    // The memory given back is usable again, and reads as new.
    for(size_t index = 10; index < kCount; ++index)
    {
        Record* record = records.Append({index, 2});
        ASSERT_NE(record, nullptr);
    }
    // The last record holds check 2 from the second round of appends, not 1 from the first.
    EXPECT_EQ(records[kCount - 1].check, 2u);
    // A length past the current size leaves the array unchanged.
    records.Truncate(kCount + 5);
    EXPECT_EQ(records.size(), kCount);

    // Reserving again on a filled array drops its records and sets the capacity to exactly the new
    // count.
    ASSERT_TRUE(records.Reserve(4));
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(records.capacity(), 4u);
    records.Release();
    EXPECT_EQ(records.capacity(), 0u);
    EXPECT_EQ(records.Append({0, 0}), nullptr);
}

TEST(ReservedArrayTest, AnImpossibleReservationFailsCleanly)
{
    ReservedArray<Record> records;
    // SIZE_MAX / 2 records of 16 bytes each exceed the address space, so Reserve fails and leaves
    // no capacity.
    EXPECT_FALSE(records.Reserve(SIZE_MAX / 2));
    EXPECT_EQ(records.capacity(), 0u);
    EXPECT_EQ(records.Append({0, 0}), nullptr);
}

TEST(ReservedArrayTest, AppendReportsWhenTheSystemHasNoMemoryLeft)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps its own accounts of the memory limits";
#else
    ReservedArray<Record> records;
    // 1 GiB reserves 67,108,864 records; the first append commits memory before the limit is
    // lowered.
    ASSERT_TRUE(records.Reserve((size_t(1) << 30) / sizeof(Record)));
    ASSERT_NE(records.Append({0, 0}), nullptr);
    // Committed memory counts against the limit of the process's data; the reservation itself does not.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_DATA, &saved), 0);
    rlimit limited = saved;
    // Caps data at 64 MiB, so committing fails long before the 67 million records could fit.
    limited.rlim_cur = 64u << 20;
    ASSERT_EQ(setrlimit(RLIMIT_DATA, &limited), 0);
    size_t appended = 1;
    while(appended < records.capacity() && records.Append({appended, 0}) != nullptr)
    {
        ++appended;
    }
    // Restored before the expectations so that the rest of the test binary runs under the normal
    // limit.
    ASSERT_EQ(setrlimit(RLIMIT_DATA, &saved), 0);
    EXPECT_LT(appended, records.capacity());
    EXPECT_EQ(records.size(), appended);
#endif
}

} // namespace
} // namespace orle
