#pragma once

#include "Data/Live/HostAddress.h"
#include "Data/Live/Socket.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orle
{

// A connected, non-blocking TCP client socket: the live client's connection to an instrumented program. Owns its
// descriptor (Socket). Reads happen on the live read thread alone; Shutdown may come from any thread (Socket).
class SocketTCP : public Socket
{
public:
    // How a read ended. Kept as the numbers the live client stores as its read status.
    enum class ReadStatus : int32_t
    {
        Ok = 0,     // bytes were read, or none were waiting
        Error = 1,  // a socket error (logged)
        Closed = 2, // the peer closed the connection
    };

    static constexpr uint32_t kConnectTimeoutMs = 3000;

    // Connects to the address with a non-blocking connect that gives up after kConnectTimeoutMs, and returns the
    // connected socket, non-blocking. Null, after "Could not connect to server. (<error text>)", when the address
    // does not parse or the connection is refused, fails or times out.
    [[nodiscard]] static std::unique_ptr<SocketTCP> CreateClientSocket(const HostAddress& address);

    // One recv of at most capacity bytes. bytesRead is always set: the count received, 0 when nothing was waiting,
    // on an error and on the end of the stream.
    [[nodiscard]] ReadStatus Read(void* buffer, size_t capacity, size_t& bytesRead);

private:
    explicit SocketTCP(int descriptor)
        : Socket(descriptor)
    {
    }
};

} // namespace orle
