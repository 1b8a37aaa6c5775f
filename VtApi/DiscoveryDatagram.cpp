/*
 * Builds the hello and goodbye discovery datagrams and recognises a probe. BuildHello writes its
 * fields one after another, each helper returning the bytes it wrote so the running length
 * advances; BuildGoodbye writes at fixed offsets.
 */
#include "DiscoveryDatagram.h"

#include "Platform/OsThread.h"

#include <cstring>

namespace orle
{

namespace
{

size_t PutUnsigned(uint8_t* out, uint64_t value, size_t count)
{
    for(size_t i = 0; i < count; ++i)
    {
        // Little-endian: byte i takes bits 8i to 8i+7, so port 9961 (0x26E9) becomes E9 26; a
        // count of 6 drops a process id's top 16 bits.
        out[i] = uint8_t(value >> (8 * i));
    }
    return count;
}

size_t PutName(uint8_t* out, std::string_view name)
{
    // Ending the name at its first NUL keeps the terminator the field's only zero byte.
    const std::string_view cut = CutUtf8(name.substr(0, name.find('\0')), DiscoveryDatagram::kMaxNameBytes);
    if(!cut.empty())
    {
        std::memcpy(out, cut.data(), cut.size());
    }
    out[cut.size()] = 0;
    // At most 65 bytes, so 1+4+65+65+2+6 stays within the 143-byte buffer.
    return cut.size() + 1;
}

} // namespace

size_t DiscoveryDatagram::BuildHello(HelloBuffer& buffer, std::string_view hostName, std::string_view applicationName,
                                     uint16_t tcpPort, uint64_t processId)
{
    uint8_t* out = buffer.data();
    size_t length = 0;
    out[length++] = kHello;
    length += PutUnsigned(out + length, kProtocolVersion, 4);
    length += PutName(out + length, hostName);
    length += PutName(out + length, applicationName);
    length += PutUnsigned(out + length, tcpPort, 2);
    length += PutUnsigned(out + length, processId, 6);
    return length;
}

DiscoveryDatagram::GoodbyeBuffer DiscoveryDatagram::BuildGoodbye(uint16_t tcpPort)
{
    GoodbyeBuffer buffer{};
    buffer[0] = kGoodbye;
    PutUnsigned(buffer.data() + 1, kProtocolVersion, 4);
    PutUnsigned(buffer.data() + 5, tcpPort, 2);
    return buffer;
}

bool DiscoveryDatagram::IsProbe(const uint8_t* data, size_t length)
{
    return length == 1 && data[0] == kProbe;
}

} // namespace orle
