/*
 * Parses discovery hellos and goodbyes from raw datagram bytes. Fixed parts are copied out with
 * memcpy into the protocol structs, so data needs no alignment. A hello's two names are
 * NUL-terminated texts that lie between its prefix and its fixed tail; ReadName reads them in
 * order, moving one shared offset forward. Any check that fails yields no value, never a partial
 * one.
 */
#include "Data/Live/DiscoveryDatagramReader.h"

#include <algorithm>
#include <cstring>

namespace orle
{

namespace
{

// The text that starts at offset and ends at a NUL inside the datagram, cut to the names' limit; offset moves past
// the NUL. False when the NUL is missing.
bool ReadName(const uint8_t* data, size_t size, size_t& offset, std::string& name)
{
    // When offset has reached size, the code does not call memchr and treats the NUL as missing.
    const void* end = offset < size ? std::memchr(data + offset, 0, size - offset) : nullptr;
    if(end == nullptr)
    {
        return false;
    }
    // The length excludes the NUL. For example, with "ab" and its NUL at offset 8, the length is 2
    // and the offset becomes 11.
    const size_t length = size_t(static_cast<const uint8_t*>(end) - (data + offset));
    name.assign(reinterpret_cast<const char*>(data + offset), std::min(length, DiscoveryDatagram::kMaxNameBytes));
    offset += length + 1;
    return true;
}

} // namespace

std::optional<DiscoveryDatagramReader::Hello> DiscoveryDatagramReader::ReadHello(const uint8_t* data, size_t size)
{
    DiscoveryDatagram::Prefix prefix{};
    if(size < sizeof(prefix))
    {
        return std::nullopt;
    }
    std::memcpy(&prefix, data, sizeof(prefix));
    if(prefix.type != DiscoveryDatagram::kHello)
    {
        return std::nullopt;
    }
    Hello hello;
    hello.version = prefix.version;
    size_t offset = sizeof(prefix);
    DiscoveryDatagram::HelloEnd end{};
    // ReadName only moves past a NUL it found, so offset never exceeds size and the subtraction
    // cannot wrap.
    if(!ReadName(data, size, offset, hello.hostName) || !ReadName(data, size, offset, hello.applicationName) ||
       size - offset < sizeof(end))
    {
        return std::nullopt;
    }
    std::memcpy(&end, data + offset, sizeof(end));
    hello.tcpPort = end.tcpPort;
    // processId is copied from the tail's byte array byte for byte rather than read as an integer.
    std::memcpy(&hello.processId, end.processId, sizeof(end.processId));
    return hello;
}

std::optional<DiscoveryDatagramReader::Goodbye> DiscoveryDatagramReader::ReadGoodbye(const uint8_t* data, size_t size)
{
    DiscoveryDatagram::Goodbye goodbye{};
    if(size < sizeof(goodbye))
    {
        return std::nullopt;
    }
    std::memcpy(&goodbye, data, sizeof(goodbye));
    if(goodbye.prefix.type != DiscoveryDatagram::kGoodbye)
    {
        return std::nullopt;
    }
    return Goodbye{goodbye.prefix.version, goodbye.tcpPort};
}

} // namespace orle
