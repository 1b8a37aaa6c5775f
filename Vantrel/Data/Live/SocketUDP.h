#pragma once

#include "Data/Live/HostAddress.h"
#include "Data/Live/Socket.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orle
{

// The viewer's UDP socket: discovery's socket bound to port 9961 on every IPv4 address, non-blocking, with
// broadcast allowed for the probes. Owns its descriptor (Socket); used by the discovery thread alone.
class SocketUDP : public Socket
{
public:
    static constexpr size_t kMaxDatagramBytes = 2400;

    // A socket bound to port on every IPv4 address, non-blocking. Null after a logged error when it cannot be
    // created or bound (another viewer holds the port: the bind is exclusive).
    [[nodiscard]] static std::unique_ptr<SocketUDP> Create(uint16_t port);

    [[nodiscard]] bool SetBroadcast(bool enabled);

    // Waits up to timeoutMs for a datagram; false on time-out, error or an invalid socket.
    [[nodiscard]] bool WaitReadable(uint32_t timeoutMs);

    // Takes the next waiting datagram of 1 to kMaxDatagramBytes bytes into buffer (at least kMaxDatagramBytes
    // long). Datagrams that are empty or longer are dropped on the way (their size is known through MSG_TRUNC, so a
    // cut one is never mistaken for a whole one). False when none is waiting.
    [[nodiscard]] bool ReceiveFrom(uint8_t* buffer, size_t& byteCount, HostAddress& sender);

    // Sends size bytes to destination; false, with "Socket sendto error: <text>", when the whole datagram did not go.
    bool SendTo(const void* data, size_t size, const HostAddress& destination);

private:
    explicit SocketUDP(int descriptor)
        : Socket(descriptor)
    {
    }
};

} // namespace orle
