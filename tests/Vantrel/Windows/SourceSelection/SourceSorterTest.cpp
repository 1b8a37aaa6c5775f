/*
 * Tests SourceSorter, which orders data sources for the source list, both as a comparator for
 * std::sort and through its own Sort. One hand-built list of sixteen entries covering every kind
 * is the expected order, and a fixed shuffle of it is the input. The tests check the strict weak
 * ordering rules over every pair and triple, and that the three-way Compare ties only equal
 * entries and trace files. They also check that std::sort places the other entries exactly but
 * trace files only as a group at the end, while Sort keeps trace files in their given order.
 */
#include "Windows/SourceSelection/SourceSorter.h"

#include "App/AvailableDataSource.h"
#include "SourceSelection/SourceMakers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using namespace sources_test;

AvailableDataSource Sampling(const std::string& name, uint16_t port)
{
    // A sampling session on the loopback address at the given port; two with the same name differ
    // only by port.
    return AvailableDataSource(HostAddress(IPv4Address::FromText("127.0.0.1"), port), name);
}

// Every kind, with ties on names that only the process id or the endpoint break, trace files mixed in; listed in the
// expected order. Byte order puts upper case before lower case, and the sampling session's empty host name before
// every remote host.
std::vector<AvailableDataSource> ExpectedOrder()
{
    return {
        Local("Alpha", 10),         Local("Alpha", 30),           Local("Beta", 20),
        Local("Gamma", 1),          Saved("/traces/B.vtr"),       Saved("/traces/a/"),
        Saved("/traces/b.vtr"),     Saved("/traces/c.vtr"),       Sampling("Sampler", 4000),
        Sampling("Sampler", 5000),  Remote("Editor", "alpha", 8), Remote("Game", "alpha", 3),
        Remote("Game", "alpha", 7), Remote("Game", "zeta", 5),    Trace("/x/2.json"),
        Trace("/x/1.json"),
    };
}

// The expected entries shuffled, the trace files spread among the others (still 2.json before 1.json).
std::vector<AvailableDataSource> Shuffled()
{
    const std::vector<AvailableDataSource> expected = ExpectedOrder();
    // Each index of the expected list appears once; 14 comes before 15, so 2.json still precedes
    // 1.json.
    const std::vector<size_t> order = {12, 14, 3, 9, 0, 7, 5, 13, 15, 1, 11, 4, 8, 2, 10, 6};
    std::vector<AvailableDataSource> shuffled;
    for(size_t index : order)
    {
        shuffled.push_back(expected[index]);
    }
    return shuffled;
}

TEST(SourceSorterTest, IsAStrictWeakOrderingOverEveryKind)
{
    const SourceSorter sorter;
    const std::vector<AvailableDataSource> sources = ExpectedOrder();
    // Two entries are equivalent when neither sorts before the other.
    const auto equivalent = [&](const AvailableDataSource& a, const AvailableDataSource& b)
    {
        return !sorter(a, b) && !sorter(b, a);
    };

    for(const AvailableDataSource& a : sources)
    {
        // Nothing in the list sorts before itself, and Compare calls an entry against itself a
        // tie, value 2.
        EXPECT_FALSE(sorter(a, a)) << a.path << a.applicationName;
        EXPECT_EQ(int(sorter.Compare(a, a)), 2) << a.path << a.applicationName;
        for(const AvailableDataSource& b : sources)
        {
            // The three-way answers agree with each other in both directions.
            const int forward = int(sorter.Compare(a, b));
            const int backward = int(sorter.Compare(b, a));
            // 0 one way must be 1 the other way, and 2, a tie, holds in both directions or in
            // neither.
            EXPECT_EQ(forward == 0, backward == 1);
            EXPECT_EQ(forward == 2, backward == 2);
            // Checks transitivity of the order and of equivalence over all 16 x 16 x 16 triples.
            for(const AvailableDataSource& c : sources)
            {
                if(sorter(a, b) && sorter(b, c))
                {
                    EXPECT_TRUE(sorter(a, c));
                }
                if(equivalent(a, b) && equivalent(b, c))
                {
                    EXPECT_TRUE(equivalent(a, c));
                }
            }
        }
    }
}

TEST(SourceSorterTest, TiesOnlyEqualRecordsAndTraceFiles)
{
    const SourceSorter sorter;
    const std::vector<AvailableDataSource> sources = ExpectedOrder();
    for(const AvailableDataSource& a : sources)
    {
        for(const AvailableDataSource& b : sources)
        {
            const bool bothTraceFiles = a.kind == Kind::TraceFile && b.kind == Kind::TraceFile;
            // Compare ties exactly when the entries are equal or both are trace files, so the two
            // trace files are equivalent to each other.
            EXPECT_EQ(int(sorter.Compare(a, b)) == 2, bothTraceFiles || a == b) << a.path << " " << b.path;
        }
    }
}

TEST(SourceSorterTest, StdSortOrdersEveryEntryButTheTraceFilesWhichGoLast)
{
    const std::vector<AvailableDataSource> expected = ExpectedOrder();
    const auto firstTrace =
        std::find_if(expected.begin(), expected.end(),
                     [](const AvailableDataSource& source) { return source.kind == Kind::TraceFile; });
    // The 14 entries ahead of the first trace file.
    const auto rows = static_cast<size_t>(firstTrace - expected.begin());

    std::vector<AvailableDataSource> sorted = Shuffled();
    std::sort(sorted.begin(), sorted.end(), SourceSorter());

    // Equivalent entries may come out in any order, so the non-trace entries are checked position
    // by position and the two trace files only as a set at the end.
    EXPECT_TRUE(std::equal(expected.begin(), firstTrace, sorted.begin()));
    EXPECT_TRUE(std::is_permutation(firstTrace, expected.end(), sorted.begin() + static_cast<std::ptrdiff_t>(rows)));
}

TEST(SourceSorterTest, SortKeepsTheTraceFilesInTheirGivenOrder)
{
    std::vector<AvailableDataSource> sorted = Shuffled();
    // Sort turns the shuffle into exactly the expected order, trace files included.
    SourceSorter().Sort(sorted);
    EXPECT_EQ(sorted, ExpectedOrder());

    std::vector<AvailableDataSource> reversed = ExpectedOrder();
    std::reverse(reversed.begin(), reversed.end());
    SourceSorter().Sort(reversed);
    ASSERT_EQ(reversed.size(), ExpectedOrder().size());
    // The reversed input has 1.json before 2.json, and Sort keeps that, so trace files follow the
    // order they arrived in rather than a fixed one.
    EXPECT_EQ(reversed[reversed.size() - 2], Trace("/x/1.json"));
    EXPECT_EQ(reversed.back(), Trace("/x/2.json"));
}

} // namespace
} // namespace orle
