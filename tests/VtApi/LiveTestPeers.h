#pragma once

// The other ends of the live output, written with plain POSIX sockets so that the tests do not check the library's
// socket layer with itself: a test viewer that connects over TCP and decodes the record stream, and a UDP peer
// that listens for announcements on 127.0.0.1:9961 or sends probes to 127.0.0.1:9960. Loopback only.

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
#include <thread>
#include <vector>

namespace orle::test
{

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Generous: the tests wait for events, and only a broken build ever reaches these limits.
constexpr std::chrono::seconds kEventTimeout{30};

inline uint64_t ReadLittleEndian(const uint8_t* bytes, size_t count)
{
    uint64_t value = 0;
    for(size_t i = count; i > 0; --i)
    {
        value = (value << 8) | bytes[i - 1];
    }
    return value;
}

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

// One record of the live stream, decoded by a reader that follows the wire layout independently of the writer.
struct WireRecord
{
    uint8_t type = 0;
    uint16_t length = 0;
    // Counter or channel id (3, 4, 5, 7, 8, 9); recurring index for 6, 7.
    uint16_t id = 0;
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

inline std::optional<WireRecord> DecodeRecord(const uint8_t* data, size_t length)
{
    static constexpr size_t kFixed[13] = {0, 0, 0, 9, 16, 9, 11, 22, 22, 18, 11, 0, 23};
    WireRecord record;
    record.length = uint16_t(ReadLittleEndian(data, 2));
    record.type = data[2];
    if(record.length != length || length < 3 || record.type >= 13 || kFixed[record.type] == 0 ||
       length < kFixed[record.type])
    {
        return std::nullopt;
    }
    const auto text = [&](size_t offset)
    {
        return std::string(reinterpret_cast<const char*>(data) + offset, length - offset);
    };
    switch(record.type)
    {
        case 3:
        case 5:
            record.id = uint16_t(ReadLittleEndian(data + 3, 2));
            record.color = int32_t(ReadLittleEndian(data + 5, 4));
            record.text = text(9);
            break;
        case 4:
            record.id = uint16_t(ReadLittleEndian(data + 3, 2));
            record.time = ReadLittleEndian(data + 5, 7);
            std::memcpy(&record.value, data + 12, 4);
            break;
        case 6:
            record.recurringIndex = uint32_t(ReadLittleEndian(data + 3, 4));
            record.color = int32_t(ReadLittleEndian(data + 7, 4));
            record.text = text(11);
            break;
        case 7:
        case 8:
            record.id = uint16_t(ReadLittleEndian(data + 3, 2));
            record.sequence = ReadLittleEndian(data + 5, 6);
            record.time = ReadLittleEndian(data + 11, 7);
            if(record.type == 7)
            {
                record.recurringIndex = uint32_t(ReadLittleEndian(data + 18, 4));
            }
            else
            {
                record.color = int32_t(ReadLittleEndian(data + 18, 4));
            }
            record.text = text(22);
            break;
        case 9:
            record.id = uint16_t(ReadLittleEndian(data + 3, 2));
            record.sequence = ReadLittleEndian(data + 5, 6);
            record.time = ReadLittleEndian(data + 11, 7);
            break;
        case 10:
            record.time = ReadLittleEndian(data + 3, 7);
            record.text = std::string(reinterpret_cast<const char*>(data) + 10);
            break;
        case 12:
            record.time = ReadLittleEndian(data + 3, 7);
            record.endTime = ReadLittleEndian(data + 10, 7);
            record.id = uint16_t(ReadLittleEndian(data + 17, 2));
            record.targetId = uint16_t(ReadLittleEndian(data + 19, 2));
            record.sourceDepth = data[21];
            record.targetDepth = data[22];
            break;
        default:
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
        while(m_pending.size() - offset >= 2)
        {
            const size_t length = size_t(ReadLittleEndian(m_pending.data() + offset, 2));
            if(length < 3 || length > 1024)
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
        if(datagram.size() == 7 && datagram[0] == 11)
        {
            return uint16_t(ReadLittleEndian(datagram.data() + 5, 2));
        }
        if(datagram.size() >= 15 && datagram[0] == 2)
        {
            return uint16_t(ReadLittleEndian(datagram.data() + datagram.size() - 8, 2));
        }
        return 0;
    }

private:
    int m_socket = -1;
    bool m_bound = false;
};

} // namespace orle::test
