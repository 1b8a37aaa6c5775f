#pragma once

#include "Protocol/DiscoveryDatagram.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orle
{

// Takes apart the hellos and goodbyes (DiscoveryDatagram) that the discovery service receives. A datagram that is
// cut short, or whose names are not terminated within it, gives no value, like a datagram of another type. Names
// are kept as the bytes received, at most DiscoveryDatagram::kMaxNameBytes each, so a longer name from a foreign
// sender cannot grow an entry.
//
// Owns nothing: static readers. Any thread.
class DiscoveryDatagramReader
{
public:
    struct Hello
    {
        uint32_t version = 0;
        std::string hostName;
        std::string applicationName;
        uint16_t tcpPort = 0;
        uint64_t processId = 0;
    };

    struct Goodbye
    {
        uint32_t version = 0;
        uint16_t tcpPort = 0;
    };

    // The hello in data, whatever its version (the caller decides which versions it accepts).
    [[nodiscard]] static std::optional<Hello> ReadHello(const uint8_t* data, size_t size);
    [[nodiscard]] static std::optional<Goodbye> ReadGoodbye(const uint8_t* data, size_t size);
};

} // namespace orle
