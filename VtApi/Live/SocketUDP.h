#pragma once

#include "Live/Socket.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct sockaddr_in;

namespace orle
{

// A UDP socket of the discovery exchange: the library's socket on the probe port, on which it also sends its
// hellos and goodbyes, and (for tests and tools) a socket on the announcement port. Non-blocking; sends never
// raise SIGPIPE.
//
// Owns its descriptor (see Socket). Move-only; one thread at a time.
class SocketUDP final : public Socket
{
public:
    // The largest datagram ReceiveFrom takes; longer ones are cut.
    static constexpr size_t kReceiveBufferBytes = 2400;

    // Whether other sockets may bind the same port too.
    enum class AddressUse : uint8_t
    {
        Exclusive,
        Shared,
    };

    SocketUDP() = default;

    // Bound to "host:port" (an empty host: all local addresses), non-blocking. Invalid on failure.
    [[nodiscard]] static SocketUDP CreateBound(std::string_view endpoint, AddressUse use);
    // The library's discovery socket: all local addresses, the given port (9960 for the library), SO_REUSEADDR so
    // that every instrumented program on the machine can bind it. Broadcast is not allowed yet (SetBroadcast).
    [[nodiscard]] static SocketUDP CreateDiscoverySocket(uint16_t port);

    [[nodiscard]] bool SetBroadcast();

    // One datagram to "host:port"; true only when all of it was sent.
    [[nodiscard]] bool SendTo(const void* data, size_t length, std::string_view endpoint);
    [[nodiscard]] bool SendTo(const void* data, size_t length, const sockaddr_in& address);

    // One datagram of at most capacity bytes, and its sender. False when nothing was waiting, the datagram was empty
    // or receiving failed.
    [[nodiscard]] bool ReceiveFrom(void* buffer, size_t capacity, size_t& length, sockaddr_in& sender);

private:
    explicit SocketUDP(int descriptor)
        : Socket(descriptor)
    {
    }
};

} // namespace orle
