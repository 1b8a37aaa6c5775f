/*
 * Tests ProfilerOutputTCPClient::Framing, which takes received bytes in pieces of any size. It
 * cuts them into live records by their length fields, dispatches each record to a ProfilerData
 * store and adds the bytes to PassCounts. Bytes of an unfinished record are kept until the rest
 * arrives. Each test gets a fresh store in its own numbered folder under one temporary folder, so
 * the session files written for different splittings can be compared byte for byte. A malformed
 * record leaves the framing broken, with nothing after it dispatched. The last test checks that
 * StatisticWindow sums counts over one second.
 */
#include "Data/Live/ProfilerOutputTCPClient.h"
#include "Data/Store/ProfilerData.h"
#include "Data/Store/StringPool.h"
#include "LiveTestSupport.h"
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using data_test::LogRecorder;
using data_test::TemporaryFolder;
using live_test::ReadFolder;
using live_test::WireRecords;
using Framing = ProfilerOutputTCPClient::Framing;
using PassCounts = ProfilerOutputTCPClient::PassCounts;

// Times here are in nanoseconds, so 2 * kSecond + 5 is 5 ns after the second second.
constexpr int64_t kSecond = 1'000'000'000;

// One record of every type, with a recurring and a named activity left running, so that a split anywhere in the
// stream is covered (inside every length field, type byte and field).
WireRecords MixedStream()
{
    // Channel 7 gets a recurring activity (sequence 1) and named activities 2 and 3. Only 2 is
    // stopped, so 1 and 3 stay running. The counter, the marker and the flow give one record of
    // each remaining type.
    WireRecords records;
    records.CounterAdded(1, 0x0000FF, "Frame time")
        .ChannelAdded(7, 0x00FF00, "Main")
        .RecurringDeclared(0, 0xFF0000, "Update")
        .CounterValue(1, 2 * kSecond + 5, 16.5f)
        .RecurringStarted(7, 1, 2 * kSecond + 10, 0)
        .Started(7, 2, 2 * kSecond + 20, 0x123456, "Render")
        .Stopped(7, 2, 2 * kSecond + 30)
        .Marker(2 * kSecond + 40, "Level loaded")
        .Flow(2 * kSecond + 50, 2 * kSecond + 60, 7, 7, 1, 0)
        .Started(7, 3, 2 * kSecond + 70, 0, "Present")
        .CounterValue(1, 2 * kSecond + 80, 17.25f);
    return records;
}

class FramingTest : public ::testing::Test
{
protected:
    // A fresh store in its own folder; the folders of one test are numbered.
    ProfilerData& NewStore()
    {
        // Each call uses the next index, giving folders "session0/", "session1/" and so on.
        m_stores.push_back(ProfilerData::Create(File(SessionPath(m_nextIndex++))));
        EXPECT_NE(m_stores.back(), nullptr);
        return *m_stores.back();
    }

    [[nodiscard]] std::string SessionPath(size_t index) const
    {
        // The trailing slash marks the path as a folder.
        return m_folder / ("session" + std::to_string(index) + "/");
    }

    TemporaryFolder m_folder;
    // Owns the stores. The split test clears it before reading a folder, so each store is
    // destroyed before its files are compared.
    std::vector<std::unique_ptr<ProfilerData>> m_stores;
    size_t m_nextIndex = 0;
};

TEST_F(FramingTest, DispatchesEveryRecordTypeWithItsFieldsAndCounts)
{
    ProfilerData& store = NewStore();
    Framing framing(store);
    const WireRecords stream = MixedStream();
    PassCounts counts;
    ASSERT_TRUE(framing.Process(stream.Data(), stream.Size(), counts));

    // The stream ends on a record boundary, so no bytes are left waiting.
    EXPECT_EQ(framing.GetKeptByteCount(), 0u);
    EXPECT_EQ(counts.bytesReceived, stream.Size());
    EXPECT_EQ(counts.activitiesStopped, 1u);
    // Only the two counter values count as counter bytes: 16 bytes each, less the 2-byte length
    // field, gives 28. The counter declaration does not count.
    EXPECT_EQ(counts.counterBytes, 2u * (16 - 2));
    // Two named starts (22 + name), a recurring start (22) and a stop (18), each less its length field.
    EXPECT_EQ(counts.activityBytes, (22 + 6 - 2) + (22 + 7 - 2) + (22 - 2) + (18 - 2));
    // The marker has 10 fixed bytes plus 13 for "Level loaded" and its NUL, less 2, which is 21.
    // The 23-byte flow, less 2, is also counted among the marker bytes.
    EXPECT_EQ(counts.markerBytes, (10 + 13 - 2) + (23 - 2));

    const auto& channels = store.GetChannels();
    ASSERT_EQ(channels.count(7), 1u);
    const auto& running = channels.at(7).running;
    // Activity 2 was stopped, which leaves the recurring start (1) and "Present" (3), in order of
    // start.
    ASSERT_EQ(running.size(), 2u);
    EXPECT_EQ(running[0].activityId, 1u);
    EXPECT_EQ(running[0].start, 2 * kSecond + 10);
    EXPECT_EQ(running[0].kind, RunningActivity::Recurring);
    EXPECT_EQ(running[1].activityId, 3u);
    EXPECT_EQ(running[1].start, 2 * kSecond + 70);
    // A named running activity keeps its name as an offset into the string pool, so the name is
    // resolved through the pool's mapping.
    EXPECT_EQ(StringPool::Resolve(store.GetStringPool().GetMapping().get(), store.GetStringPool().GetUsedSize(),
                                  running[1].indexOrNameOffset),
              "Present");
    // The latest time is that of the last record, the counter value at 2 s + 80.
    EXPECT_EQ(store.GetLatestTime(), 2 * kSecond + 80);
    EXPECT_EQ(store.GetCounterTable().GetWriteCount(), 1u);
    EXPECT_EQ(store.GetChannelTable().GetWriteCount(), 1u);
    EXPECT_EQ(store.GetRecurringTable().GetWriteCount(), 1u);
    // Asking after both values gives the later one, 17.25.
    const CounterValueList values = store.GetCounterValuesAt(2 * kSecond + 100);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].value, 17.25f);

    // The segment covering 2 s holds the marker and the flow. Its files are refreshed before their
    // records are read.
    ProfilerData::Segment* segment = store.GetSegment(2 * kSecond, 2 * kSecond);
    ASSERT_NE(segment, nullptr);
    (void)segment->GetMarkers().Refresh();
    (void)segment->GetFlows().Refresh();
    ASSERT_EQ(segment->GetMarkers().GetRecords().size(), 1u);
    EXPECT_STREQ(segment->GetMarkers().GetRecords()[0].text, "Level loaded");
    ASSERT_EQ(segment->GetFlows().GetRecords().size(), 1u);
}

TEST_F(FramingTest, RecordSplitAtEveryBytePositionGivesTheSameSessionFiles)
{
    const WireRecords stream = MixedStream();
    {
        Framing whole(NewStore());
        PassCounts counts;
        ASSERT_TRUE(whole.Process(stream.Data(), stream.Size(), counts));
    }
    // The reference store is destroyed before its folder is read.
    m_stores.clear();
    const auto expected = ReadFolder(SessionPath(0));

    // Two deliveries split at every position, then one byte per delivery.
    for(size_t split = 0; split <= stream.Size(); ++split)
    {
        SCOPED_TRACE("split at " + std::to_string(split));
        // The index is taken before NewStore increments it, so it names the folder this pass
        // writes.
        const size_t index = m_nextIndex;
        {
            Framing framing(NewStore());
            PassCounts counts;
            ASSERT_TRUE(framing.Process(stream.Data(), split, counts));
            ASSERT_TRUE(framing.Process(stream.Data() + split, stream.Size() - split, counts));
            EXPECT_EQ(framing.GetKeptByteCount(), 0u);
            EXPECT_EQ(counts.bytesReceived, stream.Size());
            EXPECT_EQ(counts.activitiesStopped, 1u);
        }
        m_stores.clear();
        // Every splitting must write exactly the same files as the single delivery.
        EXPECT_EQ(ReadFolder(SessionPath(index)), expected);
    }
    // The last pass delivers one byte at a time, so every record is assembled from single bytes.
    const size_t index = m_nextIndex;
    {
        Framing framing(NewStore());
        PassCounts counts;
        for(size_t offset = 0; offset < stream.Size(); ++offset)
        {
            ASSERT_TRUE(framing.Process(stream.Data() + offset, 1, counts));
        }
    }
    m_stores.clear();
    EXPECT_EQ(ReadFolder(SessionPath(index)), expected);
}

TEST_F(FramingTest, LongRecordArrivingInPiecesIsKeptUntilItsLastByte)
{
    ProfilerData& store = NewStore();
    Framing framing(store);
    WireRecords stream;
    // A name of 1024 − 9 bytes makes the record exactly 1024 bytes, the largest length the
    // malformed-record cases do not reject.
    stream.ChannelAdded(3, 0, std::string(1024 - 9, 'x'));
    ASSERT_EQ(stream.Size(), 1024u);
    PassCounts counts;
    // Ten pieces of 100 bytes and a last one of 24. The channel must not be written before the
    // record's last byte arrives.
    for(size_t offset = 0; offset < stream.Size(); offset += 100)
    {
        EXPECT_EQ(store.GetChannelTable().GetWriteCount(), 0u);
        ASSERT_TRUE(framing.Process(stream.Data() + offset, std::min<size_t>(100, stream.Size() - offset), counts));
    }
    EXPECT_EQ(framing.GetKeptByteCount(), 0u);
    EXPECT_EQ(store.GetChannelTable().GetWriteCount(), 1u);
}

TEST_F(FramingTest, TrailingIncompleteRecordIsKept)
{
    ProfilerData& store = NewStore();
    Framing framing(store);
    WireRecords stream;
    // The stop record is 18 bytes long.
    stream.Started(1, 1, 10, 0, "A").Started(1, 2, 20, 0, "B").Stopped(1, 2, 30);
    PassCounts counts;
    // Everything but the last 5 bytes: both starts are dispatched, and the 13 bytes already
    // received of the stop are kept.
    ASSERT_TRUE(framing.Process(stream.Data(), stream.Size() - 5, counts));
    EXPECT_EQ(framing.GetKeptByteCount(), 18u - 5u);
    EXPECT_EQ(store.GetChannels().at(1).running.size(), 2u);
    ASSERT_TRUE(framing.Process(stream.Data() + stream.Size() - 5, 5, counts));
    // Once its last 5 bytes arrive, the stop ends activity 2 and leaves only 1 running.
    EXPECT_EQ(store.GetChannels().at(1).running.size(), 1u);
}

TEST_F(FramingTest, MarkerTextIsCutToSixtyThreeBytes)
{
    struct Case
    {
        const char* name;
        std::string wireText;
        std::string stored;
    };
    // The stored text stops at the first NUL or at 63 bytes, whichever comes first, and a text
    // without any NUL is still taken whole.
    const std::vector<Case> cases = {
        {"text longer than 63 bytes", std::string(100, 'm'), std::string(63, 'm')},
        {"text without its NUL", "abc", "abc"},
        {"text followed by a second text", std::string("abc") + '\0' + "ignored", "abc"},
        {"empty text", std::string(1, '\0'), ""},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        ProfilerData& store = NewStore();
        Framing framing(store);
        WireRecords stream;
        // ForeignMarker writes the text as given, with no cut and no NUL added.
        stream.ForeignMarker(kSecond, entry.wireText);
        PassCounts counts;
        ASSERT_TRUE(framing.Process(stream.Data(), stream.Size(), counts));
        ProfilerData::Segment* segment = store.GetSegment(kSecond, kSecond);
        ASSERT_NE(segment, nullptr);
        (void)segment->GetMarkers().Refresh();
        ASSERT_EQ(segment->GetMarkers().GetRecords().size(), 1u);
        EXPECT_EQ(std::string(segment->GetMarkers().GetRecords()[0].text), entry.stored);
    }
}

TEST_F(FramingTest, MalformedRecordBreaksTheStreamAndNothingFollowingIsDispatched)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        size_t split; // the malformed part is delivered in two pieces at this offset (0: whole)
    };
    // Each case begins with a 16-bit little-endian length that counts the whole record, followed
    // by a type byte. "\x01\x04" is 1025, and "\x11\x00" is 17, which is 3 header bytes plus 14.
    // Lengths 0 to 2 are shorter than the 3-byte header itself.
    const std::vector<Case> cases = {
        {"length 0", std::string("\x00\x00\x09", 3), 0},
        {"length 1", std::string("\x01\x00\x09", 3), 0},
        {"length 2", std::string("\x02\x00\x09", 3), 0},
        {"length above 1024", std::string("\x01\x04\x05", 3) + std::string(1025, 'x'), 0},
        {"unknown type 13", std::string("\x05\x00\x0d\x00\x00", 5), 0},
        {"discovery type 2", std::string("\x05\x00\x02\x00\x00", 5), 0},
        {"record 7 of length 20", std::string("\x14\x00\x07", 3) + std::string(17, '\0'), 0},
        {"length 0 split inside its length field", std::string("\x00\x00\x09", 3), 1},
        {"record 9 of length 17 split after its type", std::string("\x11\x00\x09", 3) + std::string(14, '\0'), 3},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        LogRecorder log;
        ProfilerData& store = NewStore();
        Framing framing(store);
        WireRecords before;
        before.Started(1, 1, 10, 0, "A");
        WireRecords after;
        after.Started(1, 2, 20, 0, "B");
        std::string stream = before.Get() + entry.bytes + after.Get();
        // A split of 0 delivers everything in the first call and nothing in the second. Otherwise
        // the cut falls that many bytes into the malformed part.
        const size_t cut = entry.split == 0 ? stream.size() : before.Size() + entry.split;
        PassCounts counts;
        const bool first = framing.Process(reinterpret_cast<const uint8_t*>(stream.data()), cut, counts);
        const bool second =
            framing.Process(reinterpret_cast<const uint8_t*>(stream.data()) + cut, stream.size() - cut, counts);
        // At least one of the two calls must report failure.
        EXPECT_FALSE(first && second);
        EXPECT_TRUE(framing.IsBroken());
        EXPECT_EQ(framing.GetKeptByteCount(), 0u);
        ASSERT_EQ(store.GetChannels().count(1), 1u);
        // Only "A", sent before the malformed bytes, may be running. "B" follows them and must not
        // be dispatched.
        EXPECT_EQ(store.GetChannels().at(1).running.size(), 1u) << "a record after the malformed one was dispatched";
        ASSERT_FALSE(log.GetLines().empty());
        EXPECT_EQ(log.GetLines().back().level, "ERRR");
        // The failure is logged as an error line naming a malformed record.
        EXPECT_NE(log.GetLines().back().text.find("Malformed record"), std::string::npos);
    }
}

TEST(StatisticWindowTest, SumsTheCountsOfTheLastSecondOnly)
{
    // Add(time, count) returns the sum of the counts no more than one second older than time. At 1
    // s the pair at 0 is exactly one second old and stays (5 + 7 + 1 = 13). At 1 s + 1 ns it drops
    // out (7 + 1 + 0 = 8). At 3 s only the new 2 is left.
    ProfilerOutputTCPClient::StatisticWindow window;
    EXPECT_EQ(window.Add(0, 5), 5);
    EXPECT_EQ(window.Add(500'000'000, 7), 12);
    EXPECT_EQ(window.Add(1'000'000'000, 1), 13) << "a pair exactly one second old is kept";
    EXPECT_EQ(window.Add(1'000'000'001, 0), 8);
    EXPECT_EQ(window.Add(3'000'000'000, 2), 2);
}

} // namespace
} // namespace orle
