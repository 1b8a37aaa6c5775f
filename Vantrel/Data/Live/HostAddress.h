#pragma once

#include <cstdint>
#include <string>

namespace orle
{

// One IPv4 address in its two forms, always kept together: the dotted text and the 32-bit value in network byte
// order (as inet_pton gives it). A text that does not parse gives the value 0; a value whose text cannot be made
// gives the empty text.
struct IPv4Address
{
    std::string text = "0.0.0.0";
    uint32_t value = 0;

    IPv4Address() = default;
    [[nodiscard]] static IPv4Address FromText(const std::string& text);
    [[nodiscard]] static IPv4Address FromValue(uint32_t networkOrderValue);

    // Whether the address lies in 127.0.0.0/8.
    [[nodiscard]] bool IsLoopback() const;
};

// An IPv4 endpoint of the viewer's socket layer: the address, the port in host byte order and as text, and the key
// "address:port" by which discovered programs are told apart. A plain value; any thread.
struct HostAddress
{
    IPv4Address address;
    std::string portText;
    uint16_t port = 0;
    std::string key;

    HostAddress() = default;
    HostAddress(IPv4Address hostAddress, uint16_t hostPort);
};

} // namespace orle
