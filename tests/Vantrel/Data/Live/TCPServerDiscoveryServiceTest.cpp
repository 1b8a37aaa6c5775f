/*
 * Checks how the discovery service builds its list of programs. The fixture hands datagrams and
 * probe steps straight to the service with explicit nanosecond times and counts every call of the
 * change callback. Those tests cover which hellos are accepted, keying by sender address and
 * announced port, goodbyes, expiry, the list bound and its warning, and ignored adapters. One test
 * runs the real service thread to show that ProbeSoon probes before the interval ends. The
 * remaining tests check directed broadcast addresses, host-address keys and the real adapter list.
 */
#include "Data/Live/TCPServerDiscoveryService.h"
#include "Data/Live/SocketUtils.h"
#include "LiveTestSupport.h"
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace orle
{
namespace
{

using live_test::Goodbye;
using live_test::Hello;

constexpr int64_t kSecond = 1'000'000'000;

// Only the sender's address shows up in keys; the port in a key comes from the hello, so 40000
// never appears in them.
HostAddress Sender(const char* address, uint16_t port = 40000)
{
    return HostAddress(IPv4Address::FromText(address), port);
}

// The list logic, driven without a socket or a thread: datagrams and probe steps are handed in with their times.
// The adapters are a fake: "Localhost" and an Ethernet adapter with 10.0.0.5/24.
class DiscoveryListTest : public ::testing::Test
{
protected:
    static std::vector<NetworkAdapter> FakeAdapters()
    {
        NetworkAdapter localhost{"Localhost", "Localhost", {}};
        localhost.addresses.push_back({IPv4Address::FromText("127.0.0.1"), IPv4Address::FromText("255.0.0.0")});
        NetworkAdapter ethernet{"eth0", "eth0", {}};
        ethernet.addresses.push_back({IPv4Address::FromText("10.0.0.5"), IPv4Address::FromText("255.255.255.0")});
        return {localhost, ethernet};
    }

    // Taking a std::string lets cases pass truncated or binary datagrams, embedded zero bytes
    // included.
    void Receive(const std::string& datagram, const HostAddress& sender, int64_t now)
    {
        m_service.HandleDatagram(reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size(), sender, now);
    }

    // Keys come back in GetServers order, which the vector comparisons below rely on.
    [[nodiscard]] std::vector<std::string> Keys()
    {
        std::vector<std::string> keys;
        for(const DiscoveredServer& server : m_service.GetServers())
        {
            keys.push_back(server.address.key);
        }
        return keys;
    }

    int m_notifications = 0;
    // The first callback counts list changes; the second is called for adapters on each probe
    // step.
    TCPServerDiscoveryService m_service{[this] { ++m_notifications; },
                                        []
                                        {
                                            return FakeAdapters();
                                        }};
};

TEST_F(DiscoveryListTest, ProgramOnThisHostAppearsOnceKeyedByLoopback)
{
    // The probe step runs before any hello so the service has read the adapter list first.
    m_service.RunProbeStep(0);
    Receive(Hello(0x02000000, "build-pc", "Game", 5000, 4242), Sender("127.0.0.1"), 10);
    Receive(Hello(0x02000000, "build-pc", "Game", 5000, 4242), Sender("10.0.0.5"), 20);
    // The second hello comes from this host's adapter address and adds no entry, so the program is
    // listed once under loopback with the hello's port.
    EXPECT_EQ(Keys(), std::vector<std::string>{"127.0.0.1:5000"});
    const DiscoveredServer server = m_service.GetServers().front();
    EXPECT_EQ(server.hostName, "build-pc");
    EXPECT_EQ(server.applicationName, "Game");
    EXPECT_EQ(server.processId, 4242u);
    EXPECT_EQ(server.address.port, 5000u);
    EXPECT_EQ(m_notifications, 1);
}

TEST_F(DiscoveryListTest, HellosAreAcceptedByVersionAndSenderAndRefreshWithoutNotifying)
{
    struct Case
    {
        const char* name;
        std::string datagram;
        const char* sender;
        size_t entries;
    };
    // Each case is received twice, at 10 and 20 ns. Expecting notifications equal to entries means
    // a repeated hello only refreshes its entry and never notifies again.
    const std::vector<Case> cases = {
        {"version 1 is ignored", Hello(0x01000000, "h", "a", 1, 1), "10.0.0.9", 0},
        {"version 2 is accepted", Hello(0x02000000, "h", "a", 1, 1), "10.0.0.9", 1},
        {"version 3 is accepted", Hello(0x03000000, "h", "a", 2, 1), "10.0.0.9", 1},
        {"the viewer's own instrumentation is ignored", Hello(0x02000000, "h", "a", 3, uint64_t(getpid())), "127.0.0.1",
         0},
        {"this host's adapter address is ignored", Hello(0x02000000, "h", "a", 4, 1), "10.0.0.5", 0},
        {"a hello without its port is ignored", Hello(0x02000000, "h", "a", 5, 1).substr(0, 10), "10.0.0.9", 0},
        {"a hello whose name lacks its NUL is ignored", std::string("\x02\x00\x00\x00\x02hostname", 13), "10.0.0.9", 0},
        {"an unknown type is ignored", std::string("\x07\x00\x00\x00\x02", 5), "10.0.0.9", 0},
        {"an empty datagram is ignored", std::string(), "10.0.0.9", 0},
    };
    m_service.RunProbeStep(0);
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        // Stop empties the list between cases, as the expected sizes assume; otherwise the version
        // 3 entry on port 2 would sit beside the version 2 entry on port 1.
        m_service.Stop();
        m_notifications = 0;
        Receive(entry.datagram, Sender(entry.sender), 10);
        Receive(entry.datagram, Sender(entry.sender), 20);
        EXPECT_EQ(m_service.GetServers().size(), entry.entries);
        EXPECT_EQ(m_notifications, int(entry.entries));
    }
}

TEST_F(DiscoveryListTest, NamesAreCutToSixtyFourBytes)
{
    // A 100-byte host name is kept as its first 64 bytes.
    Receive(Hello(0x02000000, std::string(100, 'h'), "a", 1, 1), Sender("10.0.0.9"), 10);
    ASSERT_EQ(m_service.GetServers().size(), 1u);
    EXPECT_EQ(m_service.GetServers().front().hostName, std::string(64, 'h'));
}

TEST_F(DiscoveryListTest, TwoProgramsOnOneHostAreTwoEntriesAndGoodbyeRemovesOnlyItsOwn)
{
    Receive(Hello(0x02000000, "h", "a", 1000, 1), Sender("10.0.0.9"), 10);
    Receive(Hello(0x02000000, "h", "b", 2000, 2), Sender("10.0.0.9"), 10);
    EXPECT_EQ(Keys(), (std::vector<std::string>{"10.0.0.9:1000", "10.0.0.9:2000"}));
    Receive(Goodbye(3000), Sender("10.0.0.9"), 20);
    EXPECT_EQ(m_notifications, 2) << "a goodbye for an unknown key triggers nothing";
    Receive(Goodbye(1000), Sender("10.0.0.9"), 20);
    EXPECT_EQ(Keys(), std::vector<std::string>{"10.0.0.9:2000"});
    EXPECT_EQ(m_notifications, 3);
}

TEST_F(DiscoveryListTest, SilentEntryExpiresAfterTwoAndAHalfSeconds)
{
    // Last seen at 1 s. At 3.5 s the age is exactly 2.5 s and the entry stays; one nanosecond
    // later it expires.
    Receive(Hello(0x02000000, "h", "a", 1000, 1), Sender("10.0.0.9"), kSecond);
    m_service.RunProbeStep(kSecond + 2'500'000'000);
    EXPECT_EQ(m_service.GetServers().size(), 1u) << "exactly 2.5 s old is kept";
    m_service.RunProbeStep(kSecond + 2'500'000'001);
    EXPECT_TRUE(m_service.GetServers().empty());
    // Two notifications: one for the add, one for the expiry.
    EXPECT_EQ(m_notifications, 2);
}

TEST_F(DiscoveryListTest, IgnoredAdapterNoLongerFiltersItsAddresses)
{
    m_service.SetIgnoredAdapters({"eth0"});
    m_service.RunProbeStep(0);
    Receive(Hello(0x02000000, "h", "a", 1000, 1), Sender("10.0.0.5"), 10);
    EXPECT_EQ(Keys(), std::vector<std::string>{"10.0.0.5:1000"});
}

TEST_F(DiscoveryListTest, AFloodOfForgedHellosStopsAtTheListsBoundWithOneWarningPerProbePeriod)
{
    data_test::LogRecorder log;
    // Distinct ports 1000 + index make every hello a new key, 100 more than the bound.
    const size_t flood = TCPServerDiscoveryService::kMaxServers + 100;
    for(size_t index = 0; index < flood; ++index)
    {
        Receive(Hello(0x02000000, "h", "a", uint16_t(1000 + index), 1), Sender("10.0.0.9"), 10);
    }
    // Each add up to the bound notifies once; the 100 rejected hellos neither notify nor add a
    // second warning.
    EXPECT_EQ(m_service.GetServers().size(), TCPServerDiscoveryService::kMaxServers);
    EXPECT_EQ(m_notifications, int(TCPServerDiscoveryService::kMaxServers));
    EXPECT_EQ(data_test::CountLines(log, "The list of discovered programs is full"), 1u);

    // A program already listed is still refreshed, so the bound never expires a live entry.
    Receive(Hello(0x02000000, "h", "a", 1000, 1), Sender("10.0.0.9"), 3 * kSecond);
    // Entries last seen at 10 ns are now over 2.5 s old and expire; only the refreshed port 1000
    // entry survives.
    m_service.RunProbeStep(3 * kSecond + 1);
    EXPECT_EQ(Keys(), std::vector<std::string>{"10.0.0.9:1000"});

    // The next period warns again when the list fills up again.
    for(size_t index = 0; index < flood; ++index)
    {
        // A new sender and ports 5000 + index fill the remaining slots and then overflow again.
        Receive(Hello(0x02000000, "h", "b", uint16_t(5000 + index), 2), Sender("10.0.0.8"), 3 * kSecond + 2);
    }
    EXPECT_EQ(m_service.GetServers().size(), TCPServerDiscoveryService::kMaxServers);
    EXPECT_EQ(data_test::CountLines(log, "The list of discovered programs is full"), 2u);
}

TEST(DiscoveryProbeTest, ProbeSoonProbesAtOnceInsteadOfAtTheEndOfTheInterval)
{
    // Every probe step asks for the adapters first: the times of those calls are the times of the probes.
    std::mutex lock;
    std::condition_variable probed;
    std::vector<std::chrono::steady_clock::time_point> probes;
    // The real service thread runs here; the adapter callback records the time of each probe and
    // wakes the waiter.
    TCPServerDiscoveryService service([] {},
                                      [&]
                                      {
                                          {
                                              std::lock_guard<std::mutex> hold(lock);
                                              probes.push_back(std::chrono::steady_clock::now());
                                          }
                                          probed.notify_all();
                                          return SocketUtils::GetNetworkAdapters(true);
                                      });
    const auto waitForProbes = [&](size_t count)
    {
        std::unique_lock<std::mutex> hold(lock);
        // The 10 s limit makes a missing probe fail the test instead of blocking it.
        return probed.wait_for(hold, std::chrono::seconds(10), [&] { return probes.size() >= count; });
    };
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(waitForProbes(1));
    // Called just after the first probe, so without it the second probe would wait for a full
    // kProbeInterval.
    service.ProbeSoon();
    ASSERT_TRUE(waitForProbes(2));
    service.Stop();
    EXPECT_LT(probes[1] - probes[0], std::chrono::nanoseconds(TCPServerDiscoveryService::kProbeInterval));
}

TEST(NetworkAdapterTest, DirectedBroadcastSetsEveryBitOutsideTheMask)
{
    struct Case
    {
        const char* address;
        const char* mask;
        const char* broadcast;
    };
    for(const Case& entry :
        {Case{"127.0.0.1", "255.0.0.0", "127.255.255.255"}, Case{"0.0.0.0", "0.0.0.0", "255.255.255.255"},
         Case{"192.168.1.20", "255.255.255.0", "192.168.1.255"}})
    {
        const AdapterAddress address{IPv4Address::FromText(entry.address), IPv4Address::FromText(entry.mask)};
        EXPECT_EQ(address.GetBroadcastAddress().text, entry.broadcast);
    }
}

TEST(HostAddressTest, KeyJoinsAddressAndPort)
{
    const HostAddress address(IPv4Address::FromText("10.0.0.5"), 9960);
    EXPECT_EQ(address.portText, "9960");
    EXPECT_EQ(address.key, "10.0.0.5:9960");
    const HostAddress empty;
    EXPECT_EQ(empty.address.text, "0.0.0.0");
    EXPECT_EQ(empty.port, 0u);
    EXPECT_TRUE(empty.key.empty());
}

TEST(SocketUtilsTest, AdapterListStartsWithLocalhostAndListsLoopbackOnlyThere)
{
    const std::vector<NetworkAdapter> adapters = SocketUtils::GetNetworkAdapters(true);
    ASSERT_FALSE(adapters.empty());
    EXPECT_EQ(adapters[0].name, "Localhost");
    ASSERT_EQ(adapters[0].addresses.size(), 1u);
    EXPECT_EQ(adapters[0].addresses[0].address.text, "127.0.0.1");
    EXPECT_EQ(adapters[0].addresses[0].mask.text, "255.0.0.0");
    for(size_t index = 1; index < adapters.size(); ++index)
    {
        for(const AdapterAddress& address : adapters[index].addresses)
        {
            EXPECT_FALSE(address.address.IsLoopback()) << adapters[index].name;
        }
    }
    for(const NetworkAdapter& adapter : SocketUtils::GetNetworkAdapters(false))
    {
        EXPECT_NE(adapter.name, "Localhost");
    }
}

} // namespace
} // namespace orle
