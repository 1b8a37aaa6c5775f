/*
 * Lays out discovery datagrams byte by byte in fixed arrays. A hello is the prefix, then the host
 * name and the application name each followed by a zero byte, then the fixed tail with the TCP
 * port and the process id. A goodbye is one fixed struct. Every piece goes in by memcpy, so the
 * buffer needs no particular alignment.
 */
#include "Live/DiscoveryDatagramWriter.h"

#include "Platform/OsThread.h"

#include <cstring>

namespace orle
{

namespace
{

size_t PutName(uint8_t* out, std::string_view name)
{
    // The name ends at its first NUL before it is cut, so "ab\0cd" writes three bytes: a, b and
    // the terminator.
    const std::string_view cut = CutUtf8(name.substr(0, name.find('\0')), DiscoveryDatagram::kMaxNameBytes);
    if(!cut.empty())
    {
        std::memcpy(out, cut.data(), cut.size());
    }
    out[cut.size()] = 0;
    return cut.size() + 1;
}

} // namespace

size_t DiscoveryDatagramWriter::BuildHello(HelloBuffer& buffer, std::string_view hostName,
                                           std::string_view applicationName, uint16_t tcpPort, uint64_t processId)
{
    uint8_t* out = buffer.data();
    const DiscoveryDatagram::Prefix prefix{DiscoveryDatagram::kHello, DiscoveryDatagram::kProtocolVersion};
    std::memcpy(out, &prefix, sizeof(prefix));
    size_t length = sizeof(prefix);
    length += PutName(out + length, hostName);
    length += PutName(out + length, applicationName);
    DiscoveryDatagram::HelloEnd end{};
    end.tcpPort = tcpPort;
    // Only sizeof(end.processId) bytes are copied from the start of the 64-bit value, which on a
    // little-endian machine are its low bytes.
    std::memcpy(end.processId, &processId, sizeof(end.processId));
    std::memcpy(out + length, &end, sizeof(end));
    return length + sizeof(end);
}

DiscoveryDatagramWriter::GoodbyeBuffer DiscoveryDatagramWriter::BuildGoodbye(uint16_t tcpPort)
{
    const DiscoveryDatagram::Goodbye goodbye{{DiscoveryDatagram::kGoodbye, DiscoveryDatagram::kProtocolVersion},
                                             tcpPort};
    GoodbyeBuffer buffer{};
    std::memcpy(buffer.data(), &goodbye, sizeof(goodbye));
    return buffer;
}

} // namespace orle
