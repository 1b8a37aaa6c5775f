// The library's socket layer on loopback: endpoint resolution, listening and accepting, sends to a peer that stops
// reading or goes away, non-blocking reads and datagrams, and error texts.

#include "Live/DiscoveryDatagramWriter.h"
#include "Live/SocketTCP.h"
#include "Live/SocketUDP.h"
#include "Live/SocketUtils.h"
#include "LiveTestPeers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

namespace orle
{
namespace
{

using test::Bytes;
using test::UdpPeer;

// Formats an address as text for comparison, and records a non-fatal failure when formatting
// fails; the text then stays empty.
std::string AddressText(const sockaddr_in& address)
{
    std::string text;
    EXPECT_TRUE(SocketUtils::SocketAddressToHostAddress(address, text));
    return text;
}

// Table-driven: each endpoint text is resolved for its socket type and compared with the formatted
// address, or with no address at all.
TEST(SocketUtilsTest, EndpointTextsResolveAsTheLayerDefines)
{
    struct Case
    {
        const char* endpoint;
        int socketType;
        std::optional<std::string> expected;
    };
    // An empty text or a host with no port gives no address, and a port alone (":9960") binds to
    // 0.0.0.0.
    const std::vector<Case> cases = {
        {"", SOCK_DGRAM, std::nullopt},
        {"127.0.0.1", SOCK_DGRAM, std::nullopt},
        {":9960", SOCK_DGRAM, "0.0.0.0:9960"},
        {"127.0.0.1:9961", SOCK_DGRAM, "127.0.0.1:9961"},
        {"255.255.255.255:9961", SOCK_DGRAM, "255.255.255.255:9961"},
        // The host before the first colon, the port after the last one.
        {"127.0.0.2:junk:80", SOCK_STREAM, "127.0.0.2:80"},
        {"127.0.0.1:not-a-port-name", SOCK_STREAM, std::nullopt},
    };
    for(const Case& testCase : cases)
    {
        // The socket type goes with the text, so the same string could resolve differently for
        // datagrams and streams.
        const std::optional<sockaddr_in> address = SocketUtils::ResolveEndpoint(testCase.endpoint, testCase.socketType);
        // Fatal here, so a case that resolves when it should not (or the reverse) stops the loop
        // before the formatted address is dereferenced; the endpoint names the failing case.
        ASSERT_EQ(address.has_value(), testCase.expected.has_value()) << testCase.endpoint;
        if(address.has_value())
        {
            EXPECT_EQ(AddressText(*address), *testCase.expected) << testCase.endpoint;
        }
    }
}

TEST(SocketUtilsTest, AnAddressOfAnotherFamilyIsNotFormatted)
{
    // Zeroed first, so only the family makes the address unusable.
    sockaddr_in address{};
    address.sin_family = AF_UNIX;
    // A sentinel value shows that a failed format leaves the caller's string untouched.
    std::string text = "unchanged";
    EXPECT_FALSE(SocketUtils::SocketAddressToHostAddress(address, text));
    EXPECT_EQ(text, "unchanged");
}

TEST(SocketUtilsTest, ErrorTextsCarryTheCodeAndUnknownCodesGiveNothing)
{
    // Known codes give the system text followed by the code in parentheses, for example
    // ECONNREFUSED gives "Connection refused(111)"; an unknown code gives an empty string.
    EXPECT_EQ(SocketUtils::GetSocketErrorText(ECONNREFUSED), "Connection refused(111)");
    EXPECT_EQ(SocketUtils::GetSocketErrorText(123456), "");
    EXPECT_TRUE(SocketUtils::GetHostName().has_value());
}

TEST(SocketTCPTest, AListenerOnPortZeroGetsASystemChosenPortThatIsNotShared)
{
    // Port "0" lets the system pick a free port, which GetLocalPort then reads back.
    SocketTCP listener = SocketTCP::CreateListenSocket("0");
    ASSERT_TRUE(listener.IsValid());
    const std::optional<uint16_t> port = listener.GetLocalPort();
    ASSERT_TRUE(port.has_value());
    EXPECT_NE(*port, 0);
    std::string local;
    EXPECT_TRUE(listener.GetLocalAddress(local));
    // The listener binds every interface, so the host part is 0.0.0.0.
    EXPECT_EQ(local, "0.0.0.0:" + std::to_string(*port));

    // A second listener on the same port fails and leaves EADDRINUSE in errno.
    SocketTCP second = SocketTCP::CreateListenSocket(std::to_string(*port));
    EXPECT_FALSE(second.IsValid());
    EXPECT_EQ(errno, EADDRINUSE);
}

TEST(SocketTCPTest, AcceptGivesANonBlockingConnectionAndItsPeer)
{
    SocketTCP listener = SocketTCP::CreateListenSocket("0");
    const std::string endpoint = "127.0.0.1:" + std::to_string(*listener.GetLocalPort());
    std::string peer;
    // With no client yet, neither the readiness check nor Accept blocks; Accept returns an invalid
    // socket.
    EXPECT_FALSE(listener.IsReadable());
    EXPECT_FALSE(SocketTCP::Accept(listener, peer).IsValid());

    SocketTCP client = SocketTCP::CreateClientSocket(endpoint);
    ASSERT_TRUE(client.IsValid());
    // Polls until the pending connection makes the listener readable, and only then accepts.
    ASSERT_TRUE(test::WaitFor([&] { return listener.IsReadable(); }));
    SocketTCP server = SocketTCP::Accept(listener, peer);
    ASSERT_TRUE(server.IsValid());
    std::string clientLocal;
    ASSERT_TRUE(client.GetLocalAddress(clientLocal));
    // Accept fills peer in the same "host:port" form that GetLocalAddress gives on the client
    // side.
    EXPECT_EQ(peer, clientLocal);

    // Nothing there yet: true with no bytes, without blocking.
    char buffer[16] = {};
    // 99 is a sentinel, so the check below proves that Read set the length to 0.
    size_t length = 99;
    EXPECT_TRUE(server.Read(buffer, sizeof(buffer), length));
    EXPECT_EQ(length, 0u);

    // The third argument is the stall limit in nanoseconds: 1'000'000'000 is one second.
    EXPECT_EQ(client.SendAll("hello", 5, 1'000'000'000), SocketTCP::SendOutcome::Sent);
    ASSERT_TRUE(test::WaitFor([&] { return server.IsReadable(); }));
    EXPECT_TRUE(server.Read(buffer, sizeof(buffer), length));
    EXPECT_EQ(std::string(buffer, length), "hello");

    // The peer closes: false with no bytes.
    client.Close();
    ASSERT_TRUE(test::WaitFor([&] { return server.IsReadable(); }));
    // An orderly close reads as false with no bytes, unlike the open-but-empty case above, which
    // gave true.
    EXPECT_FALSE(server.Read(buffer, sizeof(buffer), length));
    EXPECT_EQ(length, 0u);
}

TEST(SocketTCPTest, SendAllGivesUpOnAPeerThatStopsReading)
{
    SocketTCP listener = SocketTCP::CreateListenSocket("0");
    SocketTCP client = SocketTCP::CreateClientSocket("127.0.0.1:" + std::to_string(*listener.GetLocalPort()));
    ASSERT_TRUE(test::WaitFor([&] { return listener.IsReadable(); }));
    std::string peer;
    SocketTCP server = SocketTCP::Accept(listener, peer);
    ASSERT_TRUE(server.IsValid());
    // 64 MiB is far more than the socket buffers hold, and the client never reads, so the send
    // stalls.
    const std::vector<uint8_t> large(64 * 1024 * 1024, 0x5A);

    // The stall limit: no progress for 200 ms.
    EXPECT_EQ(server.SendAll(large.data(), large.size(), 200'000'000), SocketTCP::SendOutcome::GaveUp);
    // GaveUp leaves the connection usable, unlike Failed further below.
    EXPECT_TRUE(server.IsValid());
    // The caller's proceed test ends the wait too, whatever the limit.
    EXPECT_EQ(server.SendAll(large.data(), large.size(), int64_t(3600) * 1'000'000'000, [] { return false; }),
              SocketTCP::SendOutcome::GaveUp);
}

TEST(SocketTCPTest, SendAllToAClosedPeerFailsWithoutASignalAndClosesTheSocket)
{
    SocketTCP listener = SocketTCP::CreateListenSocket("0");
    SocketTCP client = SocketTCP::CreateClientSocket("127.0.0.1:" + std::to_string(*listener.GetLocalPort()));
    ASSERT_TRUE(test::WaitFor([&] { return listener.IsReadable(); }));
    std::string peer;
    SocketTCP server = SocketTCP::Accept(listener, peer);
    client.Close();
    // The first sends may still be taken by the system; a later one fails with a reset or a broken pipe, which
    // without MSG_NOSIGNAL would have killed this process.
    const std::vector<uint8_t> chunk(4096, 1);
    SocketTCP::SendOutcome outcome = SocketTCP::SendOutcome::Sent;
    ASSERT_TRUE(test::WaitFor(
        [&]
        {
            // Each poll sends one 4096-byte chunk, and WaitFor repeats until an outcome other than
            // Sent comes back.
            outcome = server.SendAll(chunk.data(), chunk.size(), 1'000'000'000);
            return outcome != SocketTCP::SendOutcome::Sent;
        }));
    EXPECT_EQ(outcome, SocketTCP::SendOutcome::Failed);
    // Failed closes the socket: afterwards Read returns false, and SendAll fails at once even with
    // a 1 ns limit.
    EXPECT_FALSE(server.IsValid());
    size_t length = 0;
    EXPECT_FALSE(server.Read(nullptr, 0, length));
    EXPECT_EQ(server.SendAll(chunk.data(), chunk.size(), 1), SocketTCP::SendOutcome::Failed);
}

TEST(SocketTCPTest, ConnectingToAPortWithoutListenerFails)
{
    // Takes a port the system just handed out and closes the listener, so nothing listens on that
    // port any more.
    SocketTCP listener = SocketTCP::CreateListenSocket("0");
    const uint16_t port = *listener.GetLocalPort();
    listener.Close();
    EXPECT_FALSE(SocketTCP::CreateClientSocket("127.0.0.1:" + std::to_string(port)).IsValid());
    // The last socket error is the refusal from the failed connect, in the same "text(code)" form.
    EXPECT_EQ(SocketUtils::GetLastSocketErrorText(), "Connection refused(111)");
}

TEST(SocketTest, ASocketIsMoveOnlyAndReleaseHandsOutItsDescriptor)
{
    SocketTCP listener = SocketTCP::CreateListenSocket("0");
    const int descriptor = listener.GetDescriptor();
    // Moving transfers the descriptor and leaves the source invalid, so only one object can close
    // it.
    SocketTCP moved = std::move(listener);
    EXPECT_FALSE(listener.IsValid());
    EXPECT_EQ(moved.GetDescriptor(), descriptor);
    // The system may adjust the size it was given, so the getter is only checked to be positive.
    EXPECT_TRUE(moved.SetSendBufferSize(65536));
    EXPECT_GT(moved.GetSendBufferSize(), 0);
    EXPECT_TRUE(moved.SetReceiveBufferSize(65536));
    EXPECT_GT(moved.GetReceiveBufferSize(), 0);
    // Release gives up ownership without closing: the object turns invalid, reports 0 buffer sizes
    // and not readable, and the caller must close the descriptor itself.
    const int released = moved.Release();
    EXPECT_EQ(released, descriptor);
    EXPECT_FALSE(moved.IsValid());
    EXPECT_FALSE(moved.IsReadable());
    EXPECT_EQ(moved.GetSendBufferSize(), 0);
    ::close(released);
}

TEST(SocketUDPTest, TwoDiscoverySocketsShareTheProbePort)
{
    // Both binds to the fixed probe port succeed, so discovery sockets share the port rather than
    // taking it exclusively.
    SocketUDP first = SocketUDP::CreateDiscoverySocket(DiscoveryDatagram::kProbePort);
    SocketUDP second = SocketUDP::CreateDiscoverySocket(DiscoveryDatagram::kProbePort);
    EXPECT_TRUE(first.IsValid());
    EXPECT_TRUE(second.IsValid());
    EXPECT_TRUE(first.SetBroadcast());
    EXPECT_EQ(first.GetLocalPort(), std::optional<uint16_t>(DiscoveryDatagram::kProbePort));
}

TEST(SocketUDPTest, DatagramsTravelBothWaysWithTheirSender)
{
    // Exclusive use on loopback, with the port chosen by the system and read back for the peer.
    SocketUDP socket = SocketUDP::CreateBound("127.0.0.1:0", SocketUDP::AddressUse::Exclusive);
    ASSERT_TRUE(socket.IsValid());
    uint8_t buffer[SocketUDP::kReceiveBufferBytes];
    size_t length = 0;
    sockaddr_in sender{};
    // Nothing waiting: false at once.
    EXPECT_FALSE(socket.ReceiveFrom(buffer, sizeof(buffer), length, sender));

    // The peer binds a port chosen by the system, so its datagrams carry a sender address to reply
    // to.
    UdpPeer peer(0);
    ASSERT_TRUE(peer.SendTo(*socket.GetLocalPort(), {1, 2, 3}));
    ASSERT_TRUE(test::WaitFor([&] { return socket.IsReadable(); }));
    // ReceiveFrom fills sender with the peer's address, which is used below to echo the bytes
    // back.
    ASSERT_TRUE(socket.ReceiveFrom(buffer, sizeof(buffer), length, sender));
    EXPECT_EQ(Bytes(buffer, buffer + length), (Bytes{1, 2, 3}));

    ASSERT_TRUE(socket.SendTo(buffer, length, sender));
    EXPECT_EQ(peer.Receive(), (std::optional<Bytes>(Bytes{1, 2, 3})));
    // A destination text without a colon does not resolve, so nothing is sent.
    EXPECT_FALSE(socket.SendTo(buffer, length, "no-colon"));
}

} // namespace
} // namespace orle
