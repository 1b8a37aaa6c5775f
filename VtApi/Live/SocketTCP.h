#pragma once

#include "Live/Socket.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orle
{

// A TCP socket of the live output: the listening socket that waits for a viewer, the connection to that viewer,
// and (for tests and tools) a client connection. Every transfer is non-blocking underneath; SendAll waits for room
// in short steps and gives up on a peer that accepts nothing for too long, so a viewer that stops reading can never
// hold the profiled program forever. Sends never raise SIGPIPE.
//
// Owns its descriptor (see Socket). Move-only; one thread at a time.
class SocketTCP final : public Socket
{
public:
    // What SendAll achieved.
    enum class SendOutcome : uint8_t
    {
        // Every byte went to the system.
        Sent,
        // The connection failed (reset, closed); the socket is closed.
        Failed,
        // No byte could be sent for the stall limit, or the caller's proceed test said stop; the socket stays open
        // and the stream is cut in the middle of a record, so the caller must drop the connection.
        GaveUp,
    };

    // How long one wait for room lasts before the caller's proceed test and the stall limit are looked at again.
    static constexpr int kWritableWaitMilliseconds = 5;

    SocketTCP() = default;

    // Listens on all local addresses on the port ("0": the system chooses), with a backlog of 1, non-blocking. The
    // address is used exclusively (no SO_REUSEADDR), so a second listener on a port in use fails. Invalid on
    // failure.
    [[nodiscard]] static SocketTCP CreateListenSocket(std::string_view portText);
    // Connects (blocking) to "host:port", then switches to non-blocking mode. Invalid on failure.
    [[nodiscard]] static SocketTCP CreateClientSocket(std::string_view endpoint);
    // Accepts one waiting connection from a listening socket in non-blocking mode and formats its peer address as
    // "a.b.c.d:port". Invalid when nothing was waiting or a step failed.
    [[nodiscard]] static SocketTCP Accept(const SocketTCP& listener, std::string& peer);

    // Sends the whole buffer. While the system takes nothing, waits up to kWritableWaitMilliseconds at a time for
    // room; between waits it asks proceed (when given) whether to go on, and gives up when no byte went out for
    // stallLimitNanoseconds.
    [[nodiscard]] SendOutcome SendAll(const void* data, size_t length, int64_t stallLimitNanoseconds,
                                      const std::function<bool()>& proceed = {});

    // One receive of at most capacity bytes. True with the count when bytes arrived, true with 0 when nothing is
    // there yet; false (length 0) when the peer closed the connection or it failed.
    [[nodiscard]] bool Read(void* buffer, size_t capacity, size_t& length);

private:
    explicit SocketTCP(int descriptor)
        : Socket(descriptor)
    {
    }
};

} // namespace orle
