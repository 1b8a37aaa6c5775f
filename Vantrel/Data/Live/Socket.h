#pragma once

#include <cstdint>

namespace orle
{

// The base of the viewer's sockets: owns one POSIX socket descriptor (-1 when none is open) and nothing else.
//
// Shutting down and closing are separate steps on purpose. Another thread may shut a socket down to end a session
// (the user's disconnect, the disk floor): that wakes a reader blocked in poll or recv, which then sees the end of
// the stream. Only the owner closes the descriptor, and only after every thread that used it has ended, because
// Linux hands a closed descriptor number to the next open at once and a late reader would read someone else's
// file. Shutdown may therefore run on any thread; Close, the destructor and everything else run on the thread that
// owns the socket (or while no other thread uses it).
class Socket
{
public:
    virtual ~Socket();

    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    [[nodiscard]] bool IsValid() const { return m_descriptor >= 0; }
    [[nodiscard]] int GetDescriptor() const { return m_descriptor; }

    // Makes the socket blocking or not. False, with a warning, when the descriptor refuses.
    [[nodiscard]] bool SetBlockingState(bool blocking);

    // Shuts both directions down without closing the descriptor. Any thread; harmless when already shut down.
    void Shutdown();

    // Shuts down and closes the descriptor; afterwards the socket is invalid. Owner only.
    void Close();

    // Gives the descriptor up to the caller without closing it.
    [[nodiscard]] int Release();

protected:
    explicit Socket(int descriptor);

private:
    int m_descriptor = -1;
};

} // namespace orle
