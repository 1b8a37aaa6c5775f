#include "Data/Import/ProfilerOutputCTraceClient.h"
#include "Data/Store/ActivityInstance.h"
#include "Data/Store/ProfilerData.h"
#include "Data/Store/ProfilerDataReader.h"
#include "SessionTestSupport.h"

#include "../../orle-gfx/Engine/TransferTestSupport.h"
#include "Support/HeadlessVulkanContext.h"

#include "Engine/StagingArena.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

using data_test::CountLines;
using data_test::LogRecorder;
using data_test::TemporaryFolder;
using vulkan_test::HeadlessVulkanTest;
using vulkan_test::ReadBackBuffer;
using vulkan_test::UploadManagers;

constexpr int64_t kSecond = ProfilerData::kSegmentLength;
constexpr size_t kWrittenBytes = 20; // of each instance; the reserved word is left as the staging memory held it

// One completed activity for the writers: on a channel, from start to end, recurring (with its index) or named.
struct Activity
{
    uint16_t channel;
    int64_t start;
    int64_t end;
    int64_t recurringIndex; // -1: a named activity
};

// The identifiers of the instance buffers of a snapshot, per block and requested channel.
std::vector<std::vector<uint64_t>> BufferIds(const ProfilerDataReader& reader, const std::vector<uint16_t>& channels)
{
    std::vector<std::vector<uint64_t>> ids;
    for(const DataBlock& block : reader.GetBlocks())
    {
        std::vector<uint64_t>& blockIds = ids.emplace_back();
        for(uint16_t channel : channels)
        {
            blockIds.push_back(block.GetChannelVertices(channel).instances.GetID());
        }
    }
    return ids;
}

class SessionUploadTest : public HeadlessVulkanTest
{
protected:
    void SetUp() override
    {
        HeadlessVulkanTest::SetUp();
        m_managers = std::make_unique<UploadManagers>(Device());
        ASSERT_TRUE(m_managers->IsComplete());
        m_store = ProfilerData::Create(File(m_folder / "session/"));
        ASSERT_NE(m_store, nullptr);
    }

    void TearDown() override
    {
        m_store.reset();
        m_managers.reset();
    }

    // Channels 1 and 2 and three recurring activities with distinct colours.
    void Declare()
    {
        m_store->AddActivityChannel(1, "Main", 0x102030);
        m_store->AddActivityChannel(2, "Worker", 0x405060);
        m_store->AddRecurringActivity(0, "tick", 0x112233);
        m_store->AddRecurringActivity(1, "tock", 0x445566);
        m_store->AddRecurringActivity(2, "tack", 0x778899);
    }

    void Write(const std::vector<Activity>& activities)
    {
        for(const Activity& activity : activities)
        {
            const uint64_t id = ++m_nextActivityId;
            if(activity.recurringIndex >= 0)
            {
                m_store->StartRecurringActivity(activity.channel, id, activity.start,
                                                uint32_t(activity.recurringIndex));
            }
            else
            {
                m_store->StartActivity(activity.channel, id, activity.start, "named", 0xA0B0C0);
            }
            m_store->StopActivity(activity.channel, id, activity.end);
        }
    }

    // Two seconds of activities on both channels, nested ones among them, and one that crosses a second (global).
    void WriteSession()
    {
        Declare();
        Write({{1, 100, 900, 0},
               {1, 1000, 5000, -1},
               {2, 200, 300, 2},
               {1, kSecond + 10, kSecond + 20, 1},
               {2, kSecond + 50, kSecond + 70, -1},
               {2, kSecond + 80, kSecond + 90, 0},
               {1, kSecond - 10, kSecond + 10, 2}});
        // Nested: the inner one stops first.
        m_store->StartActivity(1, 900, 2000, "outer", 0x010203);
        m_store->StartRecurringActivity(1, 901, 2100, 1);
        m_store->StopActivity(1, 901, 2200);
        m_store->StopActivity(1, 900, 2300);
    }

    [[nodiscard]] static DataRequest Request(int64_t begin, int64_t end, std::vector<uint16_t> channels)
    {
        DataRequest request;
        request.span = {begin, end};
        request.channelIds = std::move(channels);
        return request;
    }

    [[nodiscard]] ProfilerDataReader Update(const DataRequest& request)
    {
        return m_store->UpdateReader(request, m_managers->transfers.get());
    }

    // The segment whose span the block has (the global segment for the first block).
    [[nodiscard]] ProfilerData::Segment* FindSegment(const DataBlock& block) const
    {
        if(block.GetSpan() == m_store->GetGlobalSegment()->GetSpan())
        {
            return m_store->GetGlobalSegment();
        }
        for(const std::unique_ptr<ProfilerData::Segment>& segment : m_store->GetSegments())
        {
            if(segment->GetSpan() == block.GetSpan())
            {
                return segment.get();
            }
        }
        return nullptr;
    }

    // The written bytes of each instance, as WriteInstances gives them for the channel's current spans.
    [[nodiscard]] std::vector<uint8_t> ExpectedInstances(ProfilerData::Segment::ChannelFiles& channel)
    {
        std::vector<ActivityInstance> instances(channel.GetRecordCount());
        static_cast<void>(channel.WriteInstances(m_store->GetRecurringTable().GetRecords(), instances.data()));
        return WrittenBytes(instances.data(), instances.size());
    }

    [[nodiscard]] static std::vector<uint8_t> WrittenBytes(const void* instances, uint64_t count)
    {
        std::vector<uint8_t> bytes;
        const auto* data = static_cast<const uint8_t*>(instances);
        for(uint64_t index = 0; index < count; ++index)
        {
            bytes.insert(bytes.end(), data + index * sizeof(ActivityInstance),
                         data + index * sizeof(ActivityInstance) + kWrittenBytes);
        }
        return bytes;
    }

    // The written bytes of the channel's instances in the device buffer.
    [[nodiscard]] std::vector<uint8_t> ReadBack(const ChannelVertices& vertices) const
    {
        VulkanHardwareBuffer* buffer = m_managers->buffers->GetVertexBuffer(vertices.instances);
        if(buffer == nullptr || vertices.instanceCount == 0)
        {
            return {};
        }
        const std::vector<uint8_t> raw =
            ReadBackBuffer(Device(), buffer->GetBuffer(), vertices.instances.GetByteOffset(),
                           vertices.instanceCount * sizeof(ActivityInstance));
        return WrittenBytes(raw.data(), raw.size() / sizeof(ActivityInstance));
    }

    // Every requested channel of every block has a buffer whose instances equal what WriteInstances writes now.
    void ExpectBuffersMatchStore(const ProfilerDataReader& reader, const std::vector<uint16_t>& channels)
    {
        for(const DataBlock& block : reader.GetBlocks())
        {
            ProfilerData::Segment* segment = FindSegment(block);
            ASSERT_NE(segment, nullptr);
            for(ProfilerData::Segment::ChannelFiles& channel : segment->GetChannelFiles())
            {
                if(std::find(channels.begin(), channels.end(), channel.channelId) == channels.end())
                {
                    continue;
                }
                SCOPED_TRACE("block at " + std::to_string(block.GetSpan().begin) + ", channel " +
                             std::to_string(channel.channelId));
                const ChannelVertices vertices = block.GetChannelVertices(channel.channelId);
                EXPECT_EQ(vertices.instanceCount, vertices.recurring.size() + vertices.named.size());
                EXPECT_EQ(vertices.instanceCount, channel.GetRecordCount());
                if(vertices.instanceCount > 0)
                {
                    EXPECT_TRUE(vertices.instances.IsValid());
                    EXPECT_EQ(vertices.instances.GetByteSize(), vertices.instanceCount * sizeof(ActivityInstance));
                }
                EXPECT_EQ(ReadBack(vertices), ExpectedInstances(channel));
            }
        }
    }

    TemporaryFolder m_folder;
    std::unique_ptr<UploadManagers> m_managers;
    std::unique_ptr<ProfilerData> m_store;
    uint64_t m_nextActivityId = 0;
};

TEST_F(SessionUploadTest, InstancesHoldStartAndDurationHighWordFirstAndTheRecurringActivitysColour)
{
    m_store->AddActivityChannel(1, "Main", 0);
    m_store->AddRecurringActivity(0, "tick", 0x112233);
    const int64_t start = 0x0000000180000001; // more than 2^32: both words matter
    const int64_t end = start + 0x0000000200000003;
    m_store->StartRecurringActivity(1, 1, start, 0);
    m_store->StopActivity(1, 1, end);
    ProfilerData::Segment::ChannelFiles* channel = m_store->GetGlobalSegment()->GetChannelFile(1);
    ASSERT_NE(channel, nullptr);
    static_cast<void>(channel->recurring.Refresh());
    static_cast<void>(m_store->GetRecurringTable().Refresh());
    ASSERT_EQ(channel->GetRecordCount(), 1u);
    ASSERT_EQ(m_store->GetRecurringTable().GetRecords().size(), 1u);

    ActivityInstance instance;
    std::memset(&instance, 0xEE, sizeof(instance));
    EXPECT_EQ(channel->WriteInstances(m_store->GetRecurringTable().GetRecords(), &instance), 0u);
    uint8_t bytes[sizeof(ActivityInstance)];
    std::memcpy(bytes, &instance, sizeof(bytes));
    // The colour is the table's (the writer blends declared colours, so it is read from there).
    const LiveRecurringActivityRecord& tick = m_store->GetRecurringTable().GetRecords()[0];
    const std::vector<uint8_t> expected = {0x01,     0x00,       0x00,      0x00, 0x01, 0x00, 0x00, 0x80, // start
                                           0x02,     0x00,       0x00,      0x00, 0x03, 0x00, 0x00, 0x00, // duration
                                           tick.red, tick.green, tick.blue, 0x00,  // colour, depth
                                           0xEE,     0xEE,       0xEE,      0xEE}; // reserved, untouched
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof(bytes)), expected);
}

TEST_F(SessionUploadTest, InstanceBuffersHoldWhatWriteInstancesWrites)
{
    WriteSession();
    const std::vector<uint16_t> channels = {1, 2};
    const ProfilerDataReader reader = Update(Request(0, 3 * kSecond, channels));
    EXPECT_FALSE(reader.IsIncomplete());
    ASSERT_EQ(reader.GetBlocks().size(), 3u); // global, [0 s, 1 s], [1 s, 2 s]
    ExpectBuffersMatchStore(reader, channels);
    // The channels of one segment share its buffer, each from its own offset.
    const DataBlock& first = reader.GetBlocks()[1];
    const ChannelVertices main = first.GetChannelVertices(1);
    const ChannelVertices worker = first.GetChannelVertices(2);
    EXPECT_EQ(main.instances.GetID(), worker.instances.GetID());
    EXPECT_EQ(worker.instances.GetByteOffset(),
              main.instances.GetByteOffset() + main.instanceCount * sizeof(ActivityInstance));
}

TEST_F(SessionUploadTest, TheSameRequestWithoutNewDataRebuildsNothing)
{
    WriteSession();
    const std::vector<uint16_t> channels = {1, 2};
    const DataRequest request = Request(0, 3 * kSecond, channels);
    const ProfilerDataReader first = Update(request);
    const ProfilerDataReader second = Update(request);
    EXPECT_FALSE(second.IsIncomplete());
    EXPECT_EQ(BufferIds(second, channels), BufferIds(first, channels));
}

TEST_F(SessionUploadTest, OneMoreRecordRebuildsTheRequestedChannelsOfItsSegmentOnly)
{
    WriteSession();
    const std::vector<uint16_t> channels = {1, 2};
    const DataRequest request = Request(0, 3 * kSecond, channels);
    const ProfilerDataReader before = Update(request);
    Write({{2, kSecond + 500, kSecond + 600, -1}});
    const ProfilerDataReader after = Update(request);

    const std::vector<std::vector<uint64_t>> idsBefore = BufferIds(before, channels);
    const std::vector<std::vector<uint64_t>> idsAfter = BufferIds(after, channels);
    ASSERT_EQ(idsAfter.size(), 3u);
    EXPECT_EQ(idsAfter[0], idsBefore[0]); // global
    EXPECT_EQ(idsAfter[1], idsBefore[1]); // [0 s, 1 s]
    // [1 s, 2 s]: one new buffer for both channels, the unchanged channel rewritten with the changed one.
    EXPECT_NE(idsAfter[2][0], idsBefore[2][0]);
    EXPECT_EQ(idsAfter[2][0], idsAfter[2][1]);
    ExpectBuffersMatchStore(after, channels);
    // The earlier snapshot keeps its buffer and its counts.
    EXPECT_EQ(before.GetBlocks()[2].GetChannelVertices(2).instanceCount, 2u);
    EXPECT_EQ(after.GetBlocks()[2].GetChannelVertices(2).instanceCount, 3u);
}

TEST_F(SessionUploadTest, AChannelLeavingTheRequestAndASegmentScrolledOutDropTheirBuffers)
{
    WriteSession();
    const ProfilerDataReader whole = Update(Request(0, 3 * kSecond, {1, 2}));
    ProfilerData::Segment& firstSecond = *m_store->GetSegments()[0];
    ProfilerData::Segment& secondSecond = *m_store->GetSegments()[1];
    ASSERT_TRUE(secondSecond.GetChannelFiles()[0].instances.IsValid());

    // Only channel 1, and a span that ends before the second second begins.
    const ProfilerDataReader narrow = Update(Request(0, kSecond / 2, {1}));
    ASSERT_EQ(narrow.GetBlocks().size(), 2u);
    for(ProfilerData::Segment::ChannelFiles& channel : firstSecond.GetChannelFiles())
    {
        SCOPED_TRACE("channel " + std::to_string(channel.channelId));
        EXPECT_EQ(channel.instances.IsValid(), channel.channelId == 1);
        EXPECT_TRUE(channel.recurring.IsMapped()); // a channel left out keeps its files
    }
    EXPECT_FALSE(narrow.GetBlocks()[1].GetChannelVertices(2).instances.IsValid());
    for(ProfilerData::Segment::ChannelFiles& channel : secondSecond.GetChannelFiles())
    {
        SCOPED_TRACE("channel " + std::to_string(channel.channelId));
        EXPECT_FALSE(channel.instances.IsValid());
        EXPECT_FALSE(channel.recurring.IsMapped());
        EXPECT_FALSE(channel.named.IsMapped());
    }
    EXPECT_FALSE(secondSecond.GetFlows().IsMapped());
    // The first snapshot still holds the dropped buffers.
    const ChannelVertices kept = whole.GetBlocks()[2].GetChannelVertices(1);
    EXPECT_NE(m_managers->buffers->GetVertexBuffer(kept.instances), nullptr);
    EXPECT_FALSE(ReadBack(kept).empty());

    // Scrolling back builds them again.
    ExpectBuffersMatchStore(Update(Request(0, 3 * kSecond, {1, 2})), {1, 2});
}

TEST_F(SessionUploadTest, MoreThanTheStagingCapacityOfChangesCompletesInTheNextCall)
{
    Declare();
    // Four seconds of 200,000 recurring activities each: 4.8 MB of instances per second, 19.2 MB in all.
    constexpr int64_t kPerSecond = 200000;
    for(int64_t second = 0; second < 4; ++second)
    {
        for(int64_t index = 0; index < kPerSecond; ++index)
        {
            const int64_t start = second * kSecond + 1000 + index * 4000;
            const uint64_t id = ++m_nextActivityId;
            m_store->StartRecurringActivity(uint16_t(1 + index % 2), id, start, uint32_t(index % 3));
            m_store->StopActivity(uint16_t(1 + index % 2), id, start + 3000);
        }
    }
    const std::vector<uint16_t> channels = {1, 2};
    const DataRequest request = Request(0, 5 * kSecond, channels);
    const ProfilerDataReader partial = Update(request);
    ASSERT_TRUE(partial.IsIncomplete());
    // Three seconds fit the staging memory; the fourth (when the time budget let the call get so far) has no buffer
    // yet and draws nothing, though its spans hold its records.
    if(partial.GetBlocks().size() == 5)
    {
        const ChannelVertices last = partial.GetBlocks().back().GetChannelVertices(1);
        EXPECT_FALSE(last.instances.IsValid());
        EXPECT_EQ(last.instanceCount, 0u);
        EXPECT_EQ(last.recurring.size(), uint64_t(kPerSecond / 2));
    }

    ProfilerDataReader complete = Update(request);
    // The time budget may stop a slow machine early too; each call goes on where the last one stopped.
    for(int call = 0; call < 10 && complete.IsIncomplete(); ++call)
    {
        complete = Update(request);
    }
    ASSERT_FALSE(complete.IsIncomplete());
    ExpectBuffersMatchStore(complete, channels);
}

TEST_F(SessionUploadTest, ARecurringIndexTheTableLacksGetsColourZeroAndIsReportedOnce)
{
    Declare();
    LogRecorder log;
    Write({{1, 100, 200, 7}, {1, 300, 400, 1}, {1, kSecond + 100, kSecond + 200, 9}});
    const ProfilerDataReader reader = Update(Request(0, 3 * kSecond, {1}));
    // A rebuild that meets another unknown index does not report again.
    Write({{1, 500, 600, 8}});
    const ProfilerDataReader again = Update(Request(0, 3 * kSecond, {1}));
    ExpectBuffersMatchStore(again, {1});

    const std::vector<uint8_t> instances = ReadBack(reader.GetBlocks()[1].GetChannelVertices(1));
    ASSERT_EQ(instances.size(), 2 * kWrittenBytes);
    EXPECT_EQ(std::vector<uint8_t>(instances.begin() + 16, instances.begin() + 19), (std::vector<uint8_t>{0, 0, 0}));
    const LiveRecurringActivityRecord& tock = m_store->GetRecurringTable().GetRecords()[1];
    EXPECT_EQ(std::vector<uint8_t>(instances.begin() + kWrittenBytes + 16, instances.begin() + kWrittenBytes + 19),
              (std::vector<uint8_t>{tock.red, tock.green, tock.blue}));
    EXPECT_EQ(CountLines(log, "recurring activities have an index the recurring table lacks; drawn with colour 0."),
              1u);
}

TEST_F(SessionUploadTest, AnImportedTraceIsServedWithInstanceBuffers)
{
    m_folder.WriteFile("trace.json", R"({"traceEvents":[
{"ph":"M","pid":1,"tid":1,"name":"thread_name","args":{"name":"Main"}},
{"ph":"B","ts":1000000,"pid":1,"tid":1,"name":"outer"},
{"ph":"X","ts":1000005,"dur":4,"pid":1,"tid":1,"name":"inner"},
{"ph":"E","ts":1000015,"pid":1,"tid":1},
{"ph":"X","ts":1000008,"dur":4,"pid":1,"tid":2,"name":"worker"},
{"ph":"X","ts":2000000,"dur":10,"pid":1,"tid":2,"name":"later"}
]})");
    std::unique_ptr<ProfilerOutputCTraceClient> server =
        ProfilerOutputCTraceClient::Create(m_managers->transfers.get(), *m_store, File(m_folder / "trace.json"));
    const auto waitUntil = [](const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while(!condition() && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return condition();
    };
    ASSERT_TRUE(waitUntil([&] { return server->GetStatus() != DataServerStatus::FileReadingInProgress; }));
    ASSERT_EQ(server->GetStatus(), DataServerStatus::FileLoaded);

    // The server waits for requests now: the store is read here only before the request and after the snapshot.
    std::vector<uint16_t> channels;
    for(const auto& [channelId, state] : m_store->GetChannels())
    {
        channels.push_back(channelId);
    }
    ASSERT_EQ(channels.size(), 2u);
    server->SetRequest(Request(0, 10 * kSecond, channels));
    ASSERT_TRUE(waitUntil([&] { return !server->GetReader().GetBlocks().empty(); }));
    const ProfilerDataReader reader = server->GetReader();
    EXPECT_FALSE(reader.IsIncomplete());
    uint64_t instances = 0;
    for(const DataBlock& block : reader.GetBlocks())
    {
        for(uint16_t channel : channels)
        {
            instances += block.GetChannelVertices(channel).instanceCount;
        }
    }
    EXPECT_EQ(instances, 4u);
    ExpectBuffersMatchStore(reader, channels);
    server.reset();
}

} // namespace
} // namespace orle
