#pragma once

// The other ends of the live output, written with plain POSIX sockets so that the tests do not check the library's
// socket layer with itself: a test viewer that connects over TCP and reads the record stream with the viewer's own
// decoder, and a UDP peer that listens for announcements on 127.0.0.1:9961 or sends probes to 127.0.0.1:9960.
// Loopback only.

#include "Data/Live/LiveRecordDecoder.h"
#include "Protocol/DiscoveryDatagram.h"
#include "Protocol/LiveRecord.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orle::test
{

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Generous: the tests wait for events, and only a broken build ever reaches these limits.
constexpr std::chrono::seconds kEventTimeout{30};

// Polls a condition every millisecond until it holds or the timeout passes.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kEventTimeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    while(!condition())
    {
        if(Clock::now() >= deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline sockaddr_in LoopbackAddress(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// One record of the live stream, as the viewer's decoder reads it.
struct WireRecord
{
    uint8_t type = 0;
    uint16_t length = 0;
    // Counter or channel id (3, 4, 5, 7, 8, 9), source channel id (12).
    uint16_t id = 0;
    // Recurring index (6, 7).
    uint32_t recurringIndex = 0;
    int32_t color = 0;
    uint64_t sequence = 0;
    // Counter value time, start, stop or marker time; flow start.
    uint64_t time = 0;
    uint64_t endTime = 0;
    float value = 0.0f;
    uint16_t targetId = 0;
    uint8_t sourceDepth = 0;
    uint8_t targetDepth = 0;
    std::string text;
};

// Fills a WireRecord from the decoder's calls.
class WireRecordSink
{
public:
    explicit WireRecordSink(WireRecord& record)
        : m_record(record)
    {
    }

    void AddCounter(uint16_t counterId, std::string_view name, int32_t colour) { Named(counterId, name, colour); }
    void SetCounterValue(uint16_t counterId, int64_t time, float value)
    {
        m_record.id = counterId;
        m_record.time = uint64_t(time);
        m_record.value = value;
    }
    void AddActivityChannel(uint16_t channelId, std::string_view name, int32_t colour)
    {
        Named(channelId, name, colour);
    }
    void AddRecurringActivity(uint32_t recurringIndex, std::string_view name, int32_t colour)
    {
        m_record.recurringIndex = recurringIndex;
        m_record.text = name;
        m_record.color = colour;
    }
    void StartRecurringActivity(uint16_t channelId, uint64_t sequence, int64_t time, uint32_t recurringIndex)
    {
        Activity(channelId, sequence, time);
        m_record.recurringIndex = recurringIndex;
    }
    void StartActivity(uint16_t channelId, uint64_t sequence, int64_t time, std::string_view name, int32_t colour)
    {
        Activity(channelId, sequence, time);
        m_record.text = name;
        m_record.color = colour;
    }
    void StopActivity(uint16_t channelId, uint64_t sequence, int64_t time) { Activity(channelId, sequence, time); }
    void AddMarker(int64_t time, const char* text)
    {
        m_record.time = uint64_t(time);
        m_record.text = text;
    }
    void AddFlow(uint16_t sourceChannel, int64_t start, uint8_t sourceDepth, uint16_t targetChannel, int64_t end,
                 uint8_t targetDepth)
    {
        m_record.id = sourceChannel;
        m_record.time = uint64_t(start);
        m_record.sourceDepth = sourceDepth;
        m_record.targetId = targetChannel;
        m_record.endTime = uint64_t(end);
        m_record.targetDepth = targetDepth;
    }

private:
    void Named(uint16_t id, std::string_view name, int32_t colour)
    {
        m_record.id = id;
        m_record.text = name;
        m_record.color = colour;
    }
    void Activity(uint16_t channelId, uint64_t sequence, int64_t time)
    {
        m_record.id = channelId;
        m_record.sequence = sequence;
        m_record.time = uint64_t(time);
    }

    WireRecord& m_record; // not owned
};

// The record of length bytes at data, through the viewer's own decoder; none when it is malformed.
inline std::optional<WireRecord> DecodeRecord(const uint8_t* data, size_t length)
{
    WireRecord record;
    record.length = LiveRecord::ReadLength(data);
    record.type = data[2];
    WireRecordSink sink(record);
    if(record.length != length || !LiveRecordDecoder::Decode(data, length, sink))
    {
        return std::nullopt;
    }
    return record;
}

// A viewer: connects to 127.0.0.1:port and decodes what arrives. Never writes to the connection, like the real one.
class TestViewer
{
public:
    // receiveBufferBytes > 0 shrinks the socket's receive buffer before connecting (for a viewer meant to stall).
    explicit TestViewer(uint16_t port, int receiveBufferBytes = 0)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if(receiveBufferBytes > 0)
        {
            (void)::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof(receiveBufferBytes));
        }
        const sockaddr_in address = LoopbackAddress(port);
        m_connected = ::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~TestViewer() { Close(); }
    TestViewer(const TestViewer&) = delete;
    TestViewer& operator=(const TestViewer&) = delete;

    [[nodiscard]] bool IsConnected() const { return m_connected; }

    void Close()
    {
        if(m_socket >= 0)
        {
            ::close(m_socket);
            m_socket = -1;
        }
    }

    // Reads and decodes until done(records) holds, the peer closes the connection or the timeout passes.
    bool ReadUntil(const std::function<bool(const std::vector<WireRecord>&)>& done,
                   std::chrono::milliseconds timeout = kEventTimeout)
    {
        const Clock::time_point deadline = Clock::now() + timeout;
        while(!done(m_records))
        {
            if(Clock::now() >= deadline || m_socket < 0 || m_closedByPeer)
            {
                return false;
            }
            pollfd entry{m_socket, POLLIN, 0};
            if(::poll(&entry, 1, 10) <= 0)
            {
                continue;
            }
            uint8_t chunk[65536];
            const ssize_t received = ::recv(m_socket, chunk, sizeof(chunk), 0);
            if(received <= 0)
            {
                m_closedByPeer = true;
                continue;
            }
            m_pending.insert(m_pending.end(), chunk, chunk + received);
            Decode();
        }
        return true;
    }

    // Whether the host closed the connection (seen by a read).
    bool WaitForClose(std::chrono::milliseconds timeout = kEventTimeout)
    {
        (void)ReadUntil([](const std::vector<WireRecord>&) { return false; }, timeout);
        return m_closedByPeer;
    }

    [[nodiscard]] const std::vector<WireRecord>& GetRecords() const { return m_records; }
    [[nodiscard]] size_t GetMalformedCount() const { return m_malformed; }

private:
    void Decode()
    {
        size_t offset = 0;
        while(m_pending.size() - offset >= LiveRecord::kLengthBytes)
        {
            const size_t length = LiveRecord::ReadLength(m_pending.data() + offset);
            if(!LiveRecord::IsPlausibleLength(length))
            {
                ++m_malformed;
                m_pending.clear();
                return;
            }
            if(m_pending.size() - offset < length)
            {
                break;
            }
            const std::optional<WireRecord> record = DecodeRecord(m_pending.data() + offset, length);
            if(record.has_value())
            {
                m_records.push_back(*record);
            }
            else
            {
                ++m_malformed;
            }
            offset += length;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(offset));
    }

    int m_socket = -1;
    bool m_connected = false;
    bool m_closedByPeer = false;
    Bytes m_pending;
    std::vector<WireRecord> m_records;
    size_t m_malformed = 0;
};

// A UDP socket on loopback: bound to 127.0.0.1:port (0: any free port), with SO_REUSEADDR so that it can share the
// announcement port with a viewer's socket.
class UdpPeer
{
public:
    explicit UdpPeer(uint16_t port)
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int reuse = 1;
        (void)::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
        const sockaddr_in address = LoopbackAddress(port);
        m_bound = ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~UdpPeer() { ::close(m_socket); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    [[nodiscard]] bool IsBound() const { return m_bound; }

    bool SendTo(uint16_t port, const Bytes& datagram)
    {
        const sockaddr_in address = LoopbackAddress(port);
        return ::sendto(m_socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                        sizeof(address)) == ssize_t(datagram.size());
    }

    // The next datagram, or none within the timeout.
    std::optional<Bytes> Receive(std::chrono::milliseconds timeout = kEventTimeout)
    {
        pollfd entry{m_socket, POLLIN, 0};
        if(::poll(&entry, 1, int(timeout.count())) <= 0)
        {
            return std::nullopt;
        }
        uint8_t datagram[4096];
        const ssize_t received = ::recv(m_socket, datagram, sizeof(datagram), 0);
        if(received < 0)
        {
            return std::nullopt;
        }
        return Bytes(datagram, datagram + received);
    }

    // The next datagram whose first byte is type and, for hellos and goodbyes, that announces port.
    std::optional<Bytes> ReceiveAnnouncement(uint8_t type, uint16_t port)
    {
        const Clock::time_point deadline = Clock::now() + kEventTimeout;
        while(Clock::now() < deadline)
        {
            const std::optional<Bytes> datagram = Receive(std::chrono::milliseconds(100));
            if(datagram.has_value() && !datagram->empty() && (*datagram)[0] == type && AnnouncedPort(*datagram) == port)
            {
                return datagram;
            }
        }
        return std::nullopt;
    }

    // The TCP port a hello or goodbye announces (0 for anything else).
    static uint16_t AnnouncedPort(const Bytes& datagram)
    {
        if(datagram.size() == DiscoveryDatagram::kGoodbyeBytes && datagram[0] == DiscoveryDatagram::kGoodbye)
        {
            DiscoveryDatagram::Goodbye goodbye{};
            std::memcpy(&goodbye, datagram.data(), sizeof(goodbye));
            return goodbye.tcpPort;
        }
        if(datagram.size() >= DiscoveryDatagram::kMinHelloBytes && datagram[0] == DiscoveryDatagram::kHello)
        {
            DiscoveryDatagram::HelloEnd end{};
            std::memcpy(&end, datagram.data() + datagram.size() - sizeof(end), sizeof(end));
            return end.tcpPort;
        }
        return 0;
    }

private:
    int m_socket = -1;
    bool m_bound = false;
};

} // namespace orle::test
