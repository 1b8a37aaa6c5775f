/*
 * Exercises the live capture path from the socket up. SocketTCP is read against a LoopbackPeer.
 * TCPReadThread is checked for back pressure, for how it reports the end and for idle CPU use.
 * ProfilerOutputTCPClient is checked for end statuses, statistics, request handling and store
 * failure. TCPServerDiscoveryService is checked for hellos, goodbyes, expiry and probes. Two
 * end-to-end runs use the example program and the instrumentation library loaded with dlopen.
 * Waiting is done by polling through WaitFor, and CPU use is read per thread from /proc.
 */
#include "Data/Live/ProfilerOutputTCPClient.h"
#include "Data/Live/SocketTCP.h"
#include "Data/Live/SocketUDP.h"
#include "Data/Live/TCPReadThread.h"
#include "Data/Live/TCPServerDiscoveryService.h"
#include "Data/Store/ProfilerData.h"
#include "LiveTestSupport.h"
#include "LoopbackPeer.h"
#include "Protocol/DiscoveryDatagram.h"
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

using data_test::LogRecorder;
using data_test::TemporaryFolder;
using live_test::LoopbackPeer;
using live_test::WireRecords;

constexpr int64_t kSecond = 1'000'000'000;
// Default limit, in milliseconds, for waits on other threads and sockets.
constexpr uint32_t kGenerousMs = 20000;

// Polls condition every millisecond until it holds or timeoutMs pass.
bool WaitFor(const std::function<bool()>& condition, uint32_t timeoutMs = kGenerousMs)
{
    // A steady clock, so changes to the wall clock cannot shorten or stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while(!condition())
    {
        if(std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        // Sleeps between checks, so the waiting thread itself uses little CPU.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// User plus system CPU time of one thread of this process, in clock ticks.
uint64_t ThreadCpuTicks(uint32_t osThreadId)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(osThreadId) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name in parentheses may contain spaces, so the fields are split after the last
    // ')'. The first field after it is field 3 of the stat line.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    uint64_t user = 0;
    uint64_t system = 0;
    // Fields 14 and 15 of /proc/<pid>/task/<tid>/stat are the thread's user and system time in
    // clock ticks.
    for(int index = 3; index <= 15 && fields >> field; ++index)
    {
        if(index == 14)
        {
            user = std::stoull(field);
        }
        if(index == 15)
        {
            system = std::stoull(field);
        }
    }
    return user + system;
}

// ---- Socket layer ----

TEST(SocketTCPTest, ReadReportsNothingWaitingThenTheDataThenThePeerClosing)
{
    LoopbackPeer peer;
    std::unique_ptr<SocketTCP> socket = SocketTCP::CreateClientSocket(peer.GetAddress());
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(peer.Accept());

    uint8_t buffer[16];
    // 99 shows whether Read really sets the count.
    size_t bytesRead = 99;
    // With nothing sent yet, Read must return Ok with 0 bytes rather than block.
    EXPECT_EQ(socket->Read(buffer, sizeof(buffer), bytesRead), SocketTCP::ReadStatus::Ok);
    EXPECT_EQ(bytesRead, 0u);

    ASSERT_TRUE(peer.Send("abc"));
    // Polls until the three bytes arrive or the status changes.
    ASSERT_TRUE(WaitFor(
        [&]
        { return socket->Read(buffer, sizeof(buffer), bytesRead) != SocketTCP::ReadStatus::Ok || bytesRead != 0; }));
    EXPECT_EQ(bytesRead, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "abc");

    // An orderly close must be reported as Closed, again with 0 bytes.
    peer.Close();
    SocketTCP::ReadStatus status = SocketTCP::ReadStatus::Ok;
    ASSERT_TRUE(WaitFor(
        [&] { return (status = socket->Read(buffer, sizeof(buffer), bytesRead)) != SocketTCP::ReadStatus::Ok; }));
    EXPECT_EQ(status, SocketTCP::ReadStatus::Closed);
    EXPECT_EQ(bytesRead, 0u);
}

TEST(SocketTCPTest, ReadErrorSetsTheByteCountToZero)
{
    LoopbackPeer peer;
    std::unique_ptr<SocketTCP> socket = SocketTCP::CreateClientSocket(peer.GetAddress());
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(peer.Accept());
    LogRecorder log;
    // A reset makes the next read fail with Error, 0 bytes and a log line beginning with the
    // method's name.
    peer.Reset();
    uint8_t buffer[16];
    size_t bytesRead = 99;
    SocketTCP::ReadStatus status = SocketTCP::ReadStatus::Ok;
    ASSERT_TRUE(WaitFor(
        [&] { return (status = socket->Read(buffer, sizeof(buffer), bytesRead)) != SocketTCP::ReadStatus::Ok; }));
    EXPECT_EQ(status, SocketTCP::ReadStatus::Error);
    EXPECT_EQ(bytesRead, 0u);
    ASSERT_FALSE(log.GetLines().empty());
    // rfind(prefix, 0) == 0 tests that the line starts with prefix.
    EXPECT_EQ(log.GetLines().back().text.rfind("orle::SocketTCP::Read: ", 0), 0u);
}

TEST(SocketTCPTest, ConnectingToAPortNobodyListensOnGivesNoSocketAndTheMessage)
{
    LogRecorder log;
    LoopbackPeer peer;
    // The address is taken before the listener is closed, so it names a port on which nobody
    // listens.
    const HostAddress address = peer.GetAddress();
    (void)peer.CloseListener();
    EXPECT_EQ(SocketTCP::CreateClientSocket(address), nullptr);
    ASSERT_FALSE(log.GetLines().empty());
    EXPECT_EQ(log.GetLines().back().level, "ERRR");
    EXPECT_EQ(
        log.GetLines().back().text.rfind("orle::SocketTCP::CreateClientSocket: Could not connect to server. (", 0), 0u);
    // The message ends with a reason in parentheses.
    EXPECT_EQ(log.GetLines().back().text.back(), ')');
}

// ---- Read thread ----

class TCPReadThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_socket = SocketTCP::CreateClientSocket(m_peer.GetAddress());
        ASSERT_NE(m_socket, nullptr);
        ASSERT_TRUE(m_peer.Accept());
    }

    LoopbackPeer m_peer;
    std::unique_ptr<SocketTCP> m_socket;
    // Set by the read thread to wake its consumer. Automatic reset means each wait takes one
    // signal.
    WaitableEvent m_dataAvailable{EventReset::Automatic};
};

TEST_F(TCPReadThreadTest, HoldsBackAboveSixteenMebibytesAndResumesAfterTheBufferIsTaken)
{
    TCPReadThread reader(*m_socket, m_dataAvailable);
    // 40 MiB is well above the back-pressure limit, so the reader must stop reading while data is
    // still arriving.
    constexpr size_t kTotal = 40u << 20;
    // Sent from another thread, since Send blocks while the reader is held back.
    std::thread sender([this] { m_peer.Send(std::string(kTotal, 'x')); });

    ASSERT_TRUE(WaitFor([&] { return reader.IsHeldBack(); }));
    std::vector<uint8_t> taken;
    reader.TakeReceivedData(taken);
    // The reader stops only after passing the limit, and at most one read of kReadSize beyond it.
    EXPECT_GT(taken.size(), TCPReadThread::kBackPressureBytes);
    EXPECT_LE(taken.size(), TCPReadThread::kBackPressureBytes + TCPReadThread::kReadSize);

    size_t received = taken.size();
    std::vector<uint8_t> more;
    // Taking the buffer must let the reader resume until all 40 MiB have arrived.
    ASSERT_TRUE(WaitFor(
        [&]
        {
            reader.TakeReceivedData(more);
            received += more.size();
            return received == kTotal;
        }));
    // The sender finishes only once the reader has taken everything, so it is joined afterwards.
    sender.join();
}

TEST_F(TCPReadThreadTest, EndOfConnectionIsRecordedWithItsStatusAndWakesTheConsumer)
{
    struct Case
    {
        const char* name;
        bool reset;
        int32_t status;
    };
    // The statuses expected are 2 for an orderly close and 1 for a reset.
    for(const Case& entry : {Case{"closed by the program", false, 2}, Case{"reset", true, 1}})
    {
        SCOPED_TRACE(entry.name);
        // The first case releases its socket at the end, so the second case connects again.
        if(m_socket == nullptr)
        {
            m_socket = SocketTCP::CreateClientSocket(m_peer.GetAddress());
            ASSERT_NE(m_socket, nullptr);
            ASSERT_TRUE(m_peer.Accept());
        }
        LogRecorder log;
        TCPReadThread reader(*m_socket, m_dataAvailable);
        entry.reset ? m_peer.Reset() : m_peer.Close();
        // The end of the connection must wake the consumer through the event.
        ASSERT_TRUE(m_dataAvailable.WaitFor(kGenerousMs));
        ASSERT_TRUE(WaitFor([&] { return reader.HasEnded(); }));
        EXPECT_EQ(reader.GetReadStatus(), entry.status);
        // After reporting the end, the read thread must finish.
        ASSERT_TRUE(WaitFor([&] { return !reader.IsRunning(); }));
        m_socket.reset();
    }
}

TEST_F(TCPReadThreadTest, UsesNoProcessorTimeWhileIdle)
{
    TCPReadThread reader(*m_socket, m_dataAvailable);
    // The thread publishes its OS id once it runs, and the id is needed to find its stat file.
    ASSERT_TRUE(WaitFor([&] { return reader.GetOsThreadId() != 0; }));
    const uint64_t before = ThreadCpuTicks(reader.GetOsThreadId());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // A busy loop would use about 50 ticks in half a second.
    EXPECT_LE(ThreadCpuTicks(reader.GetOsThreadId()) - before, 2u);
}

// ---- Client ----

class ProfilerOutputTCPClientTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        m_store = ProfilerData::Create(File(m_folder / "session/"));
        ASSERT_NE(m_store, nullptr);
    }

    // A disk floor of 0 is used unless a test passes another.
    void Connect(uint64_t diskFloor = 0)
    {
        m_client = ProfilerOutputTCPClient::Create(*m_store, m_peer.GetAddress(), diskFloor);
        ASSERT_NE(m_client, nullptr);
        ASSERT_TRUE(m_peer.Accept());
    }

    // A channel with two nested activities left running and a counter value later than both.
    static WireRecords RunningActivities()
    {
        WireRecords records;
        records.ChannelAdded(4, 0, "Worker")
            .Started(4, 1, kSecond + 100, 0, "Outer")
            .Started(4, 2, kSecond + 200, 0, "Inner")
            .CounterValue(9, kSecond + 900, 1.0f);
        return records;
    }

    // Waits until the client has stored every activity start sent (the processing thread is the store's writer, so
    // the test only looks at the store once the client is gone).
    void WaitUntilEndedAndRelease(DataServerStatus expected)
    {
        ASSERT_TRUE(m_client->WaitUntilEnded(kGenerousMs));
        EXPECT_EQ(m_client->GetStatus(), expected);
        EXPECT_EQ(m_client->GetStatusText(), "") << "only a failed store explains the status in a text";
        // Destroying the client ends its processing thread, after which the store can be read.
        m_client.reset();
    }

    void ExpectRunningActivitiesClosedAtTheLatestTime()
    {
        ASSERT_EQ(m_store->GetChannels().count(4), 1u);
        EXPECT_TRUE(m_store->GetChannels().at(4).running.empty());
        // Both activities began in the segment holding 1 s.
        ProfilerData::Segment* segment = m_store->GetSegment(kSecond, kSecond);
        ASSERT_NE(segment, nullptr);
        ProfilerData::Segment::ChannelFiles* files = segment->GetChannelFile(4);
        ASSERT_NE(files, nullptr);
        (void)files->named.Refresh();
        const auto records = files->named.GetRecords();
        ASSERT_EQ(records.size(), 2u);
        // Innermost first, both ending at the counter value's time, the latest the store saw.
        EXPECT_EQ(records[0].start, kSecond + 200);
        // Inner runs from 1 s + 200 to 1 s + 900, which is 700 ns, and Outer from 1 s + 100 to the
        // same end, which is 800 ns.
        EXPECT_EQ(records[0].start + records[0].duration, kSecond + 900);
        EXPECT_EQ(records[1].start, kSecond + 100);
        EXPECT_EQ(records[1].start + records[1].duration, kSecond + 900);
    }

    TemporaryFolder m_folder;
    std::unique_ptr<ProfilerData> m_store;
    LoopbackPeer m_peer;
    std::unique_ptr<ProfilerOutputTCPClient> m_client;
};

TEST_F(ProfilerOutputTCPClientTest, EndOfConnectionSetsItsStatusAndClosesRunningActivities)
{
    struct Case
    {
        const char* name;
        std::function<void(ProfilerOutputTCPClientTest&)> end;
        DataServerStatus expected;
    };
    // Each way of ending maps to its own status. An orderly close gives ApplicationUnavailable. A
    // reset or a malformed record (length 0) gives NetworkError. A disk floor of the largest
    // value, followed by one marker, gives DiskFull. Disconnect gives ProfilingStopped.
    const std::vector<Case> cases = {
        {"the program closes the connection", [](ProfilerOutputTCPClientTest& test) { test.m_peer.Close(); },
         DataServerStatus::ApplicationUnavailable},
        {"the connection is reset", [](ProfilerOutputTCPClientTest& test) { test.m_peer.Reset(); },
         DataServerStatus::NetworkError},
        {"a malformed record arrives",
         [](ProfilerOutputTCPClientTest& test) { test.m_peer.Send(std::string("\x00\x00\x09\x00", 4)); },
         DataServerStatus::NetworkError},
        {"the disk floor is reached",
         [](ProfilerOutputTCPClientTest& test)
         {
             test.m_client->SetDiskSpaceFloor(std::numeric_limits<uint64_t>::max());
             test.m_peer.Send(WireRecords().Marker(kSecond, "").Get());
         },
         DataServerStatus::DiskFull},
        {"the user disconnects", [](ProfilerOutputTCPClientTest& test) { (void)test.m_client->Disconnect(); },
         DataServerStatus::ProfilingStopped},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        LogRecorder log;
        // The previous store is destroyed before the next is created, and each case writes a
        // folder named after it.
        m_store = nullptr;
        m_store = ProfilerData::Create(File(m_folder / (std::string("session-") + entry.name + "/")));
        ASSERT_NE(m_store, nullptr);
        Connect();
        ASSERT_TRUE(m_peer.Send(RunningActivities().Get()));
        // Let the starts be stored before the end, so that the end has something to close.
        ASSERT_TRUE(WaitFor([&] { return m_client->GetTotalBytesReceived() == RunningActivities().Size(); }));
        entry.end(*this);
        WaitUntilEndedAndRelease(entry.expected);
        ExpectRunningActivitiesClosedAtTheLatestTime();
        // Closes the accepted connection, so the next case's Connect can accept a new one.
        m_peer.Close();
    }
}

TEST_F(ProfilerOutputTCPClientTest, DisconnectStaysProfilingStoppedAfterTheReadThreadReportsTheEnd)
{
    Connect();
    // Disconnect returns the status as it stood before, Connected.
    EXPECT_EQ(m_client->Disconnect(), DataServerStatus::Connected);
    m_peer.Reset();
    ASSERT_TRUE(m_client->WaitUntilEnded(kGenerousMs));
    // A reset seen afterwards by the read thread must not replace ProfilingStopped.
    EXPECT_EQ(m_client->GetStatus(), DataServerStatus::ProfilingStopped);
}

TEST_F(ProfilerOutputTCPClientTest, StatisticsCountWhatWasSent)
{
    Connect();
    WireRecords records;
    records.ChannelAdded(1, 0, "Main").CounterAdded(2, 0, "Load");
    // Each activity adds a start, a stop and a counter value, so there are 2000 of each.
    constexpr uint64_t kActivities = 2000;
    for(uint64_t index = 1; index <= kActivities; ++index)
    {
        records.Started(1, index, uint64_t(kSecond) + index * 10, 0, "Step")
            .Stopped(1, index, uint64_t(kSecond) + index * 10 + 5)
            .CounterValue(2, uint64_t(kSecond) + index * 10 + 6, float(index));
    }
    records.Marker(2 * kSecond, "m");
    ASSERT_TRUE(m_peer.Send(records.Get()));
    // Every byte must have been received before the counts are compared.
    ASSERT_TRUE(WaitFor([&] { return m_client->GetTotalBytesReceived() == records.Size(); }));
    EXPECT_EQ(m_client->GetTotalActivitiesStopped(), kActivities);

    const std::vector<std::pair<ProfilerOutputTCPClient::Statistic, const char*>> names = {
        {ProfilerOutputTCPClient::kActivitiesPerSecond, "Activities per second"},
        {ProfilerOutputTCPClient::kBytesInTotal, "KB/S in (Total)"},
        {ProfilerOutputTCPClient::kBytesInCounters, "KB/S in (Counters)"},
        {ProfilerOutputTCPClient::kBytesInActivities, "KB/S in (Activities)"},
        {ProfilerOutputTCPClient::kBytesInMarkers, "KB/S in (Markers)"},
    };
    for(const auto& [statistic, name] : names)
    {
        EXPECT_EQ(m_client->GetStatistic(statistic).GetName(), name);
    }
    // Every value belongs to the last second before the last pass; at most what was sent, and more than nothing.
    const int64_t total = m_client->GetStatistic(ProfilerOutputTCPClient::kBytesInTotal).GetValue();
    EXPECT_GT(total, 0);
    EXPECT_LE(total, int64_t(records.Size()));
    EXPECT_LE(m_client->GetStatistic(ProfilerOutputTCPClient::kActivitiesPerSecond).GetValue(), int64_t(kActivities));
    // At most 2000 counter values of 16 − 2 = 14 counted bytes each.
    EXPECT_LE(m_client->GetStatistic(ProfilerOutputTCPClient::kBytesInCounters).GetValue(), int64_t(kActivities * 14));
    m_peer.Close();
    ASSERT_TRUE(m_client->WaitUntilEnded(kGenerousMs));
}

TEST_F(ProfilerOutputTCPClientTest, PublishesSnapshotsAndAnEqualRequestDoesNotWakeTheProcessingThread)
{
    Connect();
    // The processing thread's OS id is needed to read its CPU time.
    ASSERT_TRUE(WaitFor([&] { return m_client->GetOsThreadId() != 0; }));
    DataRequest request;
    request.span = Timespan{0, 10 * kSecond};
    request.channelIds = {1, 2};
    m_client->SetRequest(request);
    // Gives the first request time to be handled before the measurement starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64_t before = ThreadCpuTicks(m_client->GetOsThreadId());
    // 20000 copies of the same request. Waking the thread for each would cost far more than 2
    // ticks in 200 ms.
    for(int index = 0; index < 20000; ++index)
    {
        m_client->SetRequest(request);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LE(ThreadCpuTicks(m_client->GetOsThreadId()) - before, 2u);
    m_peer.Close();
    ASSERT_TRUE(m_client->WaitUntilEnded(kGenerousMs));
}

TEST_F(ProfilerOutputTCPClientTest, FailedStoreGrowthStopsCaptureAndSaysTheStoreFailed)
{
    Connect();
    WireRecords records;
    records.ChannelAdded(1, 0, "Main");
    // 20000 start and stop pairs write far more than 64 KiB of activity records.
    for(uint64_t index = 1; index <= 20000; ++index)
    {
        records.Started(1, index, uint64_t(kSecond) + index * 10, 0, "Step")
            .Stopped(1, index, uint64_t(kSecond) + index * 10 + 5);
    }
    LogRecorder log;
    {
        // The activity file must grow past this limit, as on a full disk.
        data_test::FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(m_peer.Send(records.Get()));
        // The client must leave Connected on its own once the store fails to grow.
        ASSERT_TRUE(WaitFor([&] { return m_client->GetStatus() != DataServerStatus::Connected; }));
        ASSERT_TRUE(m_client->WaitUntilEnded(kGenerousMs));
    }
    EXPECT_EQ(m_client->GetStatus(), DataServerStatus::DiskFull);
    EXPECT_EQ(m_client->GetStatusText(), "The session store failed; capture stopped.");
    bool reported = false;
    for(const auto& line : log.GetLines())
    {
        // The failure must also be logged under the client's Run method.
        reported =
            reported || line.text == "orle::ProfilerOutputTCPClient::Run: The session store failed; capture stopped.";
    }
    EXPECT_TRUE(reported);
}

// ---- Discovery ----

// A UDP socket on 127.0.0.1 that plays an instrumented program's announcements.
class FakeAnnouncer
{
public:
    FakeAnnouncer() { m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }
    ~FakeAnnouncer() { close(m_socket); }
    FakeAnnouncer(const FakeAnnouncer&) = delete;
    FakeAnnouncer& operator=(const FakeAnnouncer&) = delete;

    void Send(const std::string& datagram)
    {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(DiscoveryDatagram::kAnnouncementPort);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(m_socket, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof(target));
    }

private:
    int m_socket = -1;
};

TEST(TCPServerDiscoveryServiceTest, SilentProgramExpiresBetweenTwoAndAHalfAndThreeAndAHalfSeconds)
{
    std::atomic<int> notifications{0};
    // The callback counts notifications of changes to the server list.
    TCPServerDiscoveryService service([&notifications] { ++notifications; });
    ASSERT_TRUE(service.Start());
    FakeAnnouncer announcer;
    // A hello with version 0x02000000, program "Silent" on port 4321 and process id 1.
    announcer.Send(live_test::Hello(0x02000000, "host", "Silent", 4321, 1));
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return service.GetServers().size() == 1; }));
    // The key is the sender's address and the announced TCP port.
    EXPECT_EQ(service.GetServers().front().address.key, "127.0.0.1:4321");
    ASSERT_TRUE(WaitFor([&] { return service.GetServers().empty(); }, 10000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    // The lower bound is the 2.5 s expiry less 50 ms of slack.
    EXPECT_GE(seconds, 2.45);
    // 3.5 s by design (expiry is tested once a second); the rest is slack for a loaded machine.
    EXPECT_LE(seconds, 4.5);
    // One notification when the program appears and one when it expires.
    EXPECT_EQ(notifications.load(), 2);
}

TEST(TCPServerDiscoveryServiceTest, GoodbyeRemovesTheProgramAtOnce)
{
    TCPServerDiscoveryService service({});
    ASSERT_TRUE(service.Start());
    FakeAnnouncer announcer;
    announcer.Send(live_test::Hello(0x02000000, "host", "Leaving", 4322, 1));
    ASSERT_TRUE(WaitFor([&] { return service.GetServers().size() == 1; }));
    announcer.Send(live_test::Goodbye(4322));
    // The goodbye must act within 1 s, well before any expiry.
    ASSERT_TRUE(WaitFor([&] { return service.GetServers().empty(); }, 1000));
}

TEST(TCPServerDiscoveryServiceTest, ProbesReachTheLoopbackBroadcastOncePerSecond)
{
    const int listener = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(DiscoveryDatagram::kProbePort);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
    TCPServerDiscoveryService service({});
    ASSERT_TRUE(service.Start());
    int probes = 0;
    const auto start = std::chrono::steady_clock::now();
    while(probes < 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    {
        pollfd waitFor{listener, POLLIN, 0};
        uint8_t byte[4] = {};
        // A probe is counted when a one-byte datagram whose byte is 1 arrives. Each poll waits up
        // to 100 ms, within an overall limit of 10 s.
        if(poll(&waitFor, 1, 100) == 1 && recv(listener, byte, sizeof(byte), 0) == 1 && byte[0] == 1)
        {
            ++probes;
        }
    }
    close(listener);
    EXPECT_EQ(probes, 2);
    // Two probes taking at least 900 ms shows they are about a second apart rather than sent in a
    // burst.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST(TCPServerDiscoveryServiceTest, SecondServiceCannotStartWhileThePortIsTaken)
{
    TCPServerDiscoveryService first({});
    ASSERT_TRUE(first.Start());
    LogRecorder log;
    TCPServerDiscoveryService second({});
    // The second service cannot bind the port the first holds, so it fails to start and does not
    // run.
    EXPECT_FALSE(second.Start());
    EXPECT_FALSE(second.IsRunning());
}

// ---- End to end with the example program ----

// The example program, running until its standard input is closed.
class ExampleProgram
{
public:
    explicit ExampleProgram(const std::string& tracePath)
    {
        int pipeEnds[2] = {-1, -1};
        // Both pipe ends are close-on-exec. The child keeps only its copy made by dup2 onto
        // standard input, because dup2 clears that flag on the new descriptor.
        if(pipe2(pipeEnds, O_CLOEXEC) != 0)
        {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
        // The program's standard output goes to /dev/null.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::string path = VTAPI_EXAMPLE_PATH;
        std::string traceOption = "--trace";
        std::string trace = tracePath;
        char* arguments[] = {path.data(), traceOption.data(), trace.data(), nullptr};
        if(posix_spawn(&m_pid, path.c_str(), &actions, nullptr, arguments, environ) != 0)
        {
            // Without a child, Stop waits for nothing and returns -1.
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent keeps only the write end. Closing it gives the child end of input.
        close(pipeEnds[0]);
        m_input = pipeEnds[1];
    }
    ~ExampleProgram() { (void)Stop(); }
    ExampleProgram(const ExampleProgram&) = delete;
    ExampleProgram& operator=(const ExampleProgram&) = delete;

    [[nodiscard]] pid_t GetPid() const { return m_pid; }

    // Closes its input, which makes it stop its threads and exit; its exit code.
    int Stop()
    {
        if(m_input >= 0)
        {
            close(m_input);
            m_input = -1;
        }
        // Stays -1 when there is no child, so Stop then returns -1.
        int status = -1;
        if(m_pid > 0)
        {
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        // Returns the exit code only for a normal exit, and -1 otherwise.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
};

uint64_t CountActivityRecords(ProfilerData& store)
{
    uint64_t count = 0;
    // The global segment comes first, then every time segment. Both named and recurring files of
    // every channel are refreshed before they are counted.
    std::vector<ProfilerData::Segment*> segments = {store.GetGlobalSegment()};
    for(const auto& segment : store.GetSegments())
    {
        segments.push_back(segment.get());
    }
    for(ProfilerData::Segment* segment : segments)
    {
        for(auto& files : segment->GetChannelFiles())
        {
            (void)files.named.Refresh();
            (void)files.recurring.Refresh();
            count += files.named.GetRecords().size() + files.recurring.GetRecords().size();
        }
    }
    return count;
}

TEST(LiveEndToEndTest, ExampleProgramIsDiscoveredStreamedWithoutLossAndReopens)
{
    TemporaryFolder folder;
    std::atomic<int> notifications{0};
    TCPServerDiscoveryService discovery([&notifications] { ++notifications; });
    ASSERT_TRUE(discovery.Start());
    ExampleProgram program(folder / "example.json");
    ASSERT_GT(program.GetPid(), 0);

    // Its hello to 127.0.0.1 and its broadcast copy, then the answers to probes: one entry, keyed by loopback.
    ASSERT_TRUE(WaitFor([&] { return !discovery.GetServers().empty(); }));
    // Waits 2.5 s so that the broadcast copy and the answers to probes arrive too. They must
    // update the one entry, not add a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const std::vector<DiscoveredServer> servers = discovery.GetServers();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].address.address.text, "127.0.0.1");
    EXPECT_EQ(servers[0].address.key, "127.0.0.1:" + servers[0].address.portText);
    // The entry carries the spawned program's process id.
    EXPECT_EQ(servers[0].processId, uint64_t(program.GetPid()));
    EXPECT_EQ(notifications.load(), 1);

    const std::string sessionPath = folder / "session/";
    {
        std::unique_ptr<ProfilerData> store = ProfilerData::Create(File(sessionPath));
        ASSERT_NE(store, nullptr);
        std::unique_ptr<ProfilerOutputTCPClient> client =
            ProfilerOutputTCPClient::Create(*store, servers[0].address, 0);
        ASSERT_NE(client, nullptr);
        // Lets the program stream for 3 s while it runs.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        EXPECT_EQ(client->GetStatus(), DataServerStatus::Connected);
        // Closing its input makes it exit, with code 0.
        EXPECT_EQ(program.Stop(), 0);
        ASSERT_TRUE(client->WaitUntilEnded(kGenerousMs));
        EXPECT_EQ(client->GetStatus(), DataServerStatus::ApplicationUnavailable);
        const uint64_t started = client->GetTotalActivitiesStarted();
        EXPECT_GT(started, 100u);
        // A stopping output sends what was still queued (the final stops of the releasing program among it).
        EXPECT_EQ(client->GetTotalActivitiesStopped(), started);
        client.reset();
        EXPECT_FALSE(store->IsFailed());
        // Every activity started is stored exactly once.
        EXPECT_EQ(CountActivityRecords(*store), started);
        for(const auto& [channelId, state] : store->GetChannels())
        {
            EXPECT_TRUE(state.running.empty()) << "channel " << channelId;
        }
        EXPECT_GE(store->GetChannelTable().GetWriteCount(), 5u) << "the producer and four workers";
        EXPECT_EQ(store->GetCounterTable().GetWriteCount(), 2u);

        // Reopening the folder from its files alone must give the same count.
        ProfilerData reopened{File(sessionPath)};
        ASSERT_TRUE(reopened.OpenExisting());
        EXPECT_EQ(CountActivityRecords(reopened), started);
    }
    // The goodbye removes the entry at once (well before the 2.5 s expiry could).
    ASSERT_TRUE(WaitFor([&] { return discovery.GetServers().empty(); }, 2000));
}

// The port of the output that announced itself to 127.0.0.1:9961 on announcements, 0 when no hello came.
uint16_t ReceiveAnnouncedPort(SocketUDP& announcements)
{
    uint8_t buffer[SocketUDP::kMaxDatagramBytes];
    size_t size = 0;
    HostAddress sender;
    // Up to 100 waits of 100 ms each, about 10 s, and only datagrams whose first byte is 2 are
    // looked at.
    for(int attempt = 0; attempt < 100; ++attempt)
    {
        if(!announcements.WaitReadable(100) || !announcements.ReceiveFrom(buffer, size, sender) || buffer[0] != 2)
        {
            continue;
        }
        // The names start after the first 5 bytes. With host "h" and application "a", text is
        // "h\0a\0PP…": hostEnd is 1, applicationEnd is 3, and the two bytes at 4 and 5 are the
        // port. They are read in host byte order and need at least 6 bytes of text.
        const std::string_view text(reinterpret_cast<const char*>(buffer) + 5, size - 5);
        const size_t hostEnd = text.find('\0');
        const size_t applicationEnd = hostEnd == std::string_view::npos ? hostEnd : text.find('\0', hostEnd + 1);
        if(applicationEnd != std::string_view::npos && applicationEnd + 3 <= text.size())
        {
            uint16_t port = 0;
            std::memcpy(&port, text.data() + applicationEnd + 1, 2);
            return port;
        }
    }
    return 0;
}

// The instrumentation library loaded into the test process, with the exports the tests drive.
struct LoadedLibrary
{
    LoadedLibrary()
    {
        // RTLD_NOW resolves all the library's symbols at load. RTLD_LOCAL keeps its symbols out of
        // the global namespace.
        library = dlopen(VTAPI_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if(library == nullptr)
        {
            return;
        }
        // Every export must be found, or complete becomes false and SetUp stops the test.
        Resolve(initialize, "vtInitialize");
        Resolve(release, "vtRelease");
        Resolve(setupTcp, "vtSetupTCPOutput");
        Resolve(startOutput, "vtStartOutput");
        Resolve(stopOutput, "vtStopOutput");
        Resolve(addChannel, "vtAddActivityChannel");
        Resolve(addThreadChannel, "vtAddActivityChannelForCurrentThread");
        Resolve(removeChannel, "vtRemoveActivityChannel");
        Resolve(start, "vtStartActivity");
        Resolve(stop, "vtStopActivity");
    }

    template <typename Function>
    void Resolve(Function& function, const char* name)
    {
        // dlsym returns void*, which is cast to the pointer type of the member it fills.
        function = reinterpret_cast<Function>(dlsym(library, name));
        complete = complete && function != nullptr;
    }

    void* library = nullptr;
    bool complete = true;
    void* (*initialize)(int32_t, void (*)(int32_t, const char*)) = nullptr;
    void (*release)() = nullptr;
    uint16_t (*setupTcp)(const char*, bool) = nullptr;
    bool (*startOutput)(uint16_t) = nullptr;
    bool (*stopOutput)(uint16_t) = nullptr;
    uint16_t (*addChannel)(const char*, int32_t) = nullptr;
    uint16_t (*addThreadChannel)(const char*, int32_t) = nullptr;
    bool (*removeChannel)(uint16_t) = nullptr;
    uint64_t (*start)(uint16_t, const char*, int32_t) = nullptr;
    bool (*stop)(uint64_t) = nullptr;
};

// The library loaded into the test process with an instance and a running TCP output whose port the fixture learnt
// from its hello; what the library emits reaches a viewer client over loopback.
class LibraryInProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(api.library, nullptr) << dlerror();
        ASSERT_TRUE(api.complete);
        // The announcement port is bound before the output is set up, so the output's hello cannot
        // arrive before anyone listens.
        announcements = SocketUDP::Create(DiscoveryDatagram::kAnnouncementPort);
        ASSERT_NE(announcements, nullptr);
        // Initialises the library with version 0x02000000 and no callback.
        ASSERT_NE(api.initialize(0x02000000, nullptr), nullptr);
        output = api.setupTcp("InProcess", true);
        // 0xFFFF is the id the library returns when setting up the output fails.
        ASSERT_NE(output, 0xFFFF);
        port = ReceiveAnnouncedPort(*announcements);
        ASSERT_NE(port, 0u);
    }

    const LoadedLibrary api;
    std::unique_ptr<SocketUDP> announcements;
    uint16_t output = 0xFFFF;
    uint16_t port = 0;
};

TEST_F(LibraryInProcessTest, StreamsEveryActivityIntoTheSessionFolder)
{

    TemporaryFolder folder;
    const std::string sessionPath = folder / "session/";
    std::unique_ptr<ProfilerData> store = ProfilerData::Create(File(sessionPath));
    ASSERT_NE(store, nullptr);
    std::unique_ptr<ProfilerOutputTCPClient> client =
        ProfilerOutputTCPClient::Create(*store, HostAddress(IPv4Address::FromText("127.0.0.1"), port), 0);
    ASSERT_NE(client, nullptr);
    // The library counts a viewer as connected from its replay on; events before that are (rightly) not sent.
    const uint16_t channel = api.addThreadChannel("Emitter", 0);
    // Repeats Probe pairs until one arrives, since the library sends nothing until the viewer is
    // connected.
    ASSERT_TRUE(WaitFor(
        [&]
        {
            api.stop(api.start(channel, "Probe", 0));
            return client->GetTotalActivitiesStopped() > 0;
        }));
    // Probes still in flight settle first.
    uint64_t before = client->GetTotalActivitiesStopped();
    // Waits for three 100 ms periods in a row with no new stops, so no Probe arrives after before
    // is taken.
    for(int quietPeriods = 0; quietPeriods < 3;)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const uint64_t now = client->GetTotalActivitiesStopped();
        quietPeriods = now == before ? quietPeriods + 1 : 0;
        before = now;
    }
    constexpr uint64_t kPairs = 200000;
    for(uint64_t pair = 0; pair < kPairs; ++pair)
    {
        api.stop(api.start(channel, "Step", 0x00FF00));
    }
    ASSERT_TRUE(WaitFor([&] { return client->GetTotalActivitiesStopped() >= before + kPairs; }));
    // Exactly the 200000 pairs arrive on top of the probes, none lost and none doubled.
    EXPECT_EQ(client->GetTotalActivitiesStopped(), before + kPairs);
    EXPECT_EQ(client->GetTotalActivitiesStarted(), client->GetTotalActivitiesStopped());
    // Releasing the library ends its output and so the connection.
    api.release();
    ASSERT_TRUE(client->WaitUntilEnded(kGenerousMs));
    // The count is taken once the client has ended, so it includes everything the client stored.
    const uint64_t stored = client->GetTotalActivitiesStopped();
    client.reset();
    EXPECT_FALSE(store->IsFailed());
    EXPECT_EQ(CountActivityRecords(*store), stored);
    ProfilerData reopened{File(sessionPath)};
    ASSERT_TRUE(reopened.OpenExisting());
    EXPECT_EQ(CountActivityRecords(reopened), stored);
}

TEST_F(LibraryInProcessTest, EightThreadsStoreEveryActivityOnceAcrossReconnectsOutputRestartsAndChannelRemovals)
{

    // Eight threads on channels of their own, each replaced by a new one every thousand nested pairs.
    constexpr int kThreads = 8;
    // Cleared only when the last session begins to finish. Until then every producer keeps
    // replacing its channel.
    std::atomic<bool> producing{true};
    std::vector<std::thread> producers;
    for(int t = 0; t < kThreads; ++t)
    {
        producers.emplace_back(
            [&, t]
            {
                const std::string name = "Producer " + std::to_string(t);
                while(producing.load())
                {
                    // Each round uses a new channel for 1000 nested Outer/Inner pairs, then
                    // removes it.
                    const uint16_t channel = api.addChannel(name.c_str(), 0);
                    for(int pair = 0; pair < 1000; ++pair)
                    {
                        const uint64_t outer = api.start(channel, "Outer", 0);
                        const uint64_t inner = api.start(channel, "Inner", 0);
                        (void)api.stop(inner);
                        (void)api.stop(outer);
                    }
                    (void)api.removeChannel(channel);
                }
            });
    }

    TemporaryFolder folder;
    constexpr int kSessions = 3;
    for(int session = 0; session < kSessions; ++session)
    {
        std::unique_ptr<ProfilerData> store =
            ProfilerData::Create(File(folder / ("session-" + std::to_string(session) + "/")));
        ASSERT_NE(store, nullptr);
        std::unique_ptr<ProfilerOutputTCPClient> client =
            ProfilerOutputTCPClient::Create(*store, HostAddress(IPv4Address::FromText("127.0.0.1"), port), 0);
        ASSERT_NE(client, nullptr);
        // Each session must see over 50000 stops before it ends or goes on.
        ASSERT_TRUE(WaitFor([&] { return client->GetTotalActivitiesStopped() > 50000; })) << session;
        if(session + 1 < kSessions)
        {
            // The viewer goes mid-stream; the library drops it and goes on for the next one.
            client.reset();
            EXPECT_FALSE(store->IsFailed()) << session;
            EXPECT_GT(CountActivityRecords(*store), 0u) << session;
            // After the second session the output is stopped and started again. The new port is
            // learnt from its new hello.
            if(session == 1)
            {
                // The output itself goes and comes back, on a new port.
                ASSERT_TRUE(api.stopOutput(output));
                ASSERT_TRUE(api.startOutput(output));
                port = ReceiveAnnouncedPort(*announcements);
                ASSERT_NE(port, 0u);
            }
            continue;
        }
        // The last viewer stays until the producers have stopped: every start it saw has its stop, and each is
        // stored once.
        producing.store(false);
        for(std::thread& producer : producers)
        {
            producer.join();
        }
        uint64_t before = 0;
        // Settled means two reads 20 ms apart give the same stop count, and that count equals the
        // start count.
        ASSERT_TRUE(WaitFor(
            [&]
            {
                const uint64_t stopped = client->GetTotalActivitiesStopped();
                const bool settled = stopped == before && stopped == client->GetTotalActivitiesStarted();
                before = stopped;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return settled;
            }));
        const uint64_t stopped = client->GetTotalActivitiesStopped();
        api.release();
        ASSERT_TRUE(client->WaitUntilEnded(kGenerousMs));
        client.reset();
        EXPECT_FALSE(store->IsFailed());
        // Each stop the last client received is stored exactly once.
        EXPECT_EQ(CountActivityRecords(*store), stopped);
    }
}

} // namespace
} // namespace orle
