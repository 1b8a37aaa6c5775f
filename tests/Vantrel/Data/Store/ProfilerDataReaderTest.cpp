/*
 * Tests for ProfilerDataReader snapshots. SetUp creates a fresh ProfilerData store in a temporary
 * folder, and each test writes items into it. Snapshot then builds a reader over a span with
 * chosen counters and channels, and the test checks what that reader answers. RecordingVisitor
 * turns the VisitActivities callbacks into Visit values, so a whole visiting order, with its
 * kinds, ends and depths, can be compared as one vector. The cases cover counter values at a time,
 * the order of nested, running and cross-second activities, channels that have no files, and
 * snapshots that outlive the store or are read on another thread while the writer keeps appending.
 */
#include "Data/Store/ProfilerDataReader.h"
#include "Data/Store/ProfilerData.h"
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace orle::data_test
{
namespace
{

// One second in record time. A time such as kSecond + 100 therefore falls in the store's second
// one-second segment.
constexpr int64_t kSecond = 1'000'000'000;

// One visited activity: its kind ('R' running, 'N' named, 'C' recurring), start, end (running: -1) and depth.
struct Visit
{
    char kind;
    int64_t start;
    int64_t end;
    int depth;

    // The defaulted equality lets EXPECT_EQ compare whole vectors of visits. PrintTo makes gtest
    // show a failing entry as R(5, -1, d1) rather than as raw bytes.
    bool operator==(const Visit& other) const = default;
    friend void PrintTo(const Visit& visit, std::ostream* stream)
    {
        *stream << visit.kind << "(" << visit.start << ", " << visit.end << ", d" << visit.depth << ")";
    }
};

// Appends one Visit per callback, in the order the reader calls them. Finished named and recurring
// records get an end of start + duration. A running activity has no end yet, so it is stored as
// -1.
class RecordingVisitor final : public ConstActivityVisitor
{
public:
    void VisitRunningActivity(const RunningActivity& activity) override
    {
        visits.push_back({'R', activity.start, -1, activity.depth});
    }
    void VisitNamedActivity(const NamedActivityRecord& record) override
    {
        visits.push_back({'N', record.start, record.start + record.duration, record.depth});
    }
    void VisitRecurringActivity(const RecurringActivityRecord& record) override
    {
        visits.push_back({'C', record.start, record.start + record.duration, record.depth});
    }

    std::vector<Visit> visits;
};

class ProfilerDataReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_store = ProfilerData::Create(File(m_folder / "session/"));
        ASSERT_NE(m_store, nullptr);
    }

    // Every snapshot asks for markers. The defaults request counters 1 and 2 and channel 1; tests
    // that need other channels, such as the empty channel 5, pass them explicitly.
    [[nodiscard]] ProfilerDataReader Snapshot(Timespan span, std::vector<uint16_t> counters = {1, 2},
                                              std::vector<uint16_t> channels = {1})
    {
        DataRequest request;
        request.span = span;
        request.counterIds = std::move(counters);
        request.channelIds = std::move(channels);
        request.markersWanted = true;
        return m_store->BuildReader(request);
    }

    // Each call uses a fresh visitor, so visits from an earlier call on the same reader never leak
    // into the result.
    [[nodiscard]] static std::vector<Visit> VisitAll(const ProfilerDataReader& reader, Timespan span,
                                                     uint16_t channel = 1)
    {
        RecordingVisitor visitor;
        reader.VisitActivities(span, channel, visitor);
        return visitor.visits;
    }

    TemporaryFolder m_folder;
    std::unique_ptr<ProfilerData> m_store;
};

// A value set exactly at the asked time is included: at kSecond + 100 counter 1 reads 1.0, and
// from kSecond + 200 it reads 2.0. Before the first record there is nothing. Times outside the
// requested span [kSecond, 2 * kSecond), including its end, answer an empty list.
TEST_F(ProfilerDataReaderTest, CounterValuesAtRecordTimesIncludeTheRecordSetThen)
{
    m_store->SetCounterValue(1, kSecond + 100, 1.0f);
    m_store->SetCounterValue(1, kSecond + 200, 2.0f);
    m_store->SetCounterValue(2, kSecond + 150, 7.0f);
    const ProfilerDataReader reader = Snapshot({kSecond, 2 * kSecond});
    struct Case
    {
        int64_t time;
        CounterValueList expected;
    };
    const Case cases[] = {
        {kSecond, {}},
        {kSecond + 100, {{1, 0, 1.0f}}},
        {kSecond + 199, {{1, 0, 1.0f}, {2, 0, 7.0f}}},
        {kSecond + 200, {{1, 0, 2.0f}, {2, 0, 7.0f}}},
        {kSecond + 201, {{1, 0, 2.0f}, {2, 0, 7.0f}}},
        {2 * kSecond, {}}, // the request's end is outside it
        {kSecond - 1, {}},
    };
    for(const Case& entry : cases)
    {
        // Sorted by counter id before comparing, so the expectation does not depend on the order
        // in which the reader returns counters.
        CounterValueList values = reader.GetCounterValuesAt(entry.time);
        std::sort(values.begin(), values.end(),
                  [](const CounterValue& a, const CounterValue& b) { return a.counterId < b.counterId; });
        EXPECT_EQ(values, entry.expected) << entry.time;
    }
}

// No values are set during second two, yet a time inside it still answers 3.0, the last value set
// in second one at kSecond + 900. The same holds when the request lies wholly inside that empty
// second. At 3 * kSecond + 50 the value 4.0 is not yet set, so the value comes from second three's
// initial values.
TEST_F(ProfilerDataReaderTest, ASecondWithoutSamplesAnswersTheValuesInEffect)
{
    m_store->SetCounterValue(1, kSecond + 100, 1.0f);
    m_store->SetCounterValue(1, kSecond + 900, 3.0f);
    m_store->SetCounterValue(1, 3 * kSecond + 100, 4.0f);
    struct Case
    {
        Timespan request;
        int64_t time;
        CounterValueList expected;
    };
    const Case cases[] = {
        {{0, 5 * kSecond}, 2 * kSecond + kSecond / 2, {{1, 0, 3.0f}}},               // its segment is a block
        {{2 * kSecond + 200, 2 * kSecond + 800}, 2 * kSecond + 500, {{1, 0, 3.0f}}}, // it is not
        {{0, 5 * kSecond}, 3 * kSecond + 50, {{1, 0, 3.0f}}}, // the next segment's initial values
        {{0, 5 * kSecond}, kSecond / 2, {}},                  // nothing was set yet
    };
    for(const Case& entry : cases)
    {
        EXPECT_EQ(Snapshot(entry.request).GetCounterValuesAt(entry.time), entry.expected) << entry.time;
    }
}

// Visits come in order of end time. The child ends at 3 and the recurring activity at 6, both at
// depth 1, so they come before the parent, which ends at 10 at depth 0.
TEST_F(ProfilerDataReaderTest, ChildrenAreVisitedBeforeTheirParent)
{
    m_store->StartActivity(1, 1, 0, "Parent", 0);
    m_store->StartActivity(1, 2, 2, "Child", 0);
    m_store->StopActivity(1, 2, 3);
    m_store->StartRecurringActivity(1, 3, 5, 0);
    m_store->StopActivity(1, 3, 6);
    m_store->StopActivity(1, 1, 10);
    const ProfilerDataReader reader = Snapshot({0, kSecond});
    EXPECT_EQ(VisitAll(reader, {0, 100}), (std::vector<Visit>{{'N', 2, 3, 1}, {'C', 5, 6, 1}, {'N', 0, 10, 0}}));
}

// The finished child is visited first. The activities still running follow, the inner one (start
// 5, depth 1) before the outer one (start 0, depth 0). The counter value at 50 only moves the
// store's latest time.
TEST_F(ProfilerDataReaderTest, RunningActivitiesComeLastInnermostFirst)
{
    m_store->StartActivity(1, 1, 0, "Parent", 0);
    m_store->StartActivity(1, 2, 2, "Done", 0);
    m_store->StopActivity(1, 2, 3);
    m_store->StartActivity(1, 3, 5, "Running child", 0);
    m_store->SetCounterValue(1, 50, 1.0f); // the latest time
    const ProfilerDataReader reader = Snapshot({0, kSecond});
    EXPECT_EQ(VisitAll(reader, {0, 100}), (std::vector<Visit>{{'N', 2, 3, 1}, {'R', 5, -1, 1}, {'R', 0, -1, 0}}));
}

// The span [200, 300) lies outside the snapshot's request [0, 100), so even the running activity
// is not visited. A span up to 15 overlaps only the named activity. A span up to 35 also reaches
// the activity running since 30.
TEST_F(ProfilerDataReaderTest, VisitingASpanOutsideTheRequestVisitsNothing)
{
    m_store->StartActivity(1, 1, 10, "A", 0);
    m_store->StopActivity(1, 1, 20);
    m_store->StartActivity(1, 2, 30, "Running", 0);
    const ProfilerDataReader reader = Snapshot({0, 100});
    EXPECT_TRUE(VisitAll(reader, {200, 300}).empty());
    EXPECT_EQ(VisitAll(reader, {0, 15}), (std::vector<Visit>{{'N', 10, 20, 0}}));
    EXPECT_EQ(VisitAll(reader, {0, 35}), (std::vector<Visit>{{'N', 10, 20, 0}, {'R', 30, -1, 0}}));
}

// Records come from segment 0, segment 1 and "Global/", and are merged by end time. The ends are
// kSecond / 2 + 20, then kSecond + 20, then kSecond + 100 for the long activity that crosses into
// the next second.
TEST_F(ProfilerDataReaderTest, ActivitiesOfOtherSecondsAndGlobalAreMergedByEnd)
{
    m_store->StartActivity(1, 1, kSecond / 2, "Long", 0);
    m_store->StartActivity(1, 2, kSecond / 2 + 10, "Early", 0);
    m_store->StopActivity(1, 2, kSecond / 2 + 20);
    m_store->StartActivity(1, 3, kSecond + 10, "Late", 0);
    m_store->StopActivity(1, 3, kSecond + 20);
    m_store->StopActivity(1, 1, kSecond + 100); // crosses the second: "Global/"
    const ProfilerDataReader reader = Snapshot({0, 2 * kSecond});
    EXPECT_EQ(VisitAll(reader, {0, 2 * kSecond}), (std::vector<Visit>{{'N', kSecond / 2 + 10, kSecond / 2 + 20, 1},
                                                                      {'N', kSecond + 10, kSecond + 20, 1},
                                                                      {'N', kSecond / 2, kSecond + 100, 0}}));
}

// Channel 5 is requested but was never written. Its block entry has an invalid instances handle
// and empty record spans, while channel 1 in the same block still shows its one named record.
TEST_F(ProfilerDataReaderTest, AChannelWithoutFilesInABlockHasAnEmptyHandleAndSpans)
{
    m_store->StartActivity(1, 1, 10, "A", 0);
    m_store->StopActivity(1, 1, 20);
    const ProfilerDataReader reader = Snapshot({0, kSecond}, {}, {1, 5});
    const ChannelVertices vertices = reader.GetBlocks().back().GetChannelVertices(5);
    EXPECT_FALSE(vertices.instances.IsValid());
    EXPECT_EQ(vertices.instances.GetUseCount(), 1);
    EXPECT_TRUE(vertices.recurring.empty());
    EXPECT_TRUE(vertices.named.empty());
    EXPECT_EQ(reader.GetBlocks().back().GetChannelVertices(1).named.size(), 1u);
}

// The snapshot is taken before thousands of further appends and before the store is destroyed. It
// must still see exactly the Update record and the Frame activity still running at 0, with names
// from its own string pool.
TEST_F(ProfilerDataReaderTest, ASnapshotKeepsItsRecordsWhileTheWriterAppendsAndAfterTheStoreIsGone)
{
    m_store->AddActivityChannel(1, "Main", 0);
    m_store->StartActivity(1, 1, 0, "Frame", 0);
    m_store->StartActivity(1, 2, 5, "Update", 0);
    m_store->StopActivity(1, 2, 8);
    const ProfilerDataReader reader = Snapshot({0, kSecond});
    // Enough appends to grow the stream several times.
    for(uint64_t id = 10; id < 3000; ++id)
    {
        m_store->StartActivity(1, id, int64_t(id) * 10, "More", 0);
        m_store->StopActivity(1, id, int64_t(id) * 10 + 5);
    }
    // Destroying the writer here checks that the reader owns what it needs. Names are looked up
    // through the snapshot's GetName, not through the store.
    m_store.reset();
    EXPECT_EQ(VisitAll(reader, {0, kSecond}), (std::vector<Visit>{{'N', 5, 8, 1}, {'R', 0, -1, 0}}));
    EXPECT_EQ(reader.GetName(reader.GetChannelTable()[0].nameOffset), "Main");
    EXPECT_EQ(reader.GetName(reader.GetBlocks().back().GetChannelVertices(1).named[0].nameOffset), "Update");
}

// Writer and reader threads share pending, done and the two counters. All four are guarded by
// mutex and signalled through changed.
TEST_F(ProfilerDataReaderTest, SnapshotsReadOnAnotherThreadWhileTheWriterAppends)
{
    // The writer publishes a snapshot, keeps appending while the reader visits it, and publishes the next one only
    // after the reader has finished with the previous one, so every snapshot is read during appends.
    struct Published
    {
        std::shared_ptr<const ProfilerDataReader> snapshot;
        size_t expectedVisits = 0;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Published> pending;
    bool done = false;
    int checkedSnapshots = 0;
    int badSnapshots = 0;
    std::thread reader(
        [&]
        {
            std::unique_lock<std::mutex> lock(mutex);
            for(;;)
            {
                changed.wait(lock, [&] { return pending.has_value() || done; });
                if(!pending.has_value())
                {
                    return;
                }
                // The Published value is copied while the lock is held. Its shared_ptr keeps the
                // snapshot alive after unlock, and the visit then runs unlocked, at the same time
                // as the writer's appends.
                const Published published = *pending;
                lock.unlock();
                RecordingVisitor visitor;
                published.snapshot->VisitActivities({0, 10 * kSecond}, 1, visitor);
                // A snapshot passes if its visit count matches the writer's expectation and the
                // last visit is the one running activity.
                bool ordered = visitor.visits.size() == published.expectedVisits && !visitor.visits.empty() &&
                               visitor.visits.back().kind == 'R';
                // The loop stops before the final index, because the running visit has end -1 and
                // sits outside the end order.
                for(size_t index = 1; index + 1 < visitor.visits.size(); ++index)
                {
                    ordered = ordered && visitor.visits[index].end >= visitor.visits[index - 1].end;
                }
                lock.lock();
                badSnapshots += ordered ? 0 : 1;
                ++checkedSnapshots;
                // Clearing pending and notifying lets the writer, which waits for an empty slot,
                // publish the next snapshot.
                pending.reset();
                changed.notify_all();
            }
        });
    uint64_t id = 1;
    int published = 0;
    for(int64_t frame = 0; frame < 2000; ++frame)
    {
        const int64_t start = frame * 1000;
        const uint64_t frameId = id++;
        const uint64_t updateId = id++;
        m_store->StartActivity(1, frameId, start, "Frame", 0);
        m_store->StartActivity(1, updateId, start + 10, "Update", 0);
        m_store->StopActivity(1, updateId, start + 500);
        m_store->StopActivity(1, frameId, start + 900);
        if(frame % 50 == 0)
        {
            // One activity is left running in each snapshot; it is visited last.
            m_store->StartActivity(1, id, start + 950, "Open", 0);
            auto snapshot = std::make_shared<const ProfilerDataReader>(Snapshot({0, 10 * kSecond}));
            m_store->StopActivity(1, id++, start + 960);
            std::unique_lock<std::mutex> lock(mutex);
            // Waits until the reader has taken the previous snapshot, so at most one snapshot is
            // pending at a time.
            changed.wait(lock, [&] { return !pending.has_value(); });
            // The expected count is two finished activities for each frame so far, plus each
            // earlier Open activity now finished, plus the running one. At frame 0 that is 2 + 0 +
            // 1 = 3; at frame 50, with one published before, it is 102 + 1 + 1 = 104.
            pending = Published{std::move(snapshot), size_t(2 * (frame + 1) + published + 1)};
            ++published;
            changed.notify_all();
        }
    }
    {
        // The last snapshot must be consumed before done is set. Otherwise the reader's wait could
        // return on done while a snapshot is still pending, and that snapshot would never be
        // checked.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !pending.has_value(); });
        done = true;
        changed.notify_all();
    }
    reader.join();
    EXPECT_EQ(checkedSnapshots, published);
    EXPECT_EQ(badSnapshots, 0);
}

} // namespace
} // namespace orle::data_test
