/*
 * Converts IPv4 addresses between dotted text and network-order values with inet_pton and
 * inet_ntop, and builds endpoints that carry the port as text and a key.
 */
#include "Data/Live/HostAddress.h"

#include <arpa/inet.h>
#include <utility>

namespace orle
{

IPv4Address IPv4Address::FromText(const std::string& text)
{
    IPv4Address address;
    address.text = text;
    in_addr parsed{};
    address.value = inet_pton(AF_INET, text.c_str(), &parsed) == 1 ? parsed.s_addr : 0;
    return address;
}

IPv4Address IPv4Address::FromValue(uint32_t networkOrderValue)
{
    IPv4Address address;
    address.value = networkOrderValue;
    in_addr raw{};
    raw.s_addr = networkOrderValue;
    char buffer[INET_ADDRSTRLEN] = {};
    address.text = inet_ntop(AF_INET, &raw, buffer, sizeof(buffer)) != nullptr ? std::string(buffer) : std::string();
    return address;
}

bool IPv4Address::IsLoopback() const
{
    return (ntohl(value) >> 24) == 127;
}

HostAddress::HostAddress(IPv4Address hostAddress, uint16_t hostPort)
    : address(std::move(hostAddress))
    , portText(std::to_string(hostPort))
    , port(hostPort)
{
    key = address.text + ":" + portText;
}

} // namespace orle
