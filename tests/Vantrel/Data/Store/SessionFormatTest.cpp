/*
 * Checks the on-disk session format that ProfilerData and MappedRecordFile produce, byte for byte.
 * A fixture builds a small session through the store's public calls. Each fixture test then
 * compares one group of files with bytes built through the Bytes helper, the last argument of
 * ExpectFileBytes being the expected file size. Standalone tests observe how record files grow as
 * records are appended, and what a creation that cannot fit on disk leaves behind. Others cover
 * colour resolution and how a time span chooses its per-second segment folder or Global.
 */
#include "Data/Store/MappedRecordFile.h"
#include "Data/Store/ProfilerData.h"
#include "Data/Store/ResolveColour.h"
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace orle::data_test
{
namespace
{

// One second in timestamp units, matching segment folder names such as 0-1000000000.
constexpr int64_t kSecond = 1'000'000'000;

// A small session written through the store, whose every file is then compared with golden bytes.
class HandBuiltSessionTest : public ::testing::Test
{
protected:
    // The calls run in this order so that string offsets and nesting depths come out as the
    // trailing comments note. Strings get consecutive offsets behind the empty name, each followed
    // by a zero byte: "fps" at 1, "Main" at 5, "Tick" at 10, "Frame" at 15.
    void SetUp() override
    {
        m_store = ProfilerData::Create(File(m_folder / "session/"));
        ASSERT_NE(m_store, nullptr);
        ProfilerData& store = *m_store;
        store.AddCounter(3, "fps", 0x000000FF);              // name at 1, colour 0x006666FF
        store.AddActivityChannel(1, "Main", 0x00FF0000);     // name at 5, colour 0x00FF6666
        store.AddRecurringActivity(0, "Tick", 0x0000FF00);   // name at 10, colour 66 FF 66
        // Recurring activity 1 on channel 1 starts at 100 and stops at 900, giving a duration of
        // 800.
        store.StartRecurringActivity(1, 1, 100, 0);          // depth 0
        // Started while activity 1 is open, so it nests at depth 1. It stops at 700, giving a
        // duration of 500.
        store.StartActivity(1, 2, 200, "Frame", 0x00808080); // name at 15, depth 1, colour B3 B3 B3
        store.StopActivity(1, 2, 700);
        store.StopActivity(1, 1, 900);
        store.SetCounterValue(3, 50, 1.5f);
        // Falls in the second segment and is stored there as 250, relative to its start at
        // 1000000000.
        store.SetCounterValue(3, kSecond + 250, 2.5f);
        store.AddMarker(kSecond + 300, "hello");
        // The flow runs from 100 to 1.5 s, crossing a second boundary, so it belongs in Global
        // rather than in a per-second folder.
        store.AddFlow(1, 100, 0, 2, kSecond + kSecond / 2, 1);
        ASSERT_FALSE(store.IsFailed());
    }

    [[nodiscard]] std::string Path(std::string_view relative) const
    {
        // Path("") yields the session folder itself, which the folder-listing test relies on.
        return m_folder / ("session/" + std::string(relative));
    }

    TemporaryFolder m_folder;
    std::unique_ptr<ProfilerData> m_store;
};

TEST_F(HandBuiltSessionTest, StringsBinHoldsEveryNameInOrderBehindTheEmptyName)
{
    ExpectFileBytes(
        Path("Strings.bin"),
        Bytes().Zeros(1).Text("fps").Zeros(1).Text("Main").Zeros(1).Text("Tick").Zeros(1).Text("Frame").Zeros(2), 4096);
}

TEST_F(HandBuiltSessionTest, LiveTablesHoldTheirDeclarationsBehindShortHeaders)
{
    // Each record stores the resolved colour, not the given one, and the name's offset in
    // Strings.bin as a U64. In every case shown, the second argument to ShortHeader equals the
    // number of records.
    ExpectFileBytes(Path("LiveCounters.bin"), Bytes().ShortHeader("VTLC", 1).U16(3).U16(0).U32(0x006666FF).U64(1),
                    4096);
    ExpectFileBytes(Path("LiveActivityChannels.bin"),
                    Bytes().ShortHeader("VTLA", 1).U16(1).U8(2).U8(0).U32(0x00FF6666).U64(5), 4096);
    ExpectFileBytes(Path("LiveRecurringActivities.bin"),
                    Bytes().ShortHeader("VTLR", 1).U32(0).U8(0x66).U8(0xFF).U8(0x66).U8(0).U64(10), 8192);
}

TEST_F(HandBuiltSessionTest, ChannelStreamsHoldCompletedActivitiesBehindKeyedHeaders)
{
    // The key in each keyed header is the channel id. Recurring activity 1 is stored as start 100
    // and duration 800 at depth 0. The named activity is stored as start 200 and duration 500 at
    // depth 1, with its blended colour and name offset 15.
    ExpectFileBytes(Path("0-1000000000/ActivityChannel-1.bin"),
                    Bytes().KeyedHeader("VTRA", 1, 1).I64(100).I64(800).U32(0).U8(0).Zeros(3), 4096);
    ExpectFileBytes(Path("0-1000000000/ActivityChannel-1.osbin"),
                    Bytes().KeyedHeader("VTAC", 1, 1).I64(200).I64(500).U8(1).U8(0xB3).U8(0xB3).U8(0xB3).U32(15), 4096);
}

TEST_F(HandBuiltSessionTest, CounterFilesHoldValuesRelativeToTheirSegment)
{
    ExpectFileBytes(Path("0-1000000000/Counter-3.bin"), Bytes().KeyedHeader("VTCV", 1, 3).I64(50).F32(1.5f).U32(0),
                    4096);
    ExpectFileBytes(Path("1000000000-2000000000/Counter-3.bin"),
                    Bytes().KeyedHeader("VTCV", 1, 3).I64(250).F32(2.5f).U32(0), 4096);
}

TEST_F(HandBuiltSessionTest, CountersSnapshotsHoldTheValuesInEffectWhenTheSegmentWasCreated)
{
    // The Global and first-segment snapshots are bare 8-byte headers because no counter had a
    // value yet. The second segment's snapshot adds one 8-byte entry for counter 3 holding 1.5, so
    // its size is 8 + 8 = 16.
    ExpectFileBytes(Path("Global/InitialCountersValue.bin"), Bytes().Text("VTIC").U8(1).U8(0).U16(0), 8);
    ExpectFileBytes(Path("0-1000000000/InitialCountersValue.bin"), Bytes().Text("VTIC").U8(1).U8(0).U16(0), 8);
    ExpectFileBytes(Path("1000000000-2000000000/InitialCountersValue.bin"),
                    Bytes().Text("VTIC").U8(1).U8(0).U16(0).U16(3).U16(0).F32(1.5f), 16);
}

TEST_F(HandBuiltSessionTest, FlowsAndMarkersGoToTheSegmentOfTheirSpan)
{
    ExpectFileBytes(
        Path("Global/Flows.bin"),
        Bytes().ShortHeader("VTFL", 1).I64(100).U16(1).U8(0).U8(0).I64(kSecond + kSecond / 2).U16(2).U8(1).U8(0), 4096);
    // The marker at kSecond + 300 is stored as 300. Its text field is 64 bytes: 5 for "hello" plus
    // 59 zeros.
    ExpectFileBytes(Path("1000000000-2000000000/Markers.bin"),
                    Bytes().ShortHeader("VTMA", 1).I64(300).Text("hello").Zeros(59), 8192);
    // Files without records still have their full header and initial size.
    ExpectFileBytes(Path("Global/Markers.bin"), Bytes().ShortHeader("VTMA", 0), 8192);
    ExpectFileBytes(Path("0-1000000000/Flows.bin"), Bytes().ShortHeader("VTFL", 0), 4096);
}

TEST_F(HandBuiltSessionTest, SegmentFoldersExistOnlyForSecondsThatReceivedData)
{
    std::set<std::string> folders;
    // Only the 0 and 1 second folders should appear besides Global; the flow ending at 1.5 s
    // creates no folder of its own.
    for(const auto& entry : std::filesystem::directory_iterator(Path("")))
    {
        if(entry.is_directory())
        {
            folders.insert(entry.path().filename().string());
        }
    }
    EXPECT_EQ(folders, (std::set<std::string>{"Global", "0-1000000000", "1000000000-2000000000"}));
}

// The sizes a record file passes through while records are appended one by one.
template <typename Record>
std::vector<uint64_t> ObserveSizes(const std::string& path, size_t sizes)
{
    MappedRecordFile<Record> file{File(path)};
    EXPECT_TRUE(file.CreateIfMissing(GetSessionFileVersion()));
    std::vector<uint64_t> observed{uint64_t(File(path).GetFileSize())};
    while(observed.size() < sizes)
    {
        if(file.Append() == nullptr)
        {
            ADD_FAILURE() << "append failed";
            break;
        }
        const uint64_t size = uint64_t(File(path).GetFileSize());
        if(size != observed.back())
        {
            // Growth happens only when fewer bytes than one record remained.
            EXPECT_GT(Record::kHeaderSize + file.GetWriteCount() * sizeof(Record), observed.back());
            observed.push_back(size);
        }
    }
    return observed;
}

TEST(RecordFileGrowthTest, FilesStartAtTheirInitialSizeAndGrowByTheirSizeUpToTheirLimit)
{
    TemporaryFolder folder;
    // Growth steps differ per record type. Live tables add 512 bytes each time. Counter values
    // double from 4096 to 16384, then add 8192. Recurring activities double up to 32768. Flows add
    // 384. Markers go 8192, 16384, then add 9216.
    EXPECT_EQ(ObserveSizes<LiveCounterRecord>(folder / "c.bin", 3), (std::vector<uint64_t>{4096, 4608, 5120}));
    EXPECT_EQ(ObserveSizes<LiveChannelRecord>(folder / "a.bin", 3), (std::vector<uint64_t>{4096, 4608, 5120}));
    EXPECT_EQ(ObserveSizes<LiveRecurringActivityRecord>(folder / "r.bin", 3),
              (std::vector<uint64_t>{8192, 10240, 12288}));
    EXPECT_EQ(ObserveSizes<CounterValueRecord>(folder / "v.bin", 4), (std::vector<uint64_t>{4096, 8192, 16384, 24576}));
    EXPECT_EQ(ObserveSizes<RecurringActivityRecord>(folder / "ra.bin", 4),
              (std::vector<uint64_t>{4096, 8192, 16384, 32768}));
    EXPECT_EQ(ObserveSizes<NamedActivityRecord>(folder / "na.osbin", 3), (std::vector<uint64_t>{4096, 8192, 16384}));
    EXPECT_EQ(ObserveSizes<FlowRecord>(folder / "f.bin", 3), (std::vector<uint64_t>{4096, 4480, 4864}));
    EXPECT_EQ(ObserveSizes<MarkerRecord>(folder / "m.bin", 3), (std::vector<uint64_t>{8192, 16384, 25600}));
}

TEST(RecordFileGrowthTest, NewFilesCarryTheirMagicVersionAndKeyFromTheStart)
{
    TemporaryFolder folder;
    MappedRecordFile<CounterValueRecord> counter{File(folder / "Counter-1.bin")};
    // The key 7 passed here lands in the header, and the record count starts at zero.
    ASSERT_TRUE(counter.CreateIfMissing(GetSessionFileVersion(), 7));
    ExpectFileBytes(folder / "Counter-1.bin", Bytes().KeyedHeader("VTCV", 0, 7), 4096);
    MappedRecordFile<FlowRecord> flows{File(folder / "Flows.bin")};
    ASSERT_TRUE(flows.CreateIfMissing(GetSessionFileVersion()));
    ExpectFileBytes(folder / "Flows.bin", Bytes().ShortHeader("VTFL", 0), 4096);
}

TEST(RecordFileGrowthTest, AFileTheDiskCannotHoldIsNotLeftBehindHalfWritten)
{
    TemporaryFolder folder;
    LogRecorder recorder;
    MappedRecordFile<MarkerRecord> markers{File(folder / "Markers.bin")};
    {
        // A new "Markers.bin" needs 8192 bytes.
        const FileSizeLimit limit(4096);
        EXPECT_FALSE(markers.CreateIfMissing(GetSessionFileVersion()));
    }
    EXPECT_FALSE(File(folder / "Markers.bin").Exists());
    // A failed creation must leave neither the final file nor its ".new" counterpart behind.
    EXPECT_FALSE(File(folder / "Markers.bin.new").Exists());
    // The failure is also reported as an error line in the log.
    EXPECT_TRUE(HasLine(recorder, "ERRR", "orle::MappedRecordFile::CreateIfMissing: Failed creating"));
    // With room again, the file is made whole.
    ASSERT_TRUE(markers.CreateIfMissing(GetSessionFileVersion()));
    ExpectFileBytes(folder / "Markers.bin", Bytes().ShortHeader("VTMA", 0), 8192);
}

TEST(ResolveColourTest, ColoursAreHashedWhenZeroAndBlendedTowardWhite)
{
    struct Case
    {
        int32_t colour;
        const char* name;
        int32_t expected;
    };
    // Each channel moves 40% of the way toward 255, rounded. For example, 0 becomes 102 (0x66),
    // and 128 becomes 128 + 127 × 0.4 = 178.8, which rounds to 179 (0xB3). A zero colour is
    // derived from the name instead.
    const Case cases[] = {
        {0x000000FF, "", 0x006666FF},          // pure red
        {0x00000080, "", 0x006666B3},          // red 128 becomes 179
        {0x00FFFFFF, "", 0x00FFFFFF},          // white stays white
        {int32_t(0xFF0000FF), "", 0x006666FF}, // byte 3 is dropped
        {0, "abc", 0x008D9A93},                // hashed name
    };
    for(const Case& entry : cases)
    {
        EXPECT_EQ(ResolveColour(entry.colour, entry.name), entry.expected) << entry.name << " " << entry.colour;
    }
}

TEST(SegmentChoiceTest, ItemsGoToTheirSecondOrToGlobalWhenTheyCrossOne)
{
    struct Case
    {
        int64_t begin;
        int64_t end;
        const char* folder;
    };
    // A span stays in second k when it lies within [k·1e9, (k+1)·1e9], so an end exactly on the
    // next boundary still counts. Any span reaching past that boundary goes to Global.
    const Case cases[] = {
        {4'900'000'000, 5'000'000'000, "4000000000-5000000000/"}, // ends exactly on the next second
        {4'900'000'000, 5'100'000'000, "Global/"},
        {2'500'000'000, 3'500'000'000, "Global/"},
        {2'500'000'000, 2'900'000'000, "2000000000-3000000000/"},
        {7'000'000'000, 7'000'000'000, "7000000000-8000000000/"},
        {INT64_MAX - 5, INT64_MAX - 5, "Global/"}, // the last second's end does not fit 64 bits
    };
    TemporaryFolder folder;
    std::unique_ptr<ProfilerData> store = ProfilerData::Create(File(folder / "s/"));
    ASSERT_NE(store, nullptr);
    for(const Case& entry : cases)
    {
        // A point on a boundary with no neighbouring segment yet, as with 7000000000, gets the
        // later second's folder.
        const ProfilerData::Segment* segment = store->GetSegment(entry.begin, entry.end);
        ASSERT_NE(segment, nullptr);
        EXPECT_EQ(segment->GetFolder().GetPath(), folder / "s/" + entry.folder) << entry.begin << "-" << entry.end;
    }
}

TEST(SegmentChoiceTest, AValueOnASecondBoundaryGoesToTheSegmentFoundFirst)
{
    TemporaryFolder folder;
    std::unique_ptr<ProfilerData> store = ProfilerData::Create(File(folder / "s/"));
    ASSERT_NE(store, nullptr);
    // Creates the 4000000000-5000000000 segment, whose closed range also covers 5000000000.
    store->SetCounterValue(1, 4'500'000'000, 1.0f);
    store->SetCounterValue(1, 5'000'000'000, 2.0f);
    EXPECT_TRUE(File(folder / "s/4000000000-5000000000/").Exists());
    EXPECT_FALSE(File(folder / "s/5000000000-6000000000/").Exists());
    // The boundary value reuses the existing segment instead of adding a second one.
    ASSERT_EQ(store->GetSegments().size(), 1u);
}

} // namespace
} // namespace orle::data_test
