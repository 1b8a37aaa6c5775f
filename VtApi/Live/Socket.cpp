/*
 * Implements the socket operations shared by SocketTCP and SocketUDP on a raw descriptor, where -1
 * means none. Every operation checks for -1 first and reports failure as false, 0 or none without
 * calling the system. Moves hand the descriptor over and leave -1 behind, so only one object
 * closes it. Readiness comes from a single poll call, and sizes and addresses come from getsockopt
 * and getsockname.
 */
#include "Live/Socket.h"

#include "Live/SocketUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace orle
{

Socket::Socket(Socket&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

Socket& Socket::operator=(Socket&& other) noexcept
{
    // Without this check, a self-move would close the descriptor and then take back -1 from
    // itself.
    if(this != &other)
    {
        // Any descriptor this object already held is closed before it takes the other's.
        Close();
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

Socket::~Socket()
{
    Close();
}

int Socket::Release()
{
    return std::exchange(m_descriptor, -1);
}

void Socket::Close()
{
    if(m_descriptor < 0)
    {
        return;
    }
    // The shutdown tells a connected peer at once, even if another copy of the descriptor (a forked child) lives on.
    ::shutdown(m_descriptor, SHUT_RDWR);
    ::close(m_descriptor);
    m_descriptor = -1;
}

bool Socket::IsReadable() const
{
    if(m_descriptor < 0)
    {
        return false;
    }
    pollfd entry{m_descriptor, POLLIN, 0};
    // An error or a hang-up counts as readable, so the caller's next read reports it at once
    // instead of waiting for data.
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

bool Socket::IsWritable(int timeoutMilliseconds) const
{
    if(m_descriptor < 0)
    {
        return false;
    }
    pollfd entry{m_descriptor, POLLOUT, 0};
    // Only POLLOUT counts here, so an error or a hang-up returns false, as does a timeout.
    return ::poll(&entry, 1, timeoutMilliseconds) == 1 && (entry.revents & POLLOUT) != 0;
}

bool Socket::SetNonBlocking()
{
    if(m_descriptor < 0)
    {
        return false;
    }
    const int flags = ::fcntl(m_descriptor, F_GETFL, 0);
    // The existing status flags are read first and kept, with O_NONBLOCK added to them.
    return flags >= 0 && ::fcntl(m_descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool Socket::SetSendBufferSize(int bytes)
{
    return m_descriptor >= 0 && ::setsockopt(m_descriptor, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes)) == 0;
}

bool Socket::SetReceiveBufferSize(int bytes)
{
    return m_descriptor >= 0 && ::setsockopt(m_descriptor, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)) == 0;
}

int Socket::GetSendBufferSize() const
{
    int bytes = 0;
    socklen_t length = sizeof(bytes);
    // A failed query returns 0, the same value as an unknown size.
    if(m_descriptor < 0 || ::getsockopt(m_descriptor, SOL_SOCKET, SO_SNDBUF, &bytes, &length) != 0)
    {
        return 0;
    }
    return bytes;
}

int Socket::GetReceiveBufferSize() const
{
    int bytes = 0;
    socklen_t length = sizeof(bytes);
    if(m_descriptor < 0 || ::getsockopt(m_descriptor, SOL_SOCKET, SO_RCVBUF, &bytes, &length) != 0)
    {
        return 0;
    }
    return bytes;
}

bool Socket::GetLocalAddress(std::string& address) const
{
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    if(m_descriptor < 0 || ::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    {
        return false;
    }
    return SocketUtils::SocketAddressToHostAddress(local, address);
}

std::optional<uint16_t> Socket::GetLocalPort() const
{
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    // An address of another family gives none rather than reading sin_port from a different
    // layout.
    if(m_descriptor < 0 || ::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
       local.sin_family != AF_INET)
    {
        return std::nullopt;
    }
    // The port is stored in network byte order, and ntohs returns it in host order.
    return ntohs(local.sin_port);
}

} // namespace orle
