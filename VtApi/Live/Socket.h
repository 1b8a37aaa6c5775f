#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orle
{

// One IPv4 socket descriptor of the library's live output, closed when the object dies. The base of SocketTCP and
// SocketUDP, which add the factories and the transfers of their kind; this class has the operations both share.
//
// Owns the descriptor (or none: -1). Move-only, so a descriptor has exactly one owner; Release() hands it out of
// the object. Used by one thread at a time (the TCP host thread, or a test); it has no lock. Nothing here logs: the
// callers decide what to report, with GetSocketErrorText() read right after a failure.
class Socket
{
public:
    Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    // Shuts the socket down in both directions and closes it.
    ~Socket();

    [[nodiscard]] bool IsValid() const { return m_descriptor >= 0; }
    [[nodiscard]] int GetDescriptor() const { return m_descriptor; }
    // Gives up ownership: the caller closes the returned descriptor (-1 when there was none).
    [[nodiscard]] int Release();
    // Shuts down both directions and closes; nothing when already closed.
    void Close();

    // Whether a read (or an accept) would not block, without waiting.
    [[nodiscard]] bool IsReadable() const;
    // Whether a write would not block, waiting at most timeoutMilliseconds.
    [[nodiscard]] bool IsWritable(int timeoutMilliseconds) const;
    [[nodiscard]] bool SetNonBlocking();
    [[nodiscard]] bool SetSendBufferSize(int bytes);
    [[nodiscard]] bool SetReceiveBufferSize(int bytes);
    // 0 when the size cannot be read.
    [[nodiscard]] int GetSendBufferSize() const;
    [[nodiscard]] int GetReceiveBufferSize() const;
    // The bound address as "a.b.c.d:port".
    [[nodiscard]] bool GetLocalAddress(std::string& address) const;
    // The bound port; none when it cannot be read.
    [[nodiscard]] std::optional<uint16_t> GetLocalPort() const;

protected:
    explicit Socket(int descriptor)
        : m_descriptor(descriptor)
    {
    }

private:
    int m_descriptor = -1;
};

} // namespace orle
