#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace orle
{

// The three UDP datagrams through which viewers find instrumented programs without configuration: the one
// definition that the library's writer (VtApi/Live/DiscoveryDatagramWriter) and the viewer's reader
// (Vantrel/Data/Live/DiscoveryDatagramReader) both use. Viewers broadcast a one-byte probe to port 9960; a program
// whose TCP output runs, and that no viewer is connected to, answers with a hello to the probe's sender, and
// announces itself with a hello to port 9961 when its output starts and a goodbye when it stops. All fields are
// packed and little-endian:
//
//   probe    | u8 1 |                                                                         1 byte
//   hello    | Prefix: u8 2, u32 version | host name | 0 | application name | 0 | HelloEnd: u16 port, u48 pid |
//                                                                                               15 to 143 bytes
//   goodbye  | u8 11 | u32 version | u16 port |                                                7 bytes
//
// The version is 0x02000000 (major 2 in the top byte); a viewer accepts a hello of major 2 or more. Each name is
// at most kMaxNameBytes.
//
// Owns nothing: layouts, ports and limits. Any thread.
class DiscoveryDatagram
{
public:
    static_assert(std::endian::native == std::endian::little, "the datagram structs are laid out little-endian");

    static constexpr uint16_t kProbePort = 9960;
    static constexpr uint16_t kAnnouncementPort = 9961;
    static constexpr uint32_t kProtocolVersion = 0x02000000;
    static constexpr uint32_t kMinAcceptedMajorVersion = 2;
    static constexpr uint8_t kProbe = 1;
    static constexpr uint8_t kHello = 2;
    static constexpr uint8_t kGoodbye = 11;
    static constexpr size_t kMaxNameBytes = 64;

#pragma pack(push, 1)
    // The start of a hello and of a goodbye.
    struct Prefix
    {
        uint8_t type;
        uint32_t version;
    };

    // What follows the two NUL-terminated names of a hello.
    struct HelloEnd
    {
        uint16_t tcpPort;
        uint8_t processId[6];
    };

    struct Goodbye
    {
        Prefix prefix;
        uint16_t tcpPort;
    };
#pragma pack(pop)

    static constexpr size_t kMinHelloBytes = sizeof(Prefix) + 2 + sizeof(HelloEnd);
    static constexpr size_t kMaxHelloBytes = kMinHelloBytes + 2 * kMaxNameBytes;
    static constexpr size_t kGoodbyeBytes = sizeof(Goodbye);

    [[nodiscard]] static constexpr uint32_t GetMajorVersion(uint32_t version)
    {
        return version >> 24;
    }

    // Exactly one byte of value 1.
    [[nodiscard]] static bool IsProbe(const uint8_t* data, size_t length)
    {
        return length == 1 && data[0] == kProbe;
    }
};

static_assert(sizeof(DiscoveryDatagram::Prefix) == 5 && offsetof(DiscoveryDatagram::Prefix, version) == 1);
static_assert(sizeof(DiscoveryDatagram::HelloEnd) == 8 && offsetof(DiscoveryDatagram::HelloEnd, processId) == 2);
static_assert(sizeof(DiscoveryDatagram::Goodbye) == 7 && offsetof(DiscoveryDatagram::Goodbye, tcpPort) == 5);
static_assert(DiscoveryDatagram::kMinHelloBytes == 15 && DiscoveryDatagram::kMaxHelloBytes == 143);

} // namespace orle
