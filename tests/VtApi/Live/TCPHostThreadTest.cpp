// The live output end to end inside the library: an instance with a TCP output, a test viewer on loopback, and
// the discovery datagrams on 127.0.0.1. These tests bind the fixed discovery ports, so their target runs serially,
// inside the private network namespace of the test script.

#include "Live/TCPHostThread.h"
#include "Instance/ActivityChannel.h"
#include "Instance/Instance.h"
#include "Instance/RecurringActivityTable.h"
#include "Live/DiscoveryDatagramWriter.h"
#include "Live/ProfilerOutputTCPHost.h"
#include "LiveTestPeers.h"
#include "Protocol/LiveRecord.h"
#include "RecordingOutput.h"

#include "Platform/OsThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orle
{
namespace
{

using test::Bytes;
using test::LogCapture;
using test::TestViewer;
using test::UdpPeer;
using test::WaitFor;
using test::WireRecord;
using OutputKind = Instance::OutputKind;
using Records = std::vector<WireRecord>;

// Probes go to kProbePort; hellos and goodbyes are received on kAnnouncementPort.
constexpr uint16_t kProbePort = DiscoveryDatagram::kProbePort;
constexpr uint16_t kAnnouncementPort = DiscoveryDatagram::kAnnouncementPort;
// A viewer connection's send buffer small enough that a viewer that reads nothing holds the host up at once.
constexpr int kSmallSendBuffer = 16 * 1024;

// Joins the threads while the viewer keeps reading: producers told to stop may be waiting for room in their queues,
// which only a reading viewer makes. False when the viewer went away before they had all ended.
bool JoinWhileReading(TestViewer& viewer, std::vector<std::thread>& threads)
{
    // Set by the joiner once every thread has ended; the viewer keeps reading until it sees the
    // flag.
    std::atomic<bool> joined{false};
    std::thread joiner(
        [&]
        {
            for(std::thread& thread : threads)
            {
                thread.join();
            }
            joined.store(true);
        });
    // ReadUntil gives false if the viewer stops delivering before the predicate holds, and the
    // predicate only looks at the flag.
    const bool finished = viewer.ReadUntil([&](const Records&) { return joined.load(); });
    // Joined on both outcomes, because destroying a joinable std::thread terminates the process.
    joiner.join();
    return finished;
}

// Counts the records of one raw type code, so a wait can end at an exact number of records of a
// kind.
size_t CountType(const Records& records, uint8_t type)
{
    size_t count = 0;
    for(const WireRecord& record : records)
    {
        count += record.type == type ? 1 : 0;
    }
    return count;
}

class TCPHostThreadTest : public ::testing::Test
{
protected:
    // Each test gets a fresh Instance, so outputs, counters and channels do not carry over between
    // tests.
    void SetUp() override { m_instance = std::make_unique<Instance>(); }

    // Sets up a TCP output whose factory builds a ProfilerOutputTCPHost named "LiveTest" with the
    // given settings, captured by value so the later call still has them, then starts it. The
    // failure checks do not abort the test, so the id is returned either way.
    uint16_t StartOutput(const TCPHostThread::Settings& settings = TCPHostThread::Settings())
    {
        const uint16_t id = m_instance->SetupOutput(
            OutputKind::TCP, [this, settings](uint16_t outputId)
            { return std::make_unique<ProfilerOutputTCPHost>(*m_instance, outputId, "LiveTest", settings); });
        EXPECT_NE(id, Instance::kInvalidId);
        EXPECT_TRUE(m_instance->StartOutput(id));
        return id;
    }

    TCPHostThread& Host()
    {
        // Assumes the TCP output is the ProfilerOutputTCPHost that StartOutput installs.
        auto* output = static_cast<ProfilerOutputTCPHost*>(m_instance->GetOutput(OutputKind::TCP));
        return *output->GetHostThread();
    }

    // 0 when the instance reports no port, which happens when no TCP output is running.
    uint16_t Port() { return m_instance->GetTCPOutputPort().value_or(0); }

    // Takes the viewer count before connecting, so the wait proves the host has registered this
    // viewer and not an earlier one.
    std::unique_ptr<TestViewer> ConnectViewer(int receiveBufferBytes = 0)
    {
        const uint32_t before = Host().GetViewerCount();
        auto viewer = std::make_unique<TestViewer>(Port(), receiveBufferBytes);
        EXPECT_TRUE(viewer->IsConnected());
        EXPECT_TRUE(WaitFor([&] { return Host().GetViewerCount() > before && Host().IsViewerConnected(); }));
        return viewer;
    }

    // The host notices a viewer that went away only when a send fails: events are emitted until it has.
    void EmitUntilViewerDropped()
    {
        // Each poll emits one marker stamped 1, giving the host a send that can fail on the closed
        // connection.
        EXPECT_TRUE(WaitFor(
            [&]
            {
                m_instance->AddMarker("ping", 1);
                return !Host().IsViewerConnected();
            }));
    }

    // Declared before m_instance, so it is destroyed after it and still captures anything logged
    // while the instance is torn down.
    LogCapture m_log;
    std::unique_ptr<Instance> m_instance;
};

// A host thread created directly, with no viewer: it has a listening port, but every push is
// refused and nothing reaches a queue or a ring.
TEST_F(TCPHostThreadTest, WithoutAViewerEveryProducerOperationDropsItsEvent)
{
    std::unique_ptr<TCPHostThread> host = TCPHostThread::Create(*m_instance, "NoViewer");
    ASSERT_NE(host, nullptr);
    EXPECT_NE(host->GetPort(), 0);
    EXPECT_FALSE(host->PushCounterAdded(1, 0, "Counter"));
    EXPECT_FALSE(host->PushCounterValue(1, 2, 3.0f));
    EXPECT_FALSE(host->PushActivityChannelAdded(1, 0, "Channel"));
    EXPECT_FALSE(host->PushRecurringActivityStart(1, 1, 2, 0));
    EXPECT_FALSE(host->PushActivityStart(1, 1, 2, 0, "Activity"));
    EXPECT_FALSE(host->PushActivityStop(1, 1, 3, true));
    EXPECT_FALSE(host->PushActivityStop(1, 1, 3, false));
    EXPECT_FALSE(host->PushFlow(1, 2, 1, 2, 0, 0));
    EXPECT_FALSE(host->PushMarker(1, "Marker"));
    EXPECT_EQ(host->GetQueuedBytes(), 0u);
    EXPECT_EQ(host->GetRingCount(), 0u);
}

TEST_F(TCPHostThreadTest, StartAnnouncesAHelloAndStopAGoodbyeOnLoopback)
{
    // Bound before the output starts, so the hello sent at start is not missed.
    UdpPeer announcements(kAnnouncementPort);
    ASSERT_TRUE(announcements.IsBound());
    const uint16_t id = StartOutput();
    const uint16_t port = Port();
    ASSERT_NE(port, 0);

    const std::optional<Bytes> hello = announcements.ReceiveAnnouncement(DiscoveryDatagram::kHello, port);
    ASSERT_TRUE(hello.has_value());
    // One byte short of the zeroed buffer, so the name stays terminated even if gethostname
    // truncates it.
    char hostName[256] = {};
    ASSERT_EQ(::gethostname(hostName, sizeof(hostName) - 1), 0);
    // The expected hello is built with the same writer from this host's name, the application
    // name, the port and this process's id, and compared byte for byte up to the length the writer
    // returns.
    DiscoveryDatagramWriter::HelloBuffer expected{};
    const size_t length =
        DiscoveryDatagramWriter::BuildHello(expected, hostName, "LiveTest", port, uint64_t(::getpid()));
    EXPECT_EQ(*hello, Bytes(expected.begin(), expected.begin() + std::ptrdiff_t(length)));

    const auto stopStart = test::Clock::now();
    EXPECT_TRUE(m_instance->StopOutput(id));
    // The test requires the stop to take at least 100 ms.
    EXPECT_GE(test::Clock::now() - stopStart, std::chrono::milliseconds(100));
    const std::optional<Bytes> goodbye = announcements.ReceiveAnnouncement(DiscoveryDatagram::kGoodbye, port);
    ASSERT_TRUE(goodbye.has_value());
    // The port closes the goodbye low byte first: port 0x1234 ends it with 0x34, 0x12.
    EXPECT_EQ(*goodbye, (Bytes{0x0B, 0x00, 0x00, 0x00, 0x02, uint8_t(port), uint8_t(port >> 8)}));
}

TEST_F(TCPHostThreadTest, OnlyAOneByteProbeOfValueOneIsAnsweredToItsSender)
{
    StartOutput();
    UdpPeer prober(0);
    ASSERT_TRUE(prober.IsBound());
    // Answers go out in the order the datagrams came in, so an answer to either of the first two would arrive
    // before the answer to the third.
    ASSERT_TRUE(prober.SendTo(kProbePort, {0x02}));
    ASSERT_TRUE(prober.SendTo(kProbePort, {0x01, 0x01}));
    ASSERT_TRUE(prober.SendTo(kProbePort, {0x01}));
    const std::optional<Bytes> answer = prober.Receive();
    ASSERT_TRUE(answer.has_value());
    // The answer is a hello that announces this output's TCP port.
    EXPECT_EQ((*answer)[0], DiscoveryDatagram::kHello);
    EXPECT_EQ(UdpPeer::AnnouncedPort(*answer), Port());
    // No second datagram within 100 ms, so the probes of the wrong size or value got no answer.
    EXPECT_FALSE(prober.Receive(std::chrono::milliseconds(100)).has_value());
}

TEST_F(TCPHostThreadTest, AProbeIsNotAnsweredWhileAViewerIsConnected)
{
    StartOutput();
    UdpPeer prober(0);
    std::unique_ptr<TestViewer> viewer = ConnectViewer();
    ASSERT_TRUE(prober.SendTo(kProbePort, {0x01}));
    // 300 ms with no answer while the viewer is connected.
    EXPECT_FALSE(prober.Receive(std::chrono::milliseconds(300)).has_value());

    // Once the viewer is gone, the host listens again: the waiting probe and a new one are answered.
    viewer->Close();
    EmitUntilViewerDropped();
    ASSERT_TRUE(prober.SendTo(kProbePort, {0x01}));
    // Two hellos: one for the probe sent while the viewer was connected, and one for the probe
    // sent after it left.
    for(int answer = 0; answer < 2; ++answer)
    {
        const std::optional<Bytes> hello = prober.Receive();
        ASSERT_TRUE(hello.has_value()) << answer;
        EXPECT_EQ(UdpPeer::AnnouncedPort(*hello), Port()) << answer;
    }
}

TEST_F(TCPHostThreadTest, AViewerReceivesTheRecurringDeclarationsThenTheReplayThenLiveRecords)
{
    // The table is process-wide, so declared also counts entries added by other tests; recurring
    // is this entry's index.
    const uint32_t recurring = RecurringActivityTable::GetInstance().Add("TCPHostThreadTest.Recurring", 0x123);
    const uint32_t declared = RecurringActivityTable::GetInstance().GetCount();
    const uint16_t counter = m_instance->AddCounter("Load", 0x00FF00);
    const uint16_t unsetCounter = m_instance->AddCounter("Unset", 0);
    ASSERT_TRUE(m_instance->SetCounterValue(counter, 2.5f, 10));
    const uint16_t channel = m_instance->AddActivityChannel("Main", 7);
    const uint16_t emptyChannel = m_instance->AddActivityChannel("Empty", 8);
    const uint64_t named = m_instance->StartActivity(channel, "Outer", 0x00112233, 20);
    const uint64_t repeated = m_instance->StartRecurringActivity(channel, int32_t(recurring), 30);
    StartOutput();

    std::unique_ptr<TestViewer> viewer = ConnectViewer();
    // Two counters with an added record and a value record each (4), two channels (2) and two
    // running activities (2): 8 records after the declarations.
    const size_t replayCount = 2 + 2 + 2 + 2;
    ASSERT_TRUE(viewer->ReadUntil([&](const Records& r) { return r.size() >= declared + replayCount; }));
    const Records replay = viewer->GetRecords();

    // Every declaration from index 0, in order, before anything else.
    for(uint32_t i = 0; i < declared; ++i)
    {
        // Fatal, so a wrong record type stops the test before the later checks index into the
        // declarations.
        ASSERT_EQ(replay[i].type, 6) << i;
        EXPECT_EQ(replay[i].recurringIndex, i);
    }
    // Declarations arrive in index order from 0, so position recurring holds this test's
    // declaration.
    EXPECT_EQ(replay[recurring].text, "TCPHostThreadTest.Recurring");
    EXPECT_EQ(replay[recurring].color, 0x123);

    // Then the state, in the order the replay queued it: each counter with its value, each channel, then the
    // running activities (the ordered path of starts and stops comes last in a batch), all at the replay time.
    std::map<uint16_t, WireRecord> counters;
    std::map<uint16_t, float> values;
    std::map<uint16_t, WireRecord> channels;
    std::vector<WireRecord> starts;
    std::vector<uint8_t> types;
    // Sorts the replay records by kind; every record that is none of the three checked kinds is
    // taken as an activity start.
    for(size_t i = declared; i < declared + replayCount; ++i)
    {
        const WireRecord& record = replay[i];
        types.push_back(record.type);
        if(record.type == LiveRecord::kCounterAdded)
        {
            counters[record.id] = record;
        }
        else if(record.type == LiveRecord::kCounterValue)
        {
            values[record.id] = record.value;
        }
        else if(record.type == LiveRecord::kActivityChannelAdded)
        {
            channels[record.id] = record;
        }
        else
        {
            starts.push_back(record);
        }
    }
    // The first four records alternate an added record and a value record, one pair per counter.
    EXPECT_EQ(std::vector<uint8_t>(types.begin(), types.begin() + 4),
              (std::vector<uint8_t>{LiveRecord::kCounterAdded, LiveRecord::kCounterValue, LiveRecord::kCounterAdded,
                                    LiveRecord::kCounterValue}));
    EXPECT_EQ(std::vector<uint8_t>(types.begin() + 4, types.end()),
              (std::vector<uint8_t>{LiveRecord::kActivityChannelAdded, LiveRecord::kActivityChannelAdded,
                                    LiveRecord::kActivityStarted, LiveRecord::kRecurringActivityStarted}));
    EXPECT_EQ(counters[counter].text, "Load");
    EXPECT_EQ(counters[counter].color, 0x00FF00);
    EXPECT_EQ(counters[unsetCounter].text, "Unset");
    EXPECT_EQ(values[counter], 2.5f);
    // A counter that was never set is replayed with the value 0.
    EXPECT_EQ(values[unsetCounter], 0.0f);
    EXPECT_EQ(channels[channel].text, "Main");
    EXPECT_EQ(channels[channel].color, 7);
    EXPECT_EQ(channels[emptyChannel].text, "Empty");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].id, channel);
    // Only the low 48 bits of the activity id travel as the sequence, hence the 0xFFFFFFFFFFFF
    // mask.
    EXPECT_EQ(starts[0].sequence, named & 0xFFFFFFFFFFFFull);
    EXPECT_EQ(starts[0].text, "Outer");
    EXPECT_EQ(starts[0].color, 0x00112233);
    EXPECT_EQ(starts[1].sequence, repeated & 0xFFFFFFFFFFFFull);
    EXPECT_EQ(starts[1].recurringIndex, recurring);
    // The replay stamps its records with the time it ran, so this time is later than every stamp
    // given before it (10, 20, 30).
    const uint64_t replayTime = starts[0].time;
    EXPECT_GT(replayTime, 30u);
    EXPECT_EQ(starts[1].time, replayTime);
    // Counter values are replayed at the replay time as well, not at the time 10 they were set
    // with.
    for(const WireRecord& record : replay)
    {
        if(record.type == LiveRecord::kCounterValue)
        {
            EXPECT_EQ(record.time, replayTime);
        }
    }

    // Then what happens after the replay, as it happens.
    ASSERT_TRUE(m_instance->StopActivity(repeated, replayTime + 5));
    ASSERT_TRUE(m_instance->SetCounterValue(counter, 4.0f, replayTime + 6));
    m_instance->AddMarker("live", replayTime + 7);
    const uint64_t flow = m_instance->StartFlow(channel);
    ASSERT_TRUE(m_instance->StopFlow(flow, emptyChannel));
    // Waits for exactly four more records: the stop, the value, the marker and one flow record for
    // the start/stop pair.
    ASSERT_TRUE(viewer->ReadUntil([&](const Records& r) { return r.size() >= declared + replayCount + 4; }));
    const Records all = viewer->GetRecords();
    const Records live(all.begin() + std::ptrdiff_t(declared + replayCount), all.end());
    ASSERT_EQ(live.size(), 4u);
    // Kept by type because the test does not fix the order of these four.
    std::map<uint8_t, WireRecord> byType;
    for(const WireRecord& record : live)
    {
        byType[record.type] = record;
    }
    EXPECT_EQ(byType[LiveRecord::kActivityStopped].id, channel);
    EXPECT_EQ(byType[LiveRecord::kActivityStopped].sequence, repeated & 0xFFFFFFFFFFFFull);
    EXPECT_EQ(byType[LiveRecord::kActivityStopped].time, replayTime + 5);
    EXPECT_EQ(byType[LiveRecord::kCounterValue].value, 4.0f);
    EXPECT_EQ(byType[LiveRecord::kCounterValue].time, replayTime + 6);
    EXPECT_EQ(byType[LiveRecord::kMarker].text, "live");
    EXPECT_EQ(byType[LiveRecord::kMarker].time, replayTime + 7);
    EXPECT_EQ(byType[LiveRecord::kFlow].id, channel);
    EXPECT_EQ(byType[LiveRecord::kFlow].targetId, emptyChannel);
    // One activity ("Outer") runs on the source channel: depth 0.
    EXPECT_EQ(byType[LiveRecord::kFlow].sourceDepth, 0);
    EXPECT_EQ(viewer->GetMalformedCount(), 0u);
}

TEST_F(TCPHostThreadTest, EventsStampedBeforeTheReplayReachTheViewerAtTheReplayTime)
{
    // A producer that stamps a batch of events before it emits them (the sampler stamps a whole stack with its
    // tick's time) can emit some of them after a viewer's replay: they must not start before what the replay
    // showed, which starts at the replay time.
    const uint16_t channel = m_instance->AddActivityChannel("Main", 0);
    const uint16_t counter = m_instance->AddCounter("Load", 0);
    const uint64_t outer = m_instance->StartActivity(channel, "Outer", 0, 10);
    StartOutput();
    std::unique_ptr<TestViewer> viewer = ConnectViewer();
    // Waits until the replayed start of "Outer" is in; that record carries the replay time.
    ASSERT_TRUE(viewer->ReadUntil([&](const Records& r) { return CountType(r, 8) == 1; }));
    uint64_t replayTime = 0;
    for(const WireRecord& record : viewer->GetRecords())
    {
        replayTime = record.type == LiveRecord::kActivityStarted ? record.time : replayTime;
    }
    ASSERT_GT(replayTime, 10u);

    // Stamps 11 to 14 lie before the replay time, though these events are emitted after the
    // replay.
    const uint64_t inner = m_instance->StartActivity(channel, "Inner", 0, 11);
    ASSERT_TRUE(m_instance->SetCounterValue(counter, 1.0f, 12));
    m_instance->AddMarker("early", 13);
    ASSERT_TRUE(m_instance->StopActivity(inner, 14));
    const uint64_t late = m_instance->StartActivity(channel, "Late", 0, replayTime + 20);
    ASSERT_TRUE(m_instance->StopActivity(late, replayTime + 30));
    ASSERT_TRUE(m_instance->StopActivity(outer, replayTime + 40));
    // Three stops: Inner, Late and Outer.
    ASSERT_TRUE(viewer->ReadUntil([&](const Records& r) { return CountType(r, 9) == 3; }));

    std::vector<std::string> seen;
    for(const WireRecord& record : viewer->GetRecords())
    {
        if(record.type == LiveRecord::kActivityStarted || record.type == LiveRecord::kActivityStopped ||
           record.type == LiveRecord::kMarker || (record.type == LiveRecord::kCounterValue && record.id == counter))
        {
            // Each entry reads "type text offset" relative to the replay time; sorting below makes
            // the comparison independent of arrival order.
            seen.push_back(std::to_string(record.type) + " " + record.text + " " +
                           (record.time >= replayTime ? "+" + std::to_string(record.time - replayTime)
                                                      : "-" + std::to_string(replayTime - record.time)));
        }
    }
    std::sort(seen.begin(), seen.end());
    // Every event stamped before the replay shows as +0, raised to the replay time, and none is
    // negative; Late's start and the stops at +30 and +40 keep their offsets.
    EXPECT_EQ(seen, (std::vector<std::string>{"10 early +0", "4  +0", "4  +0", "8 Inner +0", "8 Late +20", "8 Outer +0",
                                              "9  +0", "9  +30", "9  +40"}));
    EXPECT_EQ(viewer->GetMalformedCount(), 0u);
}

TEST_F(TCPHostThreadTest, AReplayLargerThanAThreadsQueueCompletes)
{
    // More replayed records than a producer's ring holds: the host thread, which alone empties the rings, must not
    // wait for room in one.
    constexpr int kChannels = 200;
    constexpr int kActivitiesPerChannel = 125;
    for(int c = 0; c < kChannels; ++c)
    {
        // 200 channels with 125 running activities each: 25,000 starts and 200 channel records to
        // replay.
        const uint16_t channel = m_instance->AddActivityChannel("Channel " + std::to_string(c), 0);
        for(int a = 0; a < kActivitiesPerChannel; ++a)
        {
            (void)m_instance->StartActivity(channel, "Activity", 0, uint64_t(a));
        }
    }
    const size_t replayed = size_t(kChannels) * (1 + kActivitiesPerChannel);
    // Checks that the replay really exceeds one ring, counting each replayed record at the size of
    // an ActivityStarted record.
    ASSERT_GT(replayed * sizeof(LiveRecord::ActivityStarted), TCPHostThread::kRingBytes);
    StartOutput();
    std::unique_ptr<TestViewer> viewer = ConnectViewer();
    const uint32_t declared = RecurringActivityTable::GetInstance().GetCount();
    ASSERT_TRUE(viewer->ReadUntil([&](const Records& r) { return r.size() >= declared + replayed; }));
    EXPECT_EQ(CountType(viewer->GetRecords(), 5), size_t(kChannels));
    EXPECT_EQ(CountType(viewer->GetRecords(), 8), size_t(kChannels) * kActivitiesPerChannel);
    // Once the replay is through, every queued byte has been sent.
    EXPECT_TRUE(WaitFor([&] { return Host().GetQueuedBytes() == 0; }));
}

TEST_F(TCPHostThreadTest, AViewerConnectingMidStreamSeesEveryActivityStartedOnceAndNoneLost)
{
    constexpr int kThreads = 4;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> pairs{0};
    StartOutput();
    std::vector<std::thread> producers;
    for(int t = 0; t < kThreads; ++t)
    {
        producers.emplace_back(
            [&, t]
            {
                // Each producer owns its channel, so its nested start/stop pairs never interleave
                // with another thread's.
                const uint16_t channel = m_instance->AddActivityChannel("Producer " + std::to_string(t), 0);
                uint64_t time = 1;
                while(!stop.load())
                {
                    const uint64_t outer = m_instance->StartActivity(channel, "Outer", 0, ++time);
                    const uint64_t inner = m_instance->StartActivity(channel, "Inner", 0, ++time);
                    (void)m_instance->StopActivity(inner, ++time);
                    (void)m_instance->StopActivity(outer, ++time);
                    // Counts activities, two per iteration; the waits below key on it.
                    pairs.fetch_add(2);
                }
            });
    }
    // Producers are under way before the viewer arrives, and keep going while it connects and for a while after.
    ASSERT_TRUE(WaitFor([&] { return pairs.load() > 10000; }));
    std::unique_ptr<TestViewer> viewer = ConnectViewer();
    ASSERT_TRUE(viewer->ReadUntil([&](const Records& r) { return CountType(r, 9) > 20000; }));
    stop.store(true);
    ASSERT_TRUE(JoinWhileReading(*viewer, producers));
    // Every activity stopped: the viewer has everything once it has as many stops as starts. The records queued
    // after the producers ended come in the same pass as theirs at the latest.
    const uint16_t last = m_instance->AddActivityChannel("Last", 0);
    const uint64_t lastActivity = m_instance->StartActivity(last, "Last", 0, 1);
    ASSERT_TRUE(m_instance->StopActivity(lastActivity, 2));
    size_t scanned = 0;
    size_t starts = 0;
    size_t stops = 0;
    bool lastArrived = false;
    ASSERT_TRUE(viewer->ReadUntil(
        [&](const Records& r)
        {
            // scanned survives between calls, so each call looks only at records that arrived
            // since the last one.
            for(; scanned < r.size(); ++scanned)
            {
                const WireRecord& record = r[scanned];
                starts +=
                    record.type == LiveRecord::kRecurringActivityStarted || record.type == LiveRecord::kActivityStarted
                        ? 1
                        : 0;
                stops += record.type == LiveRecord::kActivityStopped ? 1 : 0;
                lastArrived = lastArrived || (record.type == LiveRecord::kActivityStopped && record.id == last);
            }
            // Done once the "Last" stop has arrived and the starts and stops balance.
            return lastArrived && starts == stops;
        }))
        << starts << " starts, " << stops << " stops, last " << lastArrived << ", malformed "
        << viewer->GetMalformedCount();

    // Keyed on channel id and sequence: a second start for a running key counts as a duplicate,
    // and a stop for an unknown key counts as a stop without a start.
    std::set<std::pair<uint16_t, uint64_t>> running;
    size_t duplicates = 0;
    size_t stopsWithoutStart = 0;
    for(const WireRecord& record : viewer->GetRecords())
    {
        if(record.type == LiveRecord::kRecurringActivityStarted || record.type == LiveRecord::kActivityStarted)
        {
            duplicates += running.insert({record.id, record.sequence}).second ? 0 : 1;
        }
        else if(record.type == LiveRecord::kActivityStopped)
        {
            stopsWithoutStart += running.erase({record.id, record.sequence}) == 1 ? 0 : 1;
        }
    }
    EXPECT_EQ(duplicates, 0u);
    EXPECT_EQ(stopsWithoutStart, 0u);
    EXPECT_TRUE(running.empty()) << running.size() << " activities never stopped";
    EXPECT_EQ(viewer->GetMalformedCount(), 0u);
}

// What one viewer received of the activities, taken in as records arrive: starts seen twice and stops without an
// earlier start (both must stay 0), and the activities still running.
class ActivityCheck
{
public:
    // Takes in the records that arrived since the last call.
    const ActivityCheck& Update(const Records& records)
    {
        // m_scanned persists across calls, so a ReadUntil predicate can call this on each growing
        // snapshot.
        for(; m_scanned < records.size(); ++m_scanned)
        {
            const WireRecord& record = records[m_scanned];
            const std::pair<uint16_t, uint64_t> key{record.id, record.sequence};
            if(record.type == LiveRecord::kRecurringActivityStarted || record.type == LiveRecord::kActivityStarted)
            {
                // A start is a duplicate if its key is running or has already been stopped, which
                // catches a start that arrives again after its stop.
                duplicates += running.insert(key).second && m_stopped.count(key) == 0 ? 0 : 1;
            }
            else if(record.type == LiveRecord::kActivityStopped)
            {
                stopsWithoutStart += running.erase(key) == 1 ? 0 : 1;
                // Remembered so that a later start with the same key is caught above.
                m_stopped.insert(key);
            }
        }
        // Returns itself so a predicate can chain a check onto Update.
        return *this;
    }

    size_t duplicates = 0;
    size_t stopsWithoutStart = 0;
    std::set<std::pair<uint16_t, uint64_t>> running;

private:
    size_t m_scanned = 0;
    std::set<std::pair<uint16_t, uint64_t>> m_stopped;
};

TEST_F(TCPHostThreadTest, AStopOnAnotherThreadThanItsStartArrivesAfterTheStart)
{
    constexpr int kActivities = 20000;
    StartOutput();
    std::unique_ptr<TestViewer> viewer = ConnectViewer();
    const uint16_t channel = m_instance->AddActivityChannel("Handed over", 0);
    // The starter hands each activity to the stopper, which stops it at once: the stop is often queued before the
    // host has taken the start from the starter's queue.
    std::atomic<uint64_t> handedOver{Instance::kInvalidActivityId};
    std::thread stopper(
        [&]
        {
            for(int i = 0; i < kActivities; ++i)
            {
                uint64_t activity = Instance::kInvalidActivityId;
                // The exchange empties the slot and takes its value in one step, spinning until
                // the starter has put one in.
                while((activity = handedOver.exchange(Instance::kInvalidActivityId)) == Instance::kInvalidActivityId)
                {
                }
                // The stop is stamped 2i+1, right after its start at 2i, but it is queued on this
                // thread.
                EXPECT_TRUE(m_instance->StopActivity(activity, uint64_t(2 * i + 1)));
            }
        });
    for(int i = 0; i < kActivities; ++i)
    {
        const uint64_t activity = m_instance->StartActivity(channel, "Handed over", 0, uint64_t(2 * i));
        // The starter spins until the stopper has taken the previous activity before handing over
        // the next.
        while(handedOver.load() != Instance::kInvalidActivityId)
        {
        }
        handedOver.store(activity);
    }
    stopper.join();
    ASSERT_TRUE(viewer->ReadUntil([&](const Records& r) { return CountType(r, 9) == size_t(kActivities); }));
    ActivityCheck check;
    (void)check.Update(viewer->GetRecords());
    EXPECT_EQ(check.duplicates, 0u);
    EXPECT_EQ(check.stopsWithoutStart, 0u);
    EXPECT_TRUE(check.running.empty());
}

TEST_F(TCPHostThreadTest, EightThreadsKeepEveryStopAfterItsStartAcrossViewersOutputRestartsAndChannelRemovals)
{
    constexpr int kThreads = 8;
    constexpr int kViewers = 4;
    uint16_t outputId = StartOutput();
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> pairs{0};
    std::vector<std::thread> producers;
    for(int t = 0; t < kThreads; ++t)
    {
        producers.emplace_back(
            [&, t]
            {
                uint64_t time = 1;
                uint16_t channel = m_instance->AddActivityChannel("Producer " + std::to_string(t), 0);
                // Every 5000 iterations the thread replaces its channel; both of its activities
                // are stopped by then, so the old channel goes with nothing running.
                for(uint64_t i = 1; !stop.load(); ++i)
                {
                    const uint64_t outer = m_instance->StartActivity(channel, "Outer", 0, ++time);
                    const uint64_t inner = m_instance->StartRecurringActivity(channel, 0, ++time);
                    (void)m_instance->StopActivity(inner, ++time);
                    (void)m_instance->StopActivity(outer, ++time);
                    pairs.fetch_add(2);
                    if(i % 5000 == 0)
                    {
                        // A new channel for the thread; the old one goes with nothing running on it.
                        const uint16_t next = m_instance->AddActivityChannel("Producer " + std::to_string(t), 0);
                        EXPECT_TRUE(m_instance->RemoveActivityChannel(channel));
                        channel = next;
                    }
                }
            });
    }
    for(int round = 0; round < kViewers; ++round)
    {
        const uint64_t before = pairs.load();
        // Another 20,000 activities before each viewer, so each one connects while the producers
        // are running.
        ASSERT_TRUE(WaitFor([&] { return pairs.load() > before + 20000; }));
        std::unique_ptr<TestViewer> viewer = ConnectViewer();
        ASSERT_TRUE(viewer->ReadUntil([&](const Records& r) { return CountType(r, 9) > 20000; })) << round;
        // Earlier viewers leave mid-stream, so only duplicates and orphan stops are checked;
        // activities may still be running for them.
        if(round + 1 < kViewers)
        {
            viewer->Close();
            EmitUntilViewerDropped();
            ActivityCheck check;
            (void)check.Update(viewer->GetRecords());
            EXPECT_EQ(check.duplicates, 0u) << round;
            EXPECT_EQ(check.stopsWithoutStart, 0u) << round;
            // Of the closing rounds 0, 1 and 2, only round 1 is odd, so the output is stopped and
            // started once, between the second and third viewers.
            if(round % 2 == 1)
            {
                // The output itself goes and comes back while the producers go on.
                EXPECT_TRUE(m_instance->StopOutput(outputId));
                EXPECT_TRUE(m_instance->StartOutput(outputId));
            }
            continue;
        }
        // The last viewer stays until the producers have stopped: it receives the stop of every start it saw.
        stop.store(true);
        ASSERT_TRUE(JoinWhileReading(*viewer, producers));
        ActivityCheck check;
        // Updated on each read until every start this viewer saw has its stop.
        ASSERT_TRUE(viewer->ReadUntil([&](const Records& r) { return check.Update(r).running.empty(); }));
        EXPECT_EQ(check.duplicates, 0u);
        EXPECT_EQ(check.stopsWithoutStart, 0u);
        EXPECT_EQ(viewer->GetMalformedCount(), 0u);
    }
    // The last round has already joined the producers there; joinable skips them.
    stop.store(true);
    for(std::thread& producer : producers)
    {
        if(producer.joinable())
        {
            producer.join();
        }
    }
}

TEST_F(TCPHostThreadTest, AViewerThatStopsReadingIsDroppedAndTheProgramGoesOn)
{
    TCPHostThread::Settings settings;
    // A 16 KiB send buffer and a 4096-byte viewer window: a viewer that does not read stalls the
    // host almost at once.
    settings.sendBufferBytes = kSmallSendBuffer;
    const uint16_t id = StartOutput(settings);
    std::unique_ptr<TestViewer> viewer = ConnectViewer(4096);
    const uint16_t channel = m_instance->AddActivityChannel("Busy", 0);
    const std::string longName(1000, 'n');
    std::atomic<bool> done{false};
    // Far more than the producer's ring and the socket buffers hold: the producer runs into its full ring and waits
    // until the host gives the viewer up.
    std::thread producer(
        [&]
        {
            // Each start carries a 1000-byte name, so this emits about three rings' worth of names
            // (3 × kRingBytes / 1000 pairs).
            for(int i = 0; i < 3 * int(TCPHostThread::kRingBytes / longName.size()); ++i)
            {
                (void)m_instance->StopActivity(m_instance->StartActivity(channel, longName, 0, uint64_t(i)),
                                               uint64_t(i));
            }
            done.store(true);
        });
    // Up to 60 s for the host to give the viewer up.
    ASSERT_TRUE(WaitFor([&] { return Host().GetDroppedViewerCount() == 1; }, std::chrono::seconds(60)));
    EXPECT_FALSE(Host().IsViewerConnected());
    ASSERT_TRUE(WaitFor([&] { return done.load(); }, std::chrono::seconds(60)));
    producer.join();
    // After the drop nothing stays queued, because events are no longer kept for a viewer.
    EXPECT_TRUE(WaitFor([&] { return Host().GetQueuedBytes() == 0; }));
    EXPECT_TRUE(viewer->WaitForClose());
    EXPECT_TRUE(m_instance->StopOutput(id));
}

TEST_F(TCPHostThreadTest, StoppingWithAStuckViewerDoesNotWaitForTheStallLimit)
{
    TCPHostThread::Settings settings;
    // A one-hour stall limit, so only the stop can end the stuck send.
    settings.stallLimitNanoseconds = int64_t(3600) * 1'000'000'000;
    settings.sendBufferBytes = kSmallSendBuffer;
    const uint16_t id = StartOutput(settings);
    std::unique_ptr<TestViewer> viewer = ConnectViewer(4096);
    const uint16_t channel = m_instance->AddActivityChannel("Busy", 0);
    const std::string longName(1000, 'n');
    // More than the socket buffers take, less than the producer's ring holds: the host takes it all and is stuck in
    // a send, no producer waits.
    const int pairs = int(TCPHostThread::kRingBytes * 3 / 4 / (longName.size() + 64));
    // The names alone must exceed 16 × 16 KiB = 256 KiB, more than the socket buffers take.
    ASSERT_GT(size_t(pairs) * longName.size(), size_t(16) * kSmallSendBuffer);
    for(int i = 0; i < pairs; ++i)
    {
        (void)m_instance->StopActivity(m_instance->StartActivity(channel, longName, 0, uint64_t(i)), uint64_t(i));
    }
    // The host has taken what the socket buffers hold and is stuck sending the rest.
    ASSERT_TRUE(WaitFor([&] { return Host().GetQueuedBytes() < size_t(pairs) * longName.size(); }));
    const auto stopStart = test::Clock::now();
    EXPECT_TRUE(m_instance->StopOutput(id));
    EXPECT_LT(test::Clock::now() - stopStart, std::chrono::seconds(60));
    // The port is gone after the stop, so the host thread has ended.
    EXPECT_FALSE(m_instance->GetTCPOutputPort().has_value());
}

TEST_F(TCPHostThreadTest, AViewerThatClosesIsDroppedAndTheNextOneGetsAFreshReplay)
{
    const uint16_t channel = m_instance->AddActivityChannel("Main", 0);
    const uint64_t activity = m_instance->StartActivity(channel, "Running", 0, 5);
    StartOutput();
    // Read after the start, so it counts every declaration the replay sends.
    const uint32_t declared = RecurringActivityTable::GetInstance().GetCount();
    for(int round = 0; round < 2; ++round)
    {
        std::unique_ptr<TestViewer> viewer = ConnectViewer();
        ASSERT_TRUE(viewer->ReadUntil([&](const Records& r) { return r.size() >= declared + 2; })) << round;
        const Records& records = viewer->GetRecords();
        for(uint32_t i = 0; i < declared; ++i)
        {
            EXPECT_EQ(records[i].type, 6) << round;
            EXPECT_EQ(records[i].recurringIndex, i) << round;
        }
        // Right after the declarations come the channel record and the start of "Running", each
        // time with the same sequence.
        EXPECT_EQ(records[declared].type, 5) << round;
        EXPECT_EQ(records[declared + 1].type, 8) << round;
        EXPECT_EQ(records[declared + 1].sequence, activity & 0xFFFFFFFFFFFFull) << round;
        viewer->Close();
        // The closed viewer must be dropped before the next round connects, or ConnectViewer's
        // count check could match the old one.
        EmitUntilViewerDropped();
    }
    EXPECT_EQ(Host().GetDroppedViewerCount(), 2u);
}

TEST_F(TCPHostThreadTest, MarkerTextsAndNamesReachTheViewerCutOnCharacterBoundaries)
{
    StartOutput();
    std::unique_ptr<TestViewer> viewer = ConnectViewer();
    // 62 'a', a two-byte UTF-8 character, then "tail": the viewer gets only the 62 'a', so the
    // character is dropped whole instead of being split, and the tail goes with it.
    const std::string marker = std::string(62, 'a') + "\xC3\xA4" + "tail";
    m_instance->AddMarker(marker.c_str(), 9);
    // 1014 'c' and a three-byte UTF-8 character: the name arrives as the 1014 'c' alone, for the
    // same reason.
    const uint16_t channel = m_instance->AddActivityChannel(std::string(1014, 'c') + "\xE2\x82\xAC", 0);
    ASSERT_NE(channel, Instance::kInvalidId);
    ASSERT_TRUE(viewer->ReadUntil([](const Records& r) { return CountType(r, 10) == 1 && CountType(r, 5) == 1; }));
    for(const WireRecord& record : viewer->GetRecords())
    {
        if(record.type == LiveRecord::kMarker)
        {
            EXPECT_EQ(record.text, std::string(62, 'a'));
        }
        if(record.type == LiveRecord::kActivityChannelAdded)
        {
            EXPECT_EQ(record.text, std::string(1014, 'c'));
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The output around the host thread

TEST_F(TCPHostThreadTest, StartingARunningOutputFailsWithOneWarningAndKeepsTheViewer)
{
    const uint16_t id = StartOutput();
    std::unique_ptr<TestViewer> viewer = ConnectViewer();
    (void)m_log.Take();
    auto* output = static_cast<ProfilerOutputTCPHost*>(m_instance->GetOutput(OutputKind::TCP));
    // A direct Start on the running output fails and logs one level-1 warning, and the connected
    // viewer stays.
    EXPECT_FALSE(output->Start());
    EXPECT_EQ(m_log.Take(),
              (std::vector<LogCapture::Message>{{1, "VtApi: Failed starting TCP output, it is already running."}}));
    EXPECT_TRUE(Host().IsViewerConnected());
    // The instance's own start of a running output succeeds without starting it again.
    EXPECT_TRUE(m_instance->StartOutput(id));
    EXPECT_TRUE(m_log.Take().empty());
}

TEST_F(TCPHostThreadTest, ThePortIsKnownOnlyWhileTheOutputRuns)
{
    // Set up but not started: no port yet.
    const uint16_t id = m_instance->SetupTCPOutput("PortTest");
    ASSERT_NE(id, Instance::kInvalidId);
    EXPECT_FALSE(m_instance->GetTCPOutputPort().has_value());
    ASSERT_TRUE(m_instance->StartOutput(id));
    const std::optional<uint16_t> port = m_instance->GetTCPOutputPort();
    ASSERT_TRUE(port.has_value());
    EXPECT_NE(*port, 0);
    EXPECT_TRUE(m_instance->StopOutput(id));
    EXPECT_FALSE(m_instance->GetTCPOutputPort().has_value());
    // Stopping a stopped output does nothing; starting it again gives a new host thread.
    EXPECT_TRUE(m_instance->StopOutput(id));
    ASSERT_TRUE(m_instance->StartOutput(id));
    EXPECT_TRUE(m_instance->GetTCPOutputPort().has_value());
}

TEST_F(TCPHostThreadTest, TheApplicationNameIsCutTo64BytesOnACharacterBoundary)
{
    // 63 'a' and a two-byte character make 65 bytes; the cut to 64 would split the character, so
    // the whole character is dropped and 63 bytes remain.
    const std::string name = std::string(63, 'a') + "\xC3\xA4";
    ProfilerOutputTCPHost output(*m_instance, 1, name.c_str());
    EXPECT_EQ(std::string(output.GetApplicationName()), std::string(63, 'a'));
    // A null name gives an empty application name.
    ProfilerOutputTCPHost unnamed(*m_instance, 2, nullptr);
    EXPECT_EQ(std::string(unnamed.GetApplicationName()), "");
}

} // namespace
} // namespace orle
