/*
 * Tests RecurringActivityTable. It gives each distinct pair of name and colour a uint32_t ID,
 * counting from 0 in the order of first Add, and returns the earlier ID when a pair repeats. Names
 * are compared by all their bytes, including zero bytes, and Get returns a copy of an entry by ID,
 * or nothing past the end. Threads adding the same names at once must agree on one ID per pair,
 * and GetInstance returns a single table shared by the whole process.
 */
#include "Instance/RecurringActivityTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

TEST(RecurringActivityTableTest, IdsFollowTheOrderOfFirstDeclarationAndRepeatForTheSameNameAndColour)
{
    struct Case
    {
        const char* name;
        int32_t color;
        uint32_t expectedId;
    };
    // Each row is added in turn to one table.
    const Case cases[] = {
        {"Frame", 0x0000FF, 0},  // first declaration
        {"Frame", 0x0000FF, 0},  // same name and colour: same ID
        {"Frame", 0x00FF00, 1},  // same name, other colour: new ID
        {"Wait", 0x0000FF, 2},   // other name, same colour: new ID
        {"Frame2", 0x0000FF, 3}, // a longer name that starts like an earlier one
        {"Fram", 0x0000FF, 4},   // a prefix of an earlier name
        {"", 0, 5},              // the empty name is a name too
        {"Wait", 0x0000FF, 2},
        {"", 0, 5},
        {"Frame", 0x00FF00, 1},
    };
    RecurringActivityTable table;
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(table.Add(testCase.name, testCase.color), testCase.expectedId)
            << testCase.name << " / " << testCase.color;
    }
    // Ten Adds but only six distinct pairs, so six entries.
    EXPECT_EQ(table.GetCount(), 6u);
}

TEST(RecurringActivityTableTest, NamesAreComparedByAllTheirBytes)
{
    RecurringActivityTable table;
    // A string_view with an explicit length keeps the zero byte; a C string would stop after "a"
    // and make all three the same name.
    const uint32_t first = table.Add(std::string_view("a\0b", 3), 1);
    const uint32_t second = table.Add(std::string_view("a\0c", 3), 1);
    const uint32_t third = table.Add(std::string_view("a", 1), 1);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);
    EXPECT_EQ(third, 2u);
    // Bytes outside ASCII are compared like any other, so the repeat gets the same ID.
    EXPECT_EQ(table.Add("\xC3\xA9t\xC3\xA9", 1), 3u);
    EXPECT_EQ(table.Add("\xC3\xA9t\xC3\xA9", 1), 3u);
}

TEST(RecurringActivityTableTest, GetCopiesTheEntryAndReportsNothingPastTheEnd)
{
    RecurringActivityTable table;
    (void)table.Add("Frame", 0x00112233);
    (void)table.Add("Compute", -5);

    const std::optional<RecurringActivityTable::Entry> frame = table.Get(0);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->name, "Frame");
    EXPECT_EQ(frame->color, 0x00112233);
    const std::optional<RecurringActivityTable::Entry> compute = table.Get(1);
    ASSERT_TRUE(compute.has_value());
    EXPECT_EQ(compute->name, "Compute");
    EXPECT_EQ(compute->color, -5);

    EXPECT_FALSE(table.Get(2).has_value());
    // Any ID at or past the count, up to the largest uint32_t, gives an empty result.
    EXPECT_FALSE(table.Get(UINT32_MAX).has_value());
}

TEST(RecurringActivityTableTest, ThreadsDeclaringTheSameNamesAtOnceAgreeOnTheirIds)
{
    constexpr int kThreads = 8;
    constexpr int kNames = 64;
    RecurringActivityTable table;
    std::vector<std::vector<uint32_t>> idsPerThread(kThreads, std::vector<uint32_t>(kNames));
    std::vector<std::thread> threads;
    for(int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&table, t, &ids = idsPerThread[size_t(t)]]
            {
                // Each thread walks the names from another starting point, so declarations race.
                for(int i = 0; i < kNames; ++i)
                {
                    // For example, thread 1 starts at name 7 and thread 2 at name 14, wrapping at
                    // 64, so threads reach each name at different times.
                    const int name = (i + t * 7) % kNames;
                    // The colour equals the name's number, so Get can check that each ID kept its
                    // own colour.
                    ids[size_t(name)] = table.Add("Activity " + std::to_string(name), name);
                }
            });
    }
    for(std::thread& thread : threads)
    {
        thread.join();
    }
    // 8 × 64 = 512 Adds must still make only 64 entries.
    EXPECT_EQ(table.GetCount(), uint32_t(kNames));
    for(int t = 1; t < kThreads; ++t)
    {
        EXPECT_EQ(idsPerThread[size_t(t)], idsPerThread[0]) << "thread " << t;
    }
    for(int name = 0; name < kNames; ++name)
    {
        const std::optional<RecurringActivityTable::Entry> entry = table.Get(idsPerThread[0][size_t(name)]);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->name, "Activity " + std::to_string(name));
        EXPECT_EQ(entry->color, name);
    }
}

TEST(RecurringActivityTableTest, ProcessWideTableIsOneObject)
{
    RecurringActivityTable& table = RecurringActivityTable::GetInstance();
    EXPECT_EQ(&table, &RecurringActivityTable::GetInstance());
    // A name of its own keeps this test clear of entries other tests add to the shared table.
    const uint32_t id = table.Add("RecurringActivityTableTest.ProcessWide", 0x123456);
    EXPECT_EQ(RecurringActivityTable::GetInstance().Add("RecurringActivityTableTest.ProcessWide", 0x123456), id);
}

} // namespace
} // namespace orle
