#include "Panels/AvailableMetrics/ActivityChannelList.h"
#include "Panels/AvailableMetrics/CounterList.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orle::panels_test
{
namespace
{

using Entry = MetricSourceList::Entry;

struct CompareCase
{
    const char* a;
    const char* b;
    CompareResult expected;
};

TEST(MetricSourceListTest, ComparesNamesInNaturalOrderIgnoringCase)
{
    const CompareCase cases[] = {
        {"A2", "a10", CompareResult::Before},
        {"a10", "A2", CompareResult::After},
        {"Thread 2", "thread 10", CompareResult::Before},
        {"Main", "main", CompareResult::Equal},
        {"b1", "a10", CompareResult::After},
        // A letter or digit sorts after any other character.
        {"_b", "b", CompareResult::Before},
        {"frame", "frame2", CompareResult::Before},
    };
    const ActivityChannelList::EntrySorter sorter;
    for(const CompareCase& test : cases)
    {
        EXPECT_EQ(sorter.Compare(Entry{1, test.a, 0xFF000000}, Entry{2, test.b, 0xFF000000}), test.expected)
            << test.a << " vs " << test.b;
    }
}

struct OrderCase
{
    // In arrival order; each entry's id is its arrival index.
    std::vector<const char*> arriving;
    // Arrival indices in list order.
    std::vector<uint16_t> expectedIds;
};

// Builds the list by inserting each entry at its upper bound, and again by appending all and sorting once: both
// keep equal names in their arrival order.
TEST(MetricSourceListTest, SortsByNameAndKeepsEqualNamesInArrivalOrder)
{
    const OrderCase cases[] = {
        {{"a10", "A2", "b1"}, {1, 0, 2}},
        {{"thread 10", "Thread 2", "Thread 1"}, {2, 1, 0}},
        {{"main", "Main", "aux", "MAIN"}, {2, 0, 1, 3}},
        {{}, {}},
    };
    for(const OrderCase& test : cases)
    {
        CounterList added;
        CounterList sorted;
        for(size_t index = 0; index < test.arriving.size(); ++index)
        {
            const Entry entry{static_cast<uint16_t>(index), test.arriving[index], 0xFF000000};
            added.Add(entry);
            sorted.Append(entry);
        }
        sorted.Sort();
        std::vector<uint16_t> addedIds;
        for(const Entry& entry : added)
        {
            addedIds.push_back(entry.id);
        }
        EXPECT_EQ(addedIds, test.expectedIds) << "first name " << (test.arriving.empty() ? "" : test.arriving[0]);
        EXPECT_EQ(sorted, added);
    }
}

} // namespace
} // namespace orle::panels_test
