#include "Data/Store/MappingBudget.h"
#include "Data/Store/MappedRecordFile.h"
#include "Data/Store/ProfilerData.h"
#include "Data/Store/ProfilerDataReader.h"
#include "Data/Store/RecordFileTracker.h"
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

namespace orle::data_test
{
namespace
{

constexpr int64_t kSecond = 1'000'000'000;

using FlowFile = MappedRecordFile<FlowRecord>;

// The number of mappings this process holds, as the kernel counts them.
size_t CountProcessMappings()
{
    std::ifstream maps("/proc/self/maps");
    return size_t(std::count(std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>(), '\n'));
}

bool AppendFlow(FlowFile& file, int64_t start)
{
    FlowRecord* record = file.Append();
    if(record == nullptr)
    {
        return false;
    }
    record->start = start;
    record->end = start + 1;
    return true;
}

TEST(MappingBudgetTest, TheLimitIsAQuarterOfTheKernelsAtMostSixteenThousand)
{
    struct Case
    {
        const char* text;
        size_t limit;
    };
    for(const Case& testCase : {Case{"65530\n", 16382}, Case{"262144", 16384}, Case{"1000", 250},
                                Case{"not a number", MappingBudget::kMaximumLimit / 4}, Case{"0", 4096}})
    {
        EXPECT_EQ(MappingBudget::LimitFromKernelText(testCase.text), testCase.limit) << testCase.text;
    }
    EXPECT_LE(MappingBudget::Get().GetLimit(), MappingBudget::kMaximumLimit);
}

TEST(MappingBudgetTest, AReadViewMadeWhenTheBudgetIsSpentIsACopyWithTheSameRecords)
{
    TemporaryFolder folder;
    FlowFile file{File(folder / "Flows.bin")};
    ASSERT_TRUE(file.CreateIfMissing(GetSessionFileVersion()));
    ASSERT_TRUE(AppendFlow(file, 5));
    const size_t before = MappingBudget::Get().GetCount();
    {
        const MappingBudget::ScopedLimit spent(0);
        ASSERT_TRUE(file.EnsureMapped());
        EXPECT_EQ(MappingBudget::Get().GetCount(), before) << "only the write mapping, already counted";
        ASSERT_EQ(file.GetRecords().size(), 1u);
        EXPECT_EQ(file.GetRecords()[0].start, 5);
        ASSERT_TRUE(AppendFlow(file, 6));
        ASSERT_TRUE(file.Refresh());
        ASSERT_EQ(file.GetRecords().size(), 2u);
        EXPECT_EQ(file.GetRecords()[1].start, 6);
    }
    // A view held by a snapshot stays valid after the file lets go of everything.
    const std::shared_ptr<const void> kept = file.GetReadView();
    const std::span<const FlowRecord> records = file.GetRecords();
    file.Release();
    EXPECT_EQ(MappingBudget::Get().GetCount(), before - 1);
    EXPECT_EQ(records[1].start, 6);
}

TEST(RecordFileTrackerTest, TheLeastRecentlyUsedFilesAreReleasedAndMappedAgainOnTheirNextUse)
{
    TemporaryFolder folder;
    RecordFileTracker tracker(8);
    std::deque<FlowFile> files;
    for(int index = 0; index < 20; ++index)
    {
        files.emplace_back(File(folder / ("Flows-" + std::to_string(index) + ".bin")), &tracker);
        ASSERT_TRUE(files.back().CreateIfMissing(GetSessionFileVersion()));
        ASSERT_TRUE(AppendFlow(files.back(), index));
        EXPECT_LE(tracker.GetMappedFileCount(), 8u);
    }
    EXPECT_TRUE(files.back().IsMapped()) << "the file just used stays mapped";
    EXPECT_FALSE(files.front().IsMapped());
    // A late item for a released file maps it again and lands after its earlier records.
    ASSERT_TRUE(AppendFlow(files.front(), 100));
    ASSERT_TRUE(files.front().EnsureMapped());
    ASSERT_EQ(files.front().GetRecords().size(), 2u);
    EXPECT_EQ(files.front().GetRecords()[1].start, 100);
    // Moving a tracked file keeps it tracked under its new address; destroying it forgets it.
    FlowFile moved = std::move(files.front());
    ASSERT_TRUE(AppendFlow(moved, 101));
    EXPECT_LE(tracker.GetMappedFileCount(), 8u);
    files.clear();
    const size_t remaining = tracker.GetMappedFileCount();
    EXPECT_GE(remaining, 1u);
    moved.Release();
    EXPECT_EQ(tracker.GetMappedFileCount(), remaining - 1);
}

// A long session under a small budget: many more files than the budget, written second after second while
// snapshots of a moving window are taken. The store's mappings stay within the budget throughout, nothing is dropped,
// and the session reopens with every item.
TEST(MappingBudgetTest, ALongSessionStaysWithinTheBudgetAndKeepsEveryItem)
{
    constexpr size_t kLimit = 256;
    constexpr int64_t kSeconds = 240;
    constexpr uint16_t kChannels = 16;
    constexpr uint16_t kCounters = 64;
    const MappingBudget::ScopedLimit limit(kLimit);
    TemporaryFolder folder;
    const size_t budgetBefore = MappingBudget::Get().GetCount();
    const size_t processBefore = CountProcessMappings();
    size_t mostCounted = 0;
    size_t mostInProcess = 0;
    uint64_t activities = 0;
    uint64_t counterValues = 0;
    {
        std::unique_ptr<ProfilerData> store = ProfilerData::Create(File(folder / "session/"));
        ASSERT_NE(store, nullptr);
        store->AddRecurringActivity(0, "Tick", 0);
        for(uint16_t channel = 1; channel <= kChannels; ++channel)
        {
            store->AddActivityChannel(channel, "Worker", 0);
        }
        for(uint16_t counter = 1; counter <= kCounters; ++counter)
        {
            store->AddCounter(counter, "Load", 0);
        }
        uint64_t id = 0;
        std::vector<ProfilerDataReader> snapshots;
        for(int64_t second = 0; second < kSeconds; ++second)
        {
            const int64_t base = second * kSecond;
            for(uint16_t channel = 1; channel <= kChannels; ++channel)
            {
                const uint64_t outer = ++id;
                const uint64_t inner = ++id;
                store->StartActivity(channel, outer, base + 10, "Frame", 0);
                store->StartRecurringActivity(channel, inner, base + 20, 0);
                store->StopActivity(channel, inner, base + 30);
                store->StopActivity(channel, outer, base + 40);
                activities += 2;
            }
            // A rotating eighth of the counters every second.
            for(uint16_t counter = 1; counter <= kCounters; ++counter)
            {
                if(counter % 8 == second % 8)
                {
                    store->SetCounterValue(counter, base + 50, float(second));
                    ++counterValues;
                }
            }
            store->AddFlow(1, base + 60, 0, 2, base + 70, 0);
            store->AddMarker(base + 80, "tick");
            // A view of the last three seconds, as the timeline shows a moving window; two snapshots are alive at
            // once, as in the live client (the published one and the one being built).
            if(second % 5 == 0)
            {
                DataRequest request;
                request.span = {std::max<int64_t>(0, base - 3 * kSecond), base + kSecond};
                for(uint16_t channel = 1; channel <= kChannels; ++channel)
                {
                    request.channelIds.push_back(channel);
                }
                request.counterIds = {1, 2, 3};
                request.markersWanted = true;
                snapshots.push_back(store->BuildReader(request));
                if(snapshots.size() > 2)
                {
                    snapshots.erase(snapshots.begin());
                }
                const ProfilerDataReader& snapshot = snapshots.back();
                ASSERT_FALSE(snapshot.GetBlocks().empty());
                EXPECT_EQ(snapshot.GetBlocks().back().GetChannelVertices(1).named.size(), 1u) << "second " << second;
            }
            ASSERT_FALSE(store->IsFailed()) << "second " << second;
            mostCounted = std::max(mostCounted, MappingBudget::Get().GetCount() - budgetBefore);
            mostInProcess =
                std::max(mostInProcess, CountProcessMappings() - std::min(processBefore, CountProcessMappings()));
        }
    }
    // The writer holds at most a quarter of the budget in files (a write mapping and a view each); the views of
    // snapshots and of those files come out of the budget itself.
    EXPECT_LE(mostCounted, kLimit + kLimit / 4);
    EXPECT_LE(mostInProcess, kLimit + kLimit / 4 + 16) << "the kernel's count, with room for the test's own";

    ProfilerData reopened{File(folder / "session/")};
    ASSERT_TRUE(reopened.OpenExisting());
    EXPECT_EQ(reopened.GetSegments().size(), size_t(kSeconds));
    uint64_t activitiesFound = 0;
    uint64_t counterValuesFound = 0;
    uint64_t flowsFound = 0;
    uint64_t markersFound = 0;
    for(const std::unique_ptr<ProfilerData::Segment>& segment : reopened.GetSegments())
    {
        for(ProfilerData::Segment::ChannelFiles& channel : segment->GetChannelFiles())
        {
            static_cast<void>(channel.recurring.Refresh());
            static_cast<void>(channel.named.Refresh());
            activitiesFound += channel.recurring.GetRecords().size() + channel.named.GetRecords().size();
        }
        for(ProfilerData::Segment::CounterFile& counter : segment->GetCounterFiles())
        {
            static_cast<void>(counter.file.Refresh());
            counterValuesFound += counter.file.GetRecords().size();
        }
        static_cast<void>(segment->GetFlows().Refresh());
        static_cast<void>(segment->GetMarkers().Refresh());
        flowsFound += segment->GetFlows().GetRecords().size();
        markersFound += segment->GetMarkers().GetRecords().size();
    }
    EXPECT_EQ(activitiesFound, activities);
    EXPECT_EQ(counterValuesFound, counterValues);
    EXPECT_EQ(flowsFound, uint64_t(kSeconds));
    EXPECT_EQ(markersFound, uint64_t(kSeconds));
}

} // namespace
} // namespace orle::data_test
