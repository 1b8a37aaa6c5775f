/*
 * Tests HotPath, which folds the activities read from a ProfilerData store into one tree per
 * channel, merging same-named siblings and summing their durations clipped to a span. Each test
 * feeds activities to a store in a temporary folder, reads them back through a ProfilerDataReader
 * and compares the tree as text made by Describe, which also checks each child's parent link.
 * Activity only queues events, so StopAll must run before Build for them to reach the store.
 */
#include "Data/Store/HotPath.h"
#include "Data/Store/InternedNameCache.h"
#include "Data/Store/ProfilerData.h"
#include "Data/Store/ProfilerDataReader.h"
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace orle::data_test
{
namespace
{

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMaxTime = std::numeric_limits<int64_t>::max();

// A node and its subtree as text: name(time)[children...], children in the tree's order.
std::string Describe(const HotPath& tree, uint64_t index)
{
    const HotPath::Node& node = tree.GetNode(index);
    // A channel root has empty text, so it prints as just its time, e.g. "(250)".
    std::string text = std::string(node.text) + "(" + std::to_string(node.time) + ")";
    if(!node.children.empty())
    {
        text += "[";
        for(size_t position = 0; position < node.children.size(); ++position)
        {
            // Children print in the order the tree stores them, which the tests expect to be
            // largest time first.
            text += (position == 0 ? "" : " ") + Describe(tree, node.children[position]);
            // Checks the back link from every child, so each Describe call also verifies the
            // tree's parent indices.
            EXPECT_EQ(tree.GetNode(node.children[position]).parent, index);
        }
        text += "]";
    }
    return text;
}

class HotPathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a fresh folder, so no records carry over between tests.
        m_store = ProfilerData::Create(File(m_folder / "session/"));
        ASSERT_NE(m_store, nullptr);
    }

    // Queues an activity; StopAll feeds the queued ones to the store in time order.
    void Activity(uint16_t channel, int64_t start, int64_t stop, std::string_view name)
    {
        const uint64_t id = m_nextId++;
        m_events.push_back({start, 1, channel, id, std::string(name)});
        // The stop event carries no name; only the start passes one to the store.
        m_events.push_back({stop, 0, channel, id, {}});
    }

    // Starts and stops the queued activities in time order, a stop before a start at the same time.
    void StopAll()
    {
        // Sorting on isStart puts a stop (0) before a start (1) at the same time. An activity
        // ending at 100 and another beginning at 100 therefore become siblings, not parent and
        // child.
        std::sort(m_events.begin(), m_events.end(),
                  [](const Event& a, const Event& b)
                  { return a.time != b.time ? a.time < b.time : a.isStart < b.isStart; });
        for(const Event& event : m_events)
        {
            if(event.isStart != 0)
            {
                m_store->StartActivity(event.channel, event.id, event.time, event.name, 0);
            }
            else
            {
                m_store->StopActivity(event.channel, event.id, event.time);
            }
        }
        // Cleared so that a later StopAll does not replay events already sent.
        m_events.clear();
    }

    [[nodiscard]] std::shared_ptr<HotPath> Build(Timespan span, std::vector<uint16_t> channels = {1})
    {
        DataRequest request;
        // The reader always covers the first ten seconds, and only span limits what the tree
        // counts, so clipping is tested apart from the reader's range.
        request.span = {0, 10 * kSecond};
        request.channelIds = channels;
        const ProfilerDataReader reader = m_store->BuildReader(request);
        return HotPath::Build(span, reader, channels);
    }

    [[nodiscard]] static std::string RootOf(const HotPath& tree, uint16_t channel = 1)
    {
        // at throws when the channel has no root, failing the test instead of reading a missing
        // entry.
        return Describe(tree, tree.GetRoots().at(channel));
    }

    struct Event
    {
        int64_t time;
        // 1 for a start, 0 for a stop, compared directly by the sort in StopAll.
        int isStart;
        uint16_t channel;
        uint64_t id;
        std::string name;
    };

    TemporaryFolder m_folder;
    std::unique_ptr<ProfilerData> m_store;
    // Each queued activity gets a distinct id so that its start and stop pair up in the store.
    uint64_t m_nextId = 1;
    std::vector<Event> m_events;
};

TEST_F(HotPathTest, AnEmptyChannelListGivesNoNodesAndNoRoots)
{
    // With no channels requested, not even an empty root is made.
    const std::shared_ptr<HotPath> tree = Build({0, 100}, {});
    EXPECT_TRUE(tree->GetNodes().empty());
    EXPECT_TRUE(tree->GetRoots().empty());
}

TEST_F(HotPathTest, AChannelWithoutActivitiesGivesARootWithTheSpansLength)
{
    const std::shared_ptr<HotPath> tree = Build({100, 350});
    // The root spans the whole requested span, 350 - 100 = 250, even with nothing recorded.
    EXPECT_EQ(RootOf(*tree), "(250)");
    EXPECT_EQ(tree->GetNode(tree->GetRoots().at(1)).parent, HotPath::kNoParent);
}

TEST_F(HotPathTest, TwoUpdatesUnderOneFrameMergeIntoOneNodeThoughTheirNamesWereStoredTwice)
{
    m_store->StartActivity(1, 1, 0, "Frame", 0);
    m_store->StartActivity(1, 2, 10, "Update", 0);
    m_store->StopActivity(1, 2, 30);
    // Enough other names (on another channel) that the store's cache of interned names starts afresh, so that the
    // second "Update" is stored again at another offset, as in a long session or an imported one.
    for(uint64_t index = 0; index < InternedNameCache::kMaxNames; ++index)
    {
        // Activities on channel 2 fill the name cache without adding nodes to channel 1's tree.
        m_store->StartActivity(2, 100 + index, 35, "n" + std::to_string(index), 0);
        m_store->StopActivity(2, 100 + index, 36);
    }
    m_store->StartActivity(1, 3, 40, "Update", 0);
    m_store->StopActivity(1, 3, 50);
    m_store->StopActivity(1, 1, 100);
    DataRequest request;
    request.span = {0, kSecond};
    request.channelIds = {1};
    const ProfilerDataReader reader = m_store->BuildReader(request);
    const std::span<const NamedActivityRecord> records = reader.GetBlocks().back().GetChannelVertices(1).named;
    ASSERT_EQ(records.size(), 3u);
    EXPECT_NE(records[0].nameOffset, records[1].nameOffset) << "the two updates' names are two copies";

    const std::shared_ptr<HotPath> tree = Build({0, 1000});
    // Merging goes by name text, not offset: 20 + 10 = 30 under Frame, though the two Updates
    // point at different copies.
    EXPECT_EQ(RootOf(*tree), "(1000)[Frame(100)[Update(30)]]");
    EXPECT_EQ(tree->GetFreeNodes().size(), 1u);
}

TEST_F(HotPathTest, ANameStartedAgainIsStoredOnceAndResolvesForEveryRecord)
{
    Activity(1, 0, 100, "Frame");
    Activity(1, 10, 30, "Update");
    Activity(1, 40, 50, "Update");
    StopAll();
    // Measured after the first names are interned, so only a new copy of a name would grow the
    // pool.
    const uint64_t usedBefore = m_store->GetStringPool().GetUsedSize();
    Activity(1, 200, 300, "Update");
    StopAll();
    EXPECT_EQ(m_store->GetStringPool().GetUsedSize(), usedBefore) << "no new copy of a name interned before";
    const std::shared_ptr<HotPath> tree = Build({0, 1000});
    // The third Update runs 200–300 at the top level, so it becomes a child of the root and does
    // not merge with the Update under Frame.
    EXPECT_EQ(RootOf(*tree), "(1000)[Frame(100)[Update(30)] Update(100)]");
}

TEST_F(HotPathTest, TimesAreClippedToTheSpanAndRunningActivitiesCountToItsEnd)
{
    Activity(1, 0, 100, "Before");
    StopAll();
    // Started and never stopped, so it counts from 150 to the span's end at 300, giving 150.
    m_store->StartActivity(1, 99, 150, "Running", 0);
    m_store->SetCounterValue(1, 400, 0.0f);
    const std::shared_ptr<HotPath> tree = Build({50, 300});
    // Before runs 0–100, but only 50–100 lies in the span, giving 50; Running's larger 150 sorts
    // it first.
    EXPECT_EQ(RootOf(*tree), "(250)[Running(150) Before(50)]");
}

TEST_F(HotPathTest, TimesNearTheEndOfTheRangeSaturateInsteadOfWrapping)
{
    // Two siblings of the same name, each as long as the whole 64-bit range: their merged time stays the largest
    // time instead of wrapping negative.
    for(uint64_t id = 1; id <= 2; ++id)
    {
        m_store->StartActivity(1, id, 0, "Long", 0);
        // Each activity is kMaxTime long, so adding the second to the first would overflow a
        // signed 64-bit sum.
        m_store->StopActivity(1, id, kMaxTime);
    }
    const std::shared_ptr<HotPath> tree = Build({0, kMaxTime});
    const std::string expected = "(" + std::to_string(kMaxTime) + ")[Long(" + std::to_string(kMaxTime) + ")]";
    EXPECT_EQ(RootOf(*tree), expected);
}

TEST_F(HotPathTest, AParentVisitedAfterItsGrandchildNamesThePlaceholder)
{
    Activity(1, 0, 100, "Frame");
    Activity(1, 10, 90, "Update");
    Activity(1, 20, 30, "Physics");
    StopAll();
    const std::shared_ptr<HotPath> tree = Build({0, 1000});
    // Update 10–90 gives 80 and Physics 20–30 gives 10; each nests under the activity that
    // encloses it.
    EXPECT_EQ(RootOf(*tree), "(1000)[Frame(100)[Update(80)[Physics(10)]]]");
}

TEST_F(HotPathTest, ChildrenAreOrderedByTimeLargestFirstAndCounted)
{
    Activity(1, 0, 100, "Frame");
    Activity(1, 1, 11, "Update");
    Activity(1, 20, 80, "Render");
    Activity(1, 200, 210, "Idle");
    Activity(1, 300, 400, "Frame");
    Activity(1, 310, 320, "Update");
    StopAll();
    const std::shared_ptr<HotPath> tree = Build({0, 1000});
    // The two Frames merge to 100 + 100 = 200 and their Updates to 10 + 10 = 20, placed after
    // Render's 60; Idle's 10 follows Frame.
    EXPECT_EQ(RootOf(*tree), "(1000)[Frame(200)[Render(60) Update(20)] Idle(10)]");
    const HotPath::Node& root = tree->GetNode(tree->GetRoots().at(1));
    // CountDescendants counts every level below a node. Frame has Render and Update, and the root
    // has those plus Frame and Idle, 4 in all.
    EXPECT_EQ(tree->CountDescendants(tree->GetNode(root.children[0])), 2u);
    EXPECT_EQ(tree->CountDescendants(root), 4u);
}

TEST_F(HotPathTest, SameNamesInDifferentBranchesStaySeparate)
{
    Activity(1, 0, 100, "Frame");
    Activity(1, 10, 20, "Wait");
    Activity(1, 200, 300, "Load");
    Activity(1, 210, 250, "Wait");
    StopAll();
    const std::shared_ptr<HotPath> tree = Build({0, 1000});
    // Merging happens only among siblings, so the Wait under Frame (10) and the Wait under Load
    // (40) stay two nodes.
    EXPECT_EQ(RootOf(*tree), "(1000)[Frame(100)[Wait(10)] Load(100)[Wait(40)]]");
}

TEST_F(HotPathTest, RecurringActivitiesTakeNameAndColourFromTheTable)
{
    m_store->AddRecurringActivity(0, "Tick", 0x000000FF);
    m_store->StartRecurringActivity(1, 1, 10, 0);
    m_store->StopActivity(1, 1, 30);
    m_store->StartRecurringActivity(1, 2, 40, 7); // never declared
    m_store->StopActivity(1, 2, 45);
    LogRecorder recorder;
    const std::shared_ptr<HotPath> tree = Build({0, 100});
    // Declared index 0 gives the name Tick for 10–30, while undeclared index 7 gets an empty name
    // for its 5.
    EXPECT_EQ(RootOf(*tree), "(100)[Tick(20) (5)]");
    const HotPath::Node& root = tree->GetNode(tree->GetRoots().at(1));
    EXPECT_EQ(tree->GetNode(root.children[0]).colour, (std::array<uint8_t, 3>{0xFF, 0x66, 0x66}));
    // An undeclared recurring activity falls back to black and name offset 0.
    EXPECT_EQ(tree->GetNode(root.children[1]).colour, (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(tree->GetNode(root.children[1]).name, 0u);
}

TEST_F(HotPathTest, AShallowerActivityAfterBrokenNestingLandsAtItsOwnDepth)
{
    // A saved session whose depth-2 activity has no depth-1 parent, followed by a top-level one.
    m_folder.WriteFile("broken/Strings.bin", std::string("\0Deep\0Top\0\0", 11));
    m_folder.WriteFile("broken/LiveCounters.bin", Bytes().ShortHeader("VTLC", 0).Get());
    m_folder.WriteFile("broken/LiveActivityChannels.bin", Bytes().ShortHeader("VTLA", 0).Get());
    m_folder.WriteFile("broken/LiveRecurringActivities.bin", Bytes().ShortHeader("VTLR", 0).Get());
    m_folder.WriteFile("broken/Global/InitialCountersValue.bin", Bytes().Text("VTIC").U8(1).U8(0).U16(0).Get());
    m_folder.WriteFile("broken/0-1000000000/InitialCountersValue.bin", Bytes().Text("VTIC").U8(1).U8(0).U16(0).Get());
    m_folder.WriteFile("broken/0-1000000000/ActivityChannel-1.bin", Bytes().KeyedHeader("VTRA", 0, 1).Get());
    // Two records for channel 1: the first at depth 2 naming offset 1 (Deep), the second at depth
    // 0 naming offset 6 (Top).
    m_folder.WriteFile("broken/0-1000000000/ActivityChannel-1.osbin", Bytes()
                                                                          .KeyedHeader("VTAC", 2, 1)
                                                                          .I64(10)
                                                                          .I64(10)
                                                                          .U8(2)
                                                                          .Zeros(3)
                                                                          .U32(1)
                                                                          .I64(30)
                                                                          .I64(10)
                                                                          .U8(0)
                                                                          .Zeros(3)
                                                                          .U32(6)
                                                                          .Get());
    ProfilerData store{File(m_folder / "broken/")};
    // OpenExisting reads the hand-written files instead of creating new ones.
    ASSERT_TRUE(store.OpenExisting());
    DataRequest request;
    request.span = {0, kSecond};
    request.channelIds = {1};
    const std::vector<uint16_t> channels{1};
    const std::shared_ptr<HotPath> tree = HotPath::Build({0, 100}, store.BuildReader(request), channels);
    // Top takes the depth-0 position; without popping back it would have named the depth-1 placeholder instead,
    // giving "(100)[(0)[Top(10)[Deep(10)]]]".
    EXPECT_EQ(RootOf(*tree), "(100)[Top(10)[(0)[Deep(10)]]]");
}

TEST_F(HotPathTest, CreateBuildsTheSameTreeOnTheTaskPool)
{
    Activity(1, 0, 100, "Frame");
    Activity(1, 10, 30, "Update");
    Activity(1, 40, 50, "Update");
    StopAll();
    DataRequest request;
    request.span = {0, kSecond};
    request.channelIds = {1};
    Future<std::shared_ptr<HotPath>> future;
    {
        const ProfilerDataReader reader = m_store->BuildReader(request);
        const std::vector<uint16_t> channels{1};
        future = HotPath::Create({0, 1000}, reader, channels);
    }
    // The reader, the channel list and the store are all released before Get, so the task must
    // keep whatever it needs to finish.
    m_store.reset();
    const std::optional<std::shared_ptr<HotPath>> tree = future.Get();
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(RootOf(**tree), "(1000)[Frame(100)[Update(30)]]");
}

} // namespace
} // namespace orle::data_test
