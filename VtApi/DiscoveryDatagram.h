#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orle
{

// The three UDP datagrams through which viewers find instrumented programs without configuration. Viewers
// broadcast a one-byte probe to port 9960; a program whose TCP output runs, and that no viewer is connected to,
// answers with a hello to the probe's sender, and announces itself with a hello to port 9961 when its output
// starts and a goodbye when it stops. All fields are packed and little-endian:
//
//   probe    | u8 1 |                                                                         1 byte
//   hello    | u8 2 | u32 version | host name | 0 | application name | 0 | u16 port | u48 pid |  15 to 143 bytes
//   goodbye  | u8 11 | u32 version | u16 port |                                                7 bytes
//
// The version is 0x02000000 (major 2 in the top byte). Names are cut to 64 bytes on a character boundary.
//
// Owns nothing: static builders and the probe test. Any thread.
class DiscoveryDatagram
{
public:
    static constexpr uint16_t kProbePort = 9960;
    static constexpr uint16_t kAnnouncementPort = 9961;
    static constexpr uint32_t kProtocolVersion = 0x02000000;
    static constexpr uint8_t kProbe = 1;
    static constexpr uint8_t kHello = 2;
    static constexpr uint8_t kGoodbye = 11;
    static constexpr size_t kMaxNameBytes = 64;
    static constexpr size_t kMaxHelloBytes = 15 + 2 * kMaxNameBytes;
    static constexpr size_t kGoodbyeBytes = 7;

    using HelloBuffer = std::array<uint8_t, kMaxHelloBytes>;
    using GoodbyeBuffer = std::array<uint8_t, kGoodbyeBytes>;

    // Fills buffer with a hello and returns its length. processId keeps its low 48 bits.
    static size_t BuildHello(HelloBuffer& buffer, std::string_view hostName, std::string_view applicationName,
                             uint16_t tcpPort, uint64_t processId);
    [[nodiscard]] static GoodbyeBuffer BuildGoodbye(uint16_t tcpPort);
    // Exactly one byte of value 1.
    [[nodiscard]] static bool IsProbe(const uint8_t* data, size_t length);
};

} // namespace orle
