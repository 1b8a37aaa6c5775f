#pragma once

#include "Protocol/DiscoveryDatagram.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orle
{

// Builds the hello and the goodbye (DiscoveryDatagram) that the TCP host thread sends. Names are cut to
// DiscoveryDatagram::kMaxNameBytes on a UTF-8 character boundary and end at their first NUL, which terminates them
// on the wire.
//
// Owns nothing: static builders. Any thread.
class DiscoveryDatagramWriter
{
public:
    using HelloBuffer = std::array<uint8_t, DiscoveryDatagram::kMaxHelloBytes>;
    using GoodbyeBuffer = std::array<uint8_t, DiscoveryDatagram::kGoodbyeBytes>;

    // Fills buffer with a hello and returns its length. processId keeps its low 48 bits.
    static size_t BuildHello(HelloBuffer& buffer, std::string_view hostName, std::string_view applicationName,
                             uint16_t tcpPort, uint64_t processId);
    [[nodiscard]] static GoodbyeBuffer BuildGoodbye(uint16_t tcpPort);
};

} // namespace orle
