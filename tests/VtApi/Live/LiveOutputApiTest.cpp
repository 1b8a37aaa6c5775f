// The live output as a host program sees it: the shared object loaded with dlopen and reached only through the vt
// functions, a viewer that finds the program by its hello on 127.0.0.1:9961, connects to the announced port and
// reads the stream. Runs serially (fixed discovery ports), inside the test script's private network namespace.

#include "LiveTestPeers.h"
#include "Protocol/DiscoveryDatagram.h"
#include "Protocol/LiveRecord.h"
#include "VtApiLoader.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace orle
{
namespace
{

using test::Bytes;
using test::TestViewer;
using test::UdpPeer;
using test::WireRecord;
using Records = std::vector<WireRecord>;
using test::Api;

void IgnoreLog(int32_t /*level*/, const char* /*text*/) {}

// The announced TCP port of the next hello for this application name (0 when none came).
uint16_t WaitForHello(UdpPeer& announcements, const std::string& applicationName)
{
    const test::Clock::time_point deadline = test::Clock::now() + test::kEventTimeout;
    while(test::Clock::now() < deadline)
    {
        const std::optional<Bytes> datagram = announcements.Receive(std::chrono::milliseconds(100));
        if(!datagram.has_value() || datagram->size() < DiscoveryDatagram::kMinHelloBytes ||
           (*datagram)[0] != DiscoveryDatagram::kHello)
        {
            continue;
        }
        const std::string names(datagram->begin() + sizeof(DiscoveryDatagram::Prefix),
                                datagram->end() - std::ptrdiff_t(sizeof(DiscoveryDatagram::HelloEnd)));
        const size_t hostEnd = names.find('\0');
        if(names.substr(hostEnd + 1, applicationName.size() + 1) == applicationName + std::string(1, '\0'))
        {
            return UdpPeer::AnnouncedPort(*datagram);
        }
    }
    return 0;
}

size_t CountType(const Records& records, uint8_t type)
{
    size_t count = 0;
    for(const WireRecord& record : records)
    {
        count += record.type == type ? 1 : 0;
    }
    return count;
}

TEST(LiveOutputApiTest, AViewerFindsTheProgramByItsHelloAndReceivesItsEvents)
{
    UdpPeer announcements(DiscoveryDatagram::kAnnouncementPort);
    ASSERT_TRUE(announcements.IsBound());
    ASSERT_NE(Api().initialize(VTAPI_VERSION, &IgnoreLog), nullptr);
    const uint16_t counter = Api().addCounter("Frames", 0x0000FF);
    Api().setCounterValue(counter, 60.0f);
    const uint16_t channel = Api().addActivityChannel("Main", 0);
    const uint64_t running = Api().startActivity(channel, "Running", 0);
    const uint16_t output = Api().setupTCPOutput("LiveOutputApiTest", true);
    ASSERT_NE(output, VTAPI_INVALID_ID);

    const uint16_t port = WaitForHello(announcements, "LiveOutputApiTest");
    ASSERT_NE(port, 0);
    TestViewer viewer(port);
    ASSERT_TRUE(viewer.IsConnected());
    // The replay: the counter with its value, the channel and its running activity.
    ASSERT_TRUE(viewer.ReadUntil([](const Records& r) { return CountType(r, 8) == 1; }));
    EXPECT_EQ(CountType(viewer.GetRecords(), 3), 1u);
    EXPECT_EQ(CountType(viewer.GetRecords(), 4), 1u);
    EXPECT_EQ(CountType(viewer.GetRecords(), 5), 1u);

    // Live: a stop, and a marker.
    ASSERT_TRUE(Api().stopActivity(running));
    Api().addMarker("after the replay");
    ASSERT_TRUE(viewer.ReadUntil([](const Records& r) { return CountType(r, 9) == 1 && CountType(r, 10) == 1; }));
    for(const WireRecord& record : viewer.GetRecords())
    {
        if(record.type == LiveRecord::kMarker)
        {
            EXPECT_EQ(record.text, "after the replay");
        }
        if(record.type == LiveRecord::kActivityStarted || record.type == LiveRecord::kActivityStopped)
        {
            EXPECT_EQ(record.sequence, running & 0xFFFFFFFFFFFFull);
        }
    }

    ASSERT_TRUE(Api().stopOutput(output));
    EXPECT_TRUE(announcements.ReceiveAnnouncement(DiscoveryDatagram::kGoodbye, port).has_value());
    EXPECT_TRUE(viewer.WaitForClose());
    Api().release();
}

TEST(LiveOutputApiTest, AStalledViewerIsDroppedAndReleaseReturns)
{
    UdpPeer announcements(DiscoveryDatagram::kAnnouncementPort);
    ASSERT_NE(Api().initialize(VTAPI_VERSION, &IgnoreLog), nullptr);
    ASSERT_NE(Api().setupTCPOutput("StalledViewer", true), VTAPI_INVALID_ID);
    const uint16_t port = WaitForHello(announcements, "StalledViewer");
    ASSERT_NE(port, 0);
    // A viewer with a tiny window that never reads.
    TestViewer viewer(port, 4096);
    ASSERT_TRUE(viewer.IsConnected());

    const uint16_t channel = Api().addActivityChannel("Busy", 0);
    const std::string longName(1000, 'n');
    std::atomic<bool> producing{true};
    std::thread producer(
        [&]
        {
            // Enough to fill the socket buffers and the whole record pool several times over.
            for(int i = 0; i < 60000; ++i)
            {
                (void)Api().stopActivity(Api().startActivity(channel, longName.c_str(), 0));
            }
            producing.store(false);
        });
    // Once the viewer is given up (after the 5 s stall limit), events are dropped at once and the producer ends.
    EXPECT_TRUE(test::WaitFor([&] { return !producing.load(); }, std::chrono::seconds(90)));
    producer.join();
    EXPECT_TRUE(viewer.WaitForClose());

    const auto releaseStart = test::Clock::now();
    Api().release();
    EXPECT_LT(test::Clock::now() - releaseStart, std::chrono::seconds(30));
    EXPECT_TRUE(announcements.ReceiveAnnouncement(DiscoveryDatagram::kGoodbye, port).has_value());
}

TEST(LiveOutputApiTest, ReleaseWithAStuckViewerReturns)
{
    UdpPeer announcements(DiscoveryDatagram::kAnnouncementPort);
    ASSERT_NE(Api().initialize(VTAPI_VERSION, &IgnoreLog), nullptr);
    ASSERT_NE(Api().setupTCPOutput("StuckViewer", true), VTAPI_INVALID_ID);
    const uint16_t port = WaitForHello(announcements, "StuckViewer");
    ASSERT_NE(port, 0);
    TestViewer viewer(port, 4096);
    ASSERT_TRUE(viewer.IsConnected());
    const uint16_t channel = Api().addActivityChannel("Busy", 0);
    const std::string longName(1000, 'n');
    // More than the socket buffers take: the host thread is stuck in a send when the release comes.
    for(int i = 0; i < 4000; ++i)
    {
        (void)Api().stopActivity(Api().startActivity(channel, longName.c_str(), 0));
    }
    const auto releaseStart = test::Clock::now();
    Api().release();
    EXPECT_LT(test::Clock::now() - releaseStart, std::chrono::seconds(30));
    EXPECT_TRUE(announcements.ReceiveAnnouncement(DiscoveryDatagram::kGoodbye, port).has_value());
}

} // namespace
} // namespace orle
