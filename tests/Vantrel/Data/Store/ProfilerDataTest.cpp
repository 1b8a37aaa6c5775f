/*
 * Tests the writing and reopening sides of ProfilerData. Each fixture test creates a store in a
 * fresh "session/" folder, calls its Add, Start, Stop and Set methods, and checks the store's
 * in-memory state, its log lines, or its record files read back through a separate mapping. Items
 * go to per-second segment folders named by begin and end time, or to "Global/" when they cross a
 * second. Later tests close a written session and reopen it with OpenExisting, comparing Describe
 * text of whole-session snapshots, and open hand-built or damaged folders to check that bad
 * versions, counts, names and times are rejected, skipped, bounded or clamped.
 */
#include "Data/Store/ProfilerData.h"
#include "Data/Store/HotPath.h"
#include "Data/Store/ProfilerDataReader.h"
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <map>
#include <sstream>

namespace orle::data_test
{
namespace
{

constexpr int64_t kSecond = 1'000'000'000;
// The largest time. A store or segment with nothing in it reports it as its earliest time, and
// times that overflow saturate to it.
constexpr int64_t kMaxTime = std::numeric_limits<int64_t>::max();

class ProfilerDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_store = ProfilerData::Create(File(SessionPath()));
        ASSERT_NE(m_store, nullptr);
    }

    // A relative path of "" gives the session folder itself, ending in "/", which is the form
    // Create and OpenExisting are given.
    [[nodiscard]] std::string SessionPath(std::string_view relative = "") const
    {
        return m_folder / ("session/" + std::string(relative));
    }

    // The records of a channel's stream in a segment, read back through a fresh mapping.
    template <typename Record>
    std::vector<Record> ReadStream(const std::string& relative)
    {
        // A separate mapping shows what is actually in the file, independent of the store's own
        // views. A file that cannot be mapped yields an empty vector.
        MappedRecordFile<Record> file{File(SessionPath(relative))};
        if(!file.EnsureMapped())
        {
            return {};
        }
        return std::vector<Record>(file.GetRecords().begin(), file.GetRecords().end());
    }

    TemporaryFolder m_folder;
    std::unique_ptr<ProfilerData> m_store;
};

// Create must refuse a folder that already exists. It returns null, logs exactly one ERRR line,
// and leaves keep.txt as the folder's only entry.
TEST_F(ProfilerDataTest, CreateInAnExistingFolderFailsWithTheMessageAndLeavesTheFolderAlone)
{
    m_folder.WriteFile("existing/keep.txt", "x");
    LogRecorder recorder;
    EXPECT_EQ(ProfilerData::Create(File(m_folder / "existing/")), nullptr);
    EXPECT_EQ(recorder.GetLines(),
              (std::vector<LoggedLine>{{"ERRR", "Cannot create ProfilerData in pre-existing folder."}}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder / "existing/"), {}), 1);
}

// Each start on a channel nests one level below the activities already running there, whatever
// their kind, so the depths come out as 0, 1 and 2. The channel record's maximumDepth becomes 3.
TEST_F(ProfilerDataTest, NestedStartsGetTheirDepthsAndRaiseTheChannelsMaximumDepth)
{
    m_store->AddActivityChannel(4, "Worker", 0);
    m_store->StartActivity(4, 1, 100, "A", 0);
    m_store->StartActivity(4, 2, 200, "B", 0);
    m_store->StartRecurringActivity(4, 3, 300, 0);
    const std::vector<RunningActivity>& running = m_store->GetChannels().at(4).running;
    ASSERT_EQ(running.size(), 3u);
    EXPECT_EQ(running[0].depth, 0);
    EXPECT_EQ(running[1].depth, 1);
    EXPECT_EQ(running[2].depth, 2);
    EXPECT_EQ(running[2].kind, RunningActivity::Recurring);
    // Refresh re-reads the table through its mapping, so the updated channel record is visible
    // before it is checked.
    static_cast<void>(m_store->GetChannelTable().Refresh());
    EXPECT_EQ(m_store->GetChannelTable().GetRecords()[0].maximumDepth, 3);
}

// 300 nested starts on declared channel 4 and undeclared channel 5. Depths above 255 are stored as
// 255 and the channel's maximumDepth stops at 255. Each channel warns once rather than once per
// start. Channel 5 is never stopped, so only channel 4 writes records.
TEST_F(ProfilerDataTest, NestingDeeperThan255IsStoredAtTheDeepestLevelWithOneWarningPerChannel)
{
    LogRecorder recorder;
    m_store->AddActivityChannel(4, "Worker", 0);
    constexpr uint64_t kLevels = 300;
    for(uint64_t level = 0; level < kLevels; ++level)
    {
        m_store->StartRecurringActivity(4, level, int64_t(100 + level), 0);
        m_store->StartRecurringActivity(5, level, int64_t(100 + level), 0);
    }
    // Runs level from 299 down to 0, so the innermost activity is stopped first, at time 1001.
    for(uint64_t level = kLevels; level-- > 0;)
    {
        m_store->StopActivity(4, level, int64_t(1000 + kLevels - level));
    }
    const std::vector<RecurringActivityRecord> records =
        ReadStream<RecurringActivityRecord>("0-1000000000/ActivityChannel-4.bin");
    ASSERT_EQ(records.size(), kLevels);
    // Stopped innermost first: the first record is the deepest.
    for(size_t index = 0; index < records.size(); ++index)
    {
        const uint64_t level = kLevels - 1 - index;
        EXPECT_EQ(records[index].start, int64_t(100 + level));
        EXPECT_EQ(records[index].depth, std::min<uint64_t>(level, 255)) << "level " << level;
    }
    static_cast<void>(m_store->GetChannelTable().Refresh());
    EXPECT_EQ(m_store->GetChannelTable().GetRecords()[0].maximumDepth, 255);
    EXPECT_EQ(CountLines(recorder, "nests deeper than 255"), 2u) << "one warning for each of the two channels";
}

// Ids 2 and 4 are stopped out of order, and id 7 was never started. Ids 1 and 3 stay running in
// their order. Each written record keeps the depth it got at its start (1 and 3), even though id 2
// has left.
TEST_F(ProfilerDataTest, AStopFindsItsActivityWhereverItRunsAndLeavesTheOthersRunning)
{
    for(uint64_t id = 1; id <= 4; ++id)
    {
        m_store->StartActivity(1, id, int64_t(10 * id), "A", 0);
    }
    m_store->StopActivity(1, 2, 100);
    m_store->StopActivity(1, 4, 110);
    m_store->StopActivity(1, 7, 120);
    const std::vector<RunningActivity>& running = m_store->GetChannels().at(1).running;
    ASSERT_EQ(running.size(), 2u);
    EXPECT_EQ(running[0].activityId, 1u);
    EXPECT_EQ(running[1].activityId, 3u);
    const std::vector<NamedActivityRecord> records =
        ReadStream<NamedActivityRecord>("0-1000000000/ActivityChannel-1.osbin");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].start, 20);
    EXPECT_EQ(records[0].depth, 1);
    EXPECT_EQ(records[1].start, 40);
    EXPECT_EQ(records[1].depth, 3);
}

// Channel 9 was never declared, yet its activity is written to its own stream. The table holds
// only channel 1, whose maximumDepth stays 0, and channel 9's entry is marked unregistered.
TEST_F(ProfilerDataTest, StartsOnAnUndeclaredChannelWorkButUpdateNoRecord)
{
    m_store->AddActivityChannel(1, "Main", 0);
    m_store->StartActivity(9, 1, 100, "A", 0);
    m_store->StopActivity(9, 1, 200);
    static_cast<void>(m_store->GetChannelTable().Refresh());
    EXPECT_EQ(m_store->GetChannelTable().GetRecords()[0].maximumDepth, 0);
    EXPECT_FALSE(m_store->GetChannels().at(9).registered);
    EXPECT_EQ(ReadStream<NamedActivityRecord>("0-1000000000/ActivityChannel-9.osbin").size(), 1u);
}

// Records are written in stop order, so Outer comes first. Inner keeps depth 1 and its own
// duration, 400 - 200 = 200.
TEST_F(ProfilerDataTest, StoppingTheInnerAfterTheOuterWritesBothWithTheirOwnDepths)
{
    m_store->StartActivity(1, 1, 100, "Outer", 0);
    m_store->StartActivity(1, 2, 200, "Inner", 0);
    m_store->StopActivity(1, 1, 300);
    m_store->StopActivity(1, 2, 400);
    const std::vector<NamedActivityRecord> records =
        ReadStream<NamedActivityRecord>("0-1000000000/ActivityChannel-1.osbin");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].start, 100);
    EXPECT_EQ(records[0].depth, 0);
    EXPECT_EQ(records[1].start, 200);
    EXPECT_EQ(records[1].duration, 200);
    EXPECT_EQ(records[1].depth, 1);
    // Both kinds of stream exist even though only named activities completed.
    EXPECT_EQ(ReadStream<RecurringActivityRecord>("0-1000000000/ActivityChannel-1.bin").size(), 0u);
    EXPECT_TRUE(File(SessionPath("0-1000000000/ActivityChannel-1.bin")).Exists());
}

// Long runs from 2.5 s to 3.5 s and crosses a second, so it goes to "Global/". Short stays within
// [2 s, 3 s) and goes to that second's folder.
TEST_F(ProfilerDataTest, ActivitiesCrossingASecondGoToGlobal)
{
    m_store->StartActivity(1, 1, 2'500'000'000, "Long", 0);
    m_store->StopActivity(1, 1, 3'500'000'000);
    m_store->StartActivity(1, 2, 2'500'000'000, "Short", 0);
    m_store->StopActivity(1, 2, 2'900'000'000);
    EXPECT_EQ(ReadStream<NamedActivityRecord>("Global/ActivityChannel-1.osbin").size(), 1u);
    EXPECT_EQ(ReadStream<NamedActivityRecord>("2000000000-3000000000/ActivityChannel-1.osbin").size(), 1u);
}

// Three items in second three create its one segment, [3 s, 4 s). The earliest time is the first
// item's, and the latest is the flow's end at 3 s + 40.
TEST_F(ProfilerDataTest, AValueAMarkerAndAFlowInOneNewSecondCreateItsFolderOnce)
{
    m_store->SetCounterValue(1, 3 * kSecond + 10, 1.0f);
    m_store->AddMarker(3 * kSecond + 20, "m");
    m_store->AddFlow(1, 3 * kSecond + 30, 0, 2, 3 * kSecond + 40, 0);
    ASSERT_EQ(m_store->GetSegments().size(), 1u);
    EXPECT_EQ(m_store->GetSegments()[0]->GetSpan(), (Timespan{3 * kSecond, 4 * kSecond}));
    EXPECT_EQ(m_store->GetEarliestTime(), 3 * kSecond + 10);
    EXPECT_EQ(m_store->GetLatestTime(), 3 * kSecond + 40);
}

// A declaration is appended only when its index equals the table's current count. Here only index
// 0 and then index 1 qualify, giving two records, and the log holds the ignored-declaration line
// once.
TEST_F(ProfilerDataTest, RecurringDeclarationsAreAppendedOnlyAtTheTablesCount)
{
    LogRecorder recorder;
    m_store->AddRecurringActivity(0, "Tick", 0);
    m_store->AddRecurringActivity(0, "Again", 0);
    m_store->AddRecurringActivity(5, "Gap", 0);
    m_store->AddRecurringActivity(7, "Gap", 0);
    m_store->AddRecurringActivity(1, "Tock", 0);
    EXPECT_EQ(m_store->GetRecurringTable().GetWriteCount(), 2u);
    EXPECT_EQ(CountLines(recorder, "Ignored recurring activity"), 1u);
}

// Markers keep at most 63 bytes of text, and byte 63 is always the terminating zero, even when
// that splits a multi-byte character. A null text is stored as an empty string, so four markers
// result.
TEST_F(ProfilerDataTest, MarkerTextsAreCutAfter63BytesWhateverTheCharacters)
{
    struct Case
    {
        std::string text;
        std::string stored;
    };
    const std::string hundred(100, 'm');
    const std::string straddling = std::string(62, 'a') + "\xC3\xA9"; // é straddles byte 63
    const Case cases[] = {
        {hundred, hundred.substr(0, 63)},
        {straddling, straddling.substr(0, 63)},
        {"short", "short"},
    };
    for(const Case& entry : cases)
    {
        m_store->AddMarker(100, entry.text.c_str());
    }
    m_store->AddMarker(100, nullptr);
    const std::vector<MarkerRecord> markers = ReadStream<MarkerRecord>("0-1000000000/Markers.bin");
    ASSERT_EQ(markers.size(), 4u);
    for(size_t index = 0; index < 3; ++index)
    {
        EXPECT_EQ(std::string(markers[index].text), cases[index].stored);
        EXPECT_EQ(markers[index].text[63], '\0');
    }
    EXPECT_EQ(std::string(markers[3].text), "");
}

// A stop for an unknown id, or on another channel, writes nothing: channel 1's recurring stream is
// not even created. The stop time still raises the latest time to 6000.
TEST_F(ProfilerDataTest, AStopForAnActivityThatIsNotRunningWritesNothingButWidensTheTimeRange)
{
    m_store->StartActivity(1, 1, 100, "A", 0);
    m_store->StopActivity(1, 99, 5000);
    m_store->StopActivity(2, 1, 6000);
    EXPECT_EQ(m_store->GetChannels().at(1).running.size(), 1u);
    EXPECT_FALSE(File(SessionPath("0-1000000000/ActivityChannel-1.bin")).Exists());
    EXPECT_EQ(m_store->GetLatestTime(), 6000);
}

// Five items with negative times are clamped to 0 and produce a single warning. All of them land
// in segment [0, 1 s). The activity from -20 to -10 becomes start 0 with duration 0.
TEST_F(ProfilerDataTest, NegativeTimesAreClampedToZeroWithOneWarning)
{
    LogRecorder recorder;
    m_store->SetCounterValue(1, -5, 1.0f);
    m_store->AddMarker(-1'500'000'000, "early");
    m_store->StartActivity(1, 1, -20, "A", 0);
    m_store->StopActivity(1, 1, -10);
    m_store->AddFlow(1, -30, 0, 1, 40, 0);
    EXPECT_EQ(CountLines(recorder, "Negative time"), 1u);
    ASSERT_EQ(m_store->GetSegments().size(), 1u);
    EXPECT_EQ(m_store->GetSegments()[0]->GetSpan(), (Timespan{0, kSecond}));
    EXPECT_EQ(m_store->GetEarliestTime(), 0);
    const std::vector<NamedActivityRecord> records =
        ReadStream<NamedActivityRecord>("0-1000000000/ActivityChannel-1.osbin");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].start, 0);
    EXPECT_EQ(records[0].duration, 0);
}

// Recurring index 42 is never declared, but the record is still stored with that index. Two
// undeclared indexes are started, yet the log holds the message only once. records[1] is id 1,
// which stops last.
TEST_F(ProfilerDataTest, AStartWithAnUndeclaredRecurringIndexIsStoredAndReportedOnce)
{
    LogRecorder recorder;
    m_store->StartRecurringActivity(1, 1, 100, 42);
    m_store->StartRecurringActivity(1, 2, 150, 43);
    m_store->StopActivity(1, 2, 180);
    m_store->StopActivity(1, 1, 200);
    const std::vector<RecurringActivityRecord> records =
        ReadStream<RecurringActivityRecord>("0-1000000000/ActivityChannel-1.bin");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].recurringIndex, 42u);
    EXPECT_EQ(CountLines(recorder, "was never declared"), 1u);
}

// Under the 4096-byte limit, the new second at 2 s cannot get its Markers.bin. The counter value
// is dropped with one ERRR line, the store is marked failed, and the latest values keep 1.0. The
// marker sent inside the limit's scope adds no second "Dropped" line.
TEST_F(ProfilerDataTest, AFileThatCannotGrowDropsTheItemAndFailsTheStore)
{
    m_store->SetCounterValue(1, 100, 1.0f);
    LogRecorder recorder;
    {
        // The new second's "Markers.bin" needs 8192 bytes.
        const FileSizeLimit limit(4096);
        m_store->SetCounterValue(1, 2 * kSecond, 2.0f);
        EXPECT_TRUE(m_store->IsFailed());
        m_store->AddMarker(150, "after");
    }
    EXPECT_TRUE(HasLine(recorder, "ERRR", "orle::ProfilerData::SetCounterValue: Dropped a counter value"));
    EXPECT_EQ(CountLines(recorder, "Dropped"), 1u);
    EXPECT_EQ(m_store->GetLatestCounterValues(), (CounterValueList{{1, 0, 1.0f}}));
    // Once failed, items are dropped even though space is back.
    m_store->AddMarker(160, "later");
    EXPECT_EQ(ReadStream<MarkerRecord>("0-1000000000/Markers.bin").size(), 0u);
}

TEST_F(ProfilerDataTest, AStreamThatCannotGrowDropsTheActivity)
{
    m_store->StartActivity(1, 1, 100, "A", 0);
    m_store->StopActivity(1, 1, 150);
    for(uint64_t index = 2; index < 170; ++index)
    {
        m_store->StartActivity(1, index, int64_t(index) * 10, "B", 0);
        m_store->StopActivity(1, index, int64_t(index) * 10 + 5);
    }
    ASSERT_FALSE(m_store->IsFailed());
    // 4096 bytes hold 169 named records behind the keyed header: the next ones need growth.
    {
        // With the file capped at its current size, the 170th named record cannot fit. It is
        // dropped, the store is marked failed, and the stream still holds exactly 169 records.
        const FileSizeLimit limit(4096);
        LogRecorder recorder;
        m_store->StartActivity(1, 500, 5000, "C", 0);
        m_store->StopActivity(1, 500, 5001);
        EXPECT_TRUE(HasLine(recorder, "ERRR", "Dropped"));
    }
    EXPECT_TRUE(m_store->IsFailed());
    EXPECT_EQ(ReadStream<NamedActivityRecord>("0-1000000000/ActivityChannel-1.osbin").size(), 169u);
}

// Every record of a snapshot over the whole session, as text, so that two stores can be compared.
std::string Describe(const ProfilerDataReader& reader)
{
    // Fields are printed in a fixed order, so equal strings mean two snapshots hold the same
    // tables and the same records in the same order.
    std::ostringstream text;
    text << "range " << reader.GetEarliestTime() << " " << reader.GetLatestTime() << "\n";
    for(const LiveCounterRecord& counter : reader.GetCounterTable())
    {
        text << "counter " << counter.counterId << " " << counter.colour << " " << reader.GetName(counter.nameOffset)
             << "\n";
    }
    for(const LiveChannelRecord& channel : reader.GetChannelTable())
    {
        text << "channel " << channel.channelId << " " << int(channel.maximumDepth) << " " << channel.colour << " "
             << reader.GetName(channel.nameOffset) << "\n";
    }
    for(const LiveRecurringActivityRecord& recurring : reader.GetRecurringTable())
    {
        text << "recurring " << recurring.recurringIndex << " " << reader.GetName(recurring.nameOffset) << "\n";
    }
    for(const DataBlock& block : reader.GetBlocks())
    {
        text << "block " << block.GetSpan().begin << " " << block.GetSpan().end << " initial";
        for(const CounterValue& value : block.GetInitialValues())
        {
            text << " " << value.counterId << "=" << value.value;
        }
        text << "\n";
        // Walks the request's counter and channel ids in request order. A counter with no values
        // in a block prints nothing for that block.
        for(const uint16_t counterId : reader.GetRequest().counterIds)
        {
            const auto found = block.GetCounters().find(counterId);
            if(found != block.GetCounters().end())
            {
                for(const CounterValueRecord& value : found->second)
                {
                    text << " value " << counterId << " " << value.time << " " << value.value << "\n";
                }
            }
        }
        for(const uint16_t channelId : reader.GetRequest().channelIds)
        {
            const ChannelVertices vertices = block.GetChannelVertices(channelId);
            for(const RecurringActivityRecord& record : vertices.recurring)
            {
                text << " recurring " << channelId << " " << record.start << " " << record.duration << " "
                     << record.recurringIndex << " " << int(record.depth) << "\n";
            }
            for(const NamedActivityRecord& record : vertices.named)
            {
                text << " named " << channelId << " " << record.start << " " << record.duration << " "
                     << int(record.depth) << " " << reader.GetName(record.nameOffset) << "\n";
            }
        }
        for(const FlowRecord& flow : block.GetFlows())
        {
            text << " flow " << flow.start << " " << flow.end << " " << flow.sourceChannel << " " << flow.targetChannel
                 << "\n";
        }
        for(const MarkerRecord& marker : block.GetMarkers())
        {
            text << " marker " << marker.time << " " << marker.text << "\n";
        }
    }
    return text.str();
}

// Fifteen seconds of a program with two channels, frames, counters, flows and markers.
void WriteFifteenSeconds(ProfilerData& store)
{
    // 300 frames of 50,000,000 each cover 15 seconds, frame 0 starting at 1000. Each frame has a
    // named Frame on channel 1 with an Update inside it, and a Present on channel 2. It also sets
    // counter 1 and adds a flow from channel 1 to channel 2. Every 20th frame, once per second,
    // also sets counter 2 and adds a marker.
    store.AddCounter(1, "Frame time", 0);
    store.AddCounter(2, "Memory", 0x00123456);
    store.AddActivityChannel(1, "Main", 0);
    store.AddActivityChannel(2, "Render", 0);
    store.AddRecurringActivity(0, "Update", 0);
    store.AddRecurringActivity(1, "Present", 0);
    uint64_t activityId = 1;
    for(int64_t frame = 0; frame < 15 * 20; ++frame)
    {
        const int64_t start = frame * 50'000'000 + 1000;
        const uint64_t frameId = activityId++;
        store.StartActivity(1, frameId, start, "Frame", 0);
        const uint64_t updateId = activityId++;
        store.StartRecurringActivity(1, updateId, start + 100, 0);
        store.StopActivity(1, updateId, start + 20'000'000);
        const uint64_t renderId = activityId++;
        store.StartRecurringActivity(2, renderId, start + 20'000'100, 1);
        store.StopActivity(2, renderId, start + 30'000'000);
        store.StopActivity(1, frameId, start + 40'000'000);
        store.SetCounterValue(1, start + 40'000'000, float(frame % 7));
        if(frame % 20 == 0)
        {
            store.SetCounterValue(2, start, float(frame));
            store.AddMarker(start + 5, ("second " + std::to_string(frame / 20)).c_str());
        }
        store.AddFlow(1, start + 100, 1, 2, start + 20'000'100, 0);
    }
    // A long activity across seconds and a flow across seconds land in "Global/".
    store.StartActivity(2, activityId, 2 * kSecond + 10, "Load", 0);
    store.StopActivity(2, activityId, 4 * kSecond);
    store.AddFlow(2, 2 * kSecond, 0, 1, 5 * kSecond, 0);
}

DataRequest WholeSessionRequest()
{
    DataRequest request;
    // The span reaches 16 s, which covers all 15 seconds written, and the request asks for both
    // counters and both channels.
    request.span = {0, 16 * kSecond};
    request.counterIds = {1, 2};
    request.channelIds = {1, 2};
    request.markersWanted = true;
    return request;
}

// After reopening there are 15 segments, each [i s, (i + 1) s), equal to the written ones. The
// Describe text also matches exactly, and channel 2 is registered as the table's second record
// (recordIndex 1).
TEST_F(ProfilerDataTest, AFifteenSecondSessionReopensWithTheSameData)
{
    WriteFifteenSeconds(*m_store);
    ASSERT_FALSE(m_store->IsFailed());
    const std::string written = Describe(m_store->BuildReader(WholeSessionRequest()));
    std::vector<Timespan> writtenSegments;
    for(const auto& segment : m_store->GetSegments())
    {
        writtenSegments.push_back(segment->GetSpan());
    }
    m_store.reset();

    ProfilerData reopened{File(SessionPath())};
    ASSERT_TRUE(reopened.OpenExisting());
    std::vector<Timespan> reopenedSegments;
    for(const auto& segment : reopened.GetSegments())
    {
        reopenedSegments.push_back(segment->GetSpan());
    }
    ASSERT_EQ(reopenedSegments.size(), 15u);
    for(size_t index = 0; index < reopenedSegments.size(); ++index)
    {
        EXPECT_EQ(reopenedSegments[index], (Timespan{int64_t(index) * kSecond, int64_t(index + 1) * kSecond}));
    }
    EXPECT_EQ(reopenedSegments, writtenSegments);
    EXPECT_EQ(Describe(reopened.BuildReader(WholeSessionRequest())), written);
    EXPECT_TRUE(reopened.GetChannels().at(2).registered);
    EXPECT_EQ(reopened.GetChannels().at(2).recordIndex, 1u);
}

TEST_F(ProfilerDataTest, AnImportedStringPoolReplacesTheOneTheStoreOpenedFirst)
{
    m_store->AddActivityChannel(1, "Imported name", 0);
    m_store->StartActivity(1, 1, 10, "Imported activity", 0);
    m_store->StopActivity(1, 1, 20);
    m_store.reset();

    // The import constructs the store over a new folder, then places the archive's files there.
    const std::string importFolder = m_folder / "import/";
    // The store is constructed over a folder that does not yet exist, before the files are copied
    // in. OpenExisting must then read the copied Strings.bin rather than any pool opened at
    // construction, or the names would not resolve.
    ProfilerData imported{File(importFolder)};
    std::filesystem::copy(SessionPath(), importFolder,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(imported.OpenExisting());
    DataRequest request = WholeSessionRequest();
    request.channelIds = {1};
    const ProfilerDataReader reader = imported.BuildReader(request);
    ASSERT_EQ(reader.GetChannelTable().size(), 1u);
    EXPECT_EQ(reader.GetName(reader.GetChannelTable()[0].nameOffset), "Imported name");
    EXPECT_EQ(reader.GetName(reader.GetBlocks()[1].GetChannelVertices(1).named[0].nameOffset), "Imported activity");
}

TEST_F(ProfilerDataTest, OpeningASessionOfAnotherMajorVersionFails)
{
    struct Case
    {
        const char* file;
        uint8_t major;
        const char* message;
    };
    const Case cases[] = {
        {"LiveCounters.bin", 7, "incompatible version"},
        {"LiveActivityChannels.bin", 0, "incompatible version"},
        {"Global/InitialCountersValue.bin", 2, "', incompatible header version."},
        {"0-1000000000/InitialCountersValue.bin", 0, "', incompatible header version."},
    };
    // One counter value at 10 creates segment 0-1000000000, so its InitialCountersValue.bin exists
    // to be altered.
    m_store->SetCounterValue(1, 10, 1.0f);
    m_store.reset();
    // Each case works on its own copy of the session, so only one file is altered per
    // OpenExisting. Byte 4 is the one these cases set to the major version under test.
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.file);
        TemporaryFolder copy;
        std::filesystem::copy(SessionPath(), copy.GetPath(), std::filesystem::copy_options::recursive);
        std::string bytes = TemporaryFolder::ReadFile(copy / entry.file);
        bytes[4] = char(entry.major);
        copy.WriteFile(entry.file, bytes);
        LogRecorder recorder;
        ProfilerData store{File(copy.GetPath())};
        EXPECT_FALSE(store.OpenExisting());
        EXPECT_TRUE(HasLine(recorder, "ERRR", entry.message));
    }
}

// Of the three counter files and Notes.bin, only Counter-7 is listed, and it is opened unmapped.
// Its last value 3.5 joins the snapshot's value for counter 2 in the latest values. Open also
// creates the missing ActivityChannel-3.osbin and Flows.bin.
TEST(SegmentTest, OpeningAFolderFindsItsCounterAndChannelFiles)
{
    TemporaryFolder folder;
    folder.WriteFile("3000000000-4000000000/InitialCountersValue.bin",
                     Bytes().Text("VTIC").U8(1).U8(0).U16(0).U16(2).U16(0).F32(4.0f).Get());
    folder.WriteFile(
        "3000000000-4000000000/Counter-7.bin",
        Bytes().KeyedHeader("VTCV", 2, 7).I64(10).F32(1.0f).U32(0).I64(20).F32(3.5f).U32(0).Zeros(4096).Get());
    folder.WriteFile("3000000000-4000000000/ActivityChannel-3.bin",
                     Bytes().KeyedHeader("VTRA", 0, 3).Zeros(4096).Get());
    folder.WriteFile("3000000000-4000000000/Counter-8.bin", Bytes().KeyedHeader("VTCV", 0, 8).Zeros(4096).Get());
    folder.WriteFile("3000000000-4000000000/Counter-9.bin", "");
    folder.WriteFile("3000000000-4000000000/Notes.bin", "ignored");
    std::unique_ptr<ProfilerData::Segment> segment =
        ProfilerData::Segment::Open({3 * kSecond, 4 * kSecond}, File(folder / "3000000000-4000000000/"));
    ASSERT_NE(segment, nullptr);
    ASSERT_EQ(segment->GetCounterFiles().size(), 1u);
    EXPECT_EQ(segment->GetCounterFiles()[0].counterId, 7);
    EXPECT_FALSE(segment->GetCounterFiles()[0].file.IsMapped());
    EXPECT_EQ(segment->GetLatestValues(), (CounterValueList{{2, 0, 4.0f}, {7, 0, 3.5f}}));
    ASSERT_EQ(segment->GetChannelFiles().size(), 1u);
    EXPECT_EQ(segment->GetChannelFiles()[0].channelId, 3);
    EXPECT_TRUE(File(folder / "3000000000-4000000000/ActivityChannel-3.osbin").Exists());
    EXPECT_TRUE(File(folder / "3000000000-4000000000/Flows.bin").Exists());
}

TEST(SegmentTest, ASegmentWithoutRecordsReportsAnEmptyTimeRange)
{
    TemporaryFolder folder;
    std::unique_ptr<ProfilerData::Segment> segment =
        ProfilerData::Segment::Create({kSecond, 2 * kSecond}, File(folder / "s/"), {});
    ASSERT_NE(segment, nullptr);
    // A segment with no records reports (kMaxTime, 0), so the first real record narrows the range
    // from both sides.
    EXPECT_EQ(segment->GetTimeRange(), std::make_pair(kMaxTime, int64_t(0)));
}

// Initial value 9.0 applies before any record, even at a time before the segment begins. After the
// last record, values persist beyond the segment end, up to 5 s.
TEST(SegmentTest, CounterValuesAtATimeIncludeEveryValueSetAtOrBeforeIt)
{
    TemporaryFolder folder;
    std::unique_ptr<ProfilerData::Segment> segment =
        ProfilerData::Segment::Create({kSecond, 2 * kSecond}, File(folder / "s/"), {{1, 0, 9.0f}});
    ASSERT_NE(segment, nullptr);
    ASSERT_TRUE(segment->AddCounterValue(1, kSecond + 100, 1.0f));
    ASSERT_TRUE(segment->AddCounterValue(1, kSecond + 200, 2.0f));
    ASSERT_TRUE(segment->AddCounterValue(2, kSecond + 150, 5.0f));
    struct Case
    {
        int64_t time;
        CounterValueList expected;
    };
    const Case cases[] = {
        {kSecond - 1, {{1, 0, 9.0f}}},
        {kSecond + 99, {{1, 0, 9.0f}}},
        {kSecond + 100, {{1, 0, 1.0f}}},
        {kSecond + 199, {{1, 0, 1.0f}, {2, 0, 5.0f}}},
        {kSecond + 200, {{1, 0, 2.0f}, {2, 0, 5.0f}}},
        {2 * kSecond, {{1, 0, 2.0f}, {2, 0, 5.0f}}},
        {5 * kSecond, {{1, 0, 2.0f}, {2, 0, 5.0f}}},
    };
    for(const Case& entry : cases)
    {
        EXPECT_EQ(segment->GetCounterValuesAt(entry.time), entry.expected) << entry.time;
    }
}

// A saved session whose files lie about themselves: counts far beyond the files, names past the pool, a pool
// without an end marker, an empty counter file, a stream too short for its header.
void WriteCorruptSession(const TemporaryFolder& folder)
{
    // 2^60 is used as a count far beyond what any of these files holds, so reads must be bounded
    // by file size instead.
    const uint64_t huge = uint64_t(1) << 60;
    folder.WriteFile("s/Strings.bin", std::string(1, '\0') + std::string(100, 'n'));
    folder.WriteFile("s/LiveCounters.bin",
                     Bytes().ShortHeader("VTLC", huge).U16(1).U16(0).U32(0).U64(~uint64_t(0)).Get());
    folder.WriteFile("s/LiveActivityChannels.bin",
                     Bytes().ShortHeader("VTLA", huge).U16(1).U8(0).U8(0).U32(0).U64(1u << 31).Zeros(100).Get());
    folder.WriteFile("s/LiveRecurringActivities.bin", Bytes().ShortHeader("VTLR", huge).U32(5).U32(0).U64(50).Get());
    folder.WriteFile("s/Global/InitialCountersValue.bin", Bytes().Text("VTIC").U8(1).U8(0).U16(0).Text("odd").Get());
    folder.WriteFile("s/Global/Flows.bin", Bytes().ShortHeader("VTFL", huge).I64(10).Zeros(30).Get());
    folder.WriteFile("s/Global/Markers.bin", "VT");
    folder.WriteFile("s/0-1000000000/InitialCountersValue.bin", Bytes().Text("VTIC").U8(1).U8(0).U16(0).Get());
    folder.WriteFile("s/0-1000000000/Counter-1.bin", "");
    folder.WriteFile("s/0-1000000000/Counter-2.bin",
                     Bytes().KeyedHeader("VTCV", huge, 2).I64(5).F32(2.0f).U32(0).Get());
    folder.WriteFile("s/7000000000-8000000000/InitialCountersValue.bin", Bytes().Text("VTIC").U8(1).U8(0).U16(0).Get());
    folder.WriteFile("s/7000000000-8000000000/Markers.bin",
                     Bytes().ShortHeader("VTMA", 2).I64(kMaxTime).Zeros(64).I64(INT64_MIN).Zeros(64).Get());
    folder.WriteFile("s/0-1000000000/ActivityChannel-1.bin",
                     Bytes().KeyedHeader("VTRA", huge, 1).I64(10).I64(kMaxTime).U32(999).U8(3).Zeros(3).Get());
    folder.WriteFile(
        "s/0-1000000000/ActivityChannel-1.osbin",
        Bytes().KeyedHeader("VTAC", huge, 1).I64(20).I64(5).U8(0).U8(1).U8(2).U8(3).U32(0xFFFFFFF0).I64(0).Get());
    // A folder whose begin lies after its end. The open test expects only two segments, so this
    // folder is not one of them.
    folder.WriteFile("s/5-3/InitialCountersValue.bin", Bytes().Text("VTIC").U8(1).U8(0).U16(0).Get());
}

TEST(CorruptSessionTest, ACorruptSessionOpensAndReadsOnlyWhatItsFilesHold)
{
    TemporaryFolder folder;
    WriteCorruptSession(folder);
    LogRecorder recorder;
    ProfilerData store{File(folder / "s/")};
    // Opening succeeds despite the damage. Only 0-1000000000 and 7000000000-8000000000 become
    // segments, and the markers at kMaxTime push the latest time to saturation.
    ASSERT_TRUE(store.OpenExisting());
    ASSERT_EQ(store.GetSegments().size(), 2u);
    EXPECT_EQ(store.GetLatestTime(), kMaxTime); // times that overflow saturate
    DataRequest request;
    request.span = {0, 2 * kSecond};
    request.counterIds = {1, 2};
    request.channelIds = {1};
    request.markersWanted = true;
    const ProfilerDataReader reader = store.BuildReader(request);
    EXPECT_EQ(reader.GetCounterTable().size(), 1u);
    EXPECT_EQ(reader.GetChannelTable().size(), 7u); // what 132 bytes hold
    EXPECT_EQ(reader.GetRecurringTable().size(), 1u);
    // Name offsets that are past the pool, or whose name has no end marker, read back as empty
    // strings.
    EXPECT_EQ(reader.GetName(reader.GetCounterTable()[0].nameOffset), "");
    EXPECT_EQ(reader.GetName(reader.GetChannelTable()[0].nameOffset), "");
    ASSERT_EQ(reader.GetBlocks().size(), 2u);
    EXPECT_EQ(reader.GetBlocks()[0].GetFlows().size(), 1u);
    EXPECT_TRUE(reader.GetBlocks()[0].GetMarkers().empty());
    const DataBlock& second = reader.GetBlocks()[1];
    EXPECT_EQ(second.GetCounters().size(), 1u);
    EXPECT_EQ(second.GetChannelVertices(1).recurring.size(), 1u);
    EXPECT_EQ(second.GetChannelVertices(1).named.size(), 1u); // the second record is cut short
    EXPECT_EQ(reader.GetCounterValuesAt(100), (CounterValueList{{2, 0, 2.0f}}));

    const std::vector<uint16_t> channels{1};
    // Building a HotPath from the damaged records must still work. Every node's text is either
    // empty or starts with 'n', the only letter the pool holds after its leading zero byte.
    const std::shared_ptr<HotPath> tree = HotPath::Build({0, 2 * kSecond}, reader, channels);
    ASSERT_EQ(tree->GetRoots().size(), 1u);
    EXPECT_GE(tree->CountDescendants(tree->GetNode(tree->GetRoots().at(1))), 1u);
    for(const HotPath::Node& node : tree->GetNodes())
    {
        EXPECT_TRUE(node.text.empty() || node.text.find('n') == 0);
    }
}

TEST(CorruptSessionTest, DamagedFolderNamesTimesAndCounterSnapshotsAreSkippedOrClampedWithAWarning)
{
    const std::string snapshotHeader = Bytes().Text("VTIC").U8(1).U8(0).U16(0).Get();
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files; // relative path, contents
        size_t segments;
        int64_t earliest;
        int64_t latest;
        const char* warning; // a text the log must hold, or null
    };
    // Each case lists the files it adds or replaces, then the expected segment count, earliest and
    // latest times, and a warning. When no segment is read, the range stays at (kMaxTime, 0).
    // Negative record times are clamped, so both ends become 0.
    const std::vector<Case> cases = {
        {"a begin past the 64-bit range",
         {{"9999999999999999999-10000000000000000000/InitialCountersValue.bin", snapshotHeader}},
         0,
         kMaxTime,
         0,
         "its name is not a time segment"},
        {"an end past the 64-bit range",
         {{"0-9223372036854775808/InitialCountersValue.bin", snapshotHeader}},
         0,
         kMaxTime,
         0,
         "its name is not a time segment"},
        {"the largest begin that fits",
         {{"9223372036854775806-9223372036854775807/InitialCountersValue.bin", snapshotHeader}},
         1,
         kMaxTime,
         0,
         nullptr},
        {"a name that is not decimal",
         {{"1x-2/InitialCountersValue.bin", snapshotHeader}},
         0,
         kMaxTime,
         0,
         "its name is not a time segment"},
        {"negative times in the records",
         {{"0-1000000000/InitialCountersValue.bin", snapshotHeader},
          {"0-1000000000/ActivityChannel-1.osbin",
           Bytes().KeyedHeader("VTAC", 1, 1).I64(-500).I64(100).U8(0).U8(1).U8(2).U8(3).U32(0).Get()},
          {"Global/Flows.bin",
           Bytes().ShortHeader("VTFL", 1).I64(-20).U16(1).U8(0).Zeros(1).I64(-10).U16(1).U8(0).Zeros(1).Get()}},
         1,
         0,
         0,
         nullptr},
        {"a counters snapshot longer than one value per counter id",
         {{"Global/InitialCountersValue.bin",
           snapshotHeader + std::string((ProfilerData::kMaxCountersSnapshotEntries + 10) * 8, '\0')}},
         0,
         kMaxTime,
         0,
         "values; the rest is ignored"},
    };
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        TemporaryFolder folder;
        // These files form a minimal session that opens. Each case then overrides entries by path
        // or adds new ones through the map.
        std::map<std::string, std::string> files = {
            {"Strings.bin", std::string(3, '\0')},
            {"LiveCounters.bin", Bytes().ShortHeader("VTLC", 0).Get()},
            {"LiveActivityChannels.bin", Bytes().ShortHeader("VTLA", 0).Get()},
            {"LiveRecurringActivities.bin", Bytes().ShortHeader("VTLR", 0).Get()},
            {"Global/InitialCountersValue.bin", snapshotHeader},
        };
        for(const auto& [relative, contents] : testCase.files)
        {
            files[relative] = contents;
        }
        for(const auto& [relative, contents] : files)
        {
            folder.WriteFile("s/" + relative, contents);
        }
        LogRecorder recorder;
        ProfilerData store{File(folder / "s/")};
        ASSERT_TRUE(store.OpenExisting());
        EXPECT_EQ(store.GetSegments().size(), testCase.segments);
        EXPECT_EQ(store.GetEarliestTime(), testCase.earliest);
        EXPECT_EQ(store.GetLatestTime(), testCase.latest);
        if(testCase.warning != nullptr)
        {
            EXPECT_TRUE(HasLine(recorder, "WARN", testCase.warning));
        }
        // Checked in every case: the global segment keeps no more initial values than
        // kMaxCountersSnapshotEntries, however long its snapshot file is.
        EXPECT_LE(store.GetGlobalSegment()->GetInitialValues().size(), ProfilerData::kMaxCountersSnapshotEntries);
    }
}

} // namespace
} // namespace orle::data_test
