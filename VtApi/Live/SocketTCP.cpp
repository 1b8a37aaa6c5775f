/*
 * Builds the listening, accepted and client TCP sockets over the resolver in SocketUtils and moves
 * bytes on them without blocking the caller. Listening and accepted sockets are non-blocking from
 * creation, while a client connects blocking and only then switches over. SendAll and Read both
 * pass MSG_DONTWAIT, so each system call returns at once when there is no room or no data, and
 * only SendAll loops, with its own stall clock. Every failed factory returns a
 * default-constructed, invalid socket.
 */
#include "Live/SocketTCP.h"

#include "Live/SocketUtils.h"
#include "Platform/Clock.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orle
{

SocketTCP SocketTCP::CreateListenSocket(std::string_view portText)
{
    // The leading colon leaves the host empty, so the socket binds to every local address; "0"
    // lets the system pick the port.
    const std::optional<sockaddr_in> address = SocketUtils::ResolveEndpoint(":" + std::string(portText), SOCK_STREAM);
    if(!address.has_value())
    {
        return SocketTCP();
    }
    // Non-blocking, so that an accept with nothing waiting returns at once instead of holding the host thread.
    SocketTCP listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if(!listener.IsValid())
    {
        return SocketTCP();
    }
    // No SO_REUSEADDR: the port belongs to this listener alone.
    if(::bind(listener.GetDescriptor(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
       ::listen(listener.GetDescriptor(), 1) != 0)
    {
        // Close may itself change errno, so the bind or listen error is saved and restored for
        // GetLastSocketErrorText.
        const int error = errno;
        listener.Close();
        errno = error;
        return SocketTCP();
    }
    return listener;
}

SocketTCP SocketTCP::CreateClientSocket(std::string_view endpoint)
{
    const std::optional<sockaddr_in> address = SocketUtils::ResolveEndpoint(endpoint, SOCK_STREAM);
    if(!address.has_value())
    {
        return SocketTCP();
    }
    SocketTCP client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if(!client.IsValid())
    {
        return SocketTCP();
    }
    int result = 0;
    do
    {
        // This connect blocks because the descriptor was made without SOCK_NONBLOCK;
        // SetNonBlocking runs only once connected.
        result = ::connect(client.GetDescriptor(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
    } while(result != 0 && errno == EINTR);
    if(result != 0 || !client.SetNonBlocking())
    {
        const int error = errno;
        client.Close();
        errno = error;
        return SocketTCP();
    }
    return client;
}

SocketTCP SocketTCP::Accept(const SocketTCP& listener, std::string& peer)
{
    if(!listener.IsValid())
    {
        return SocketTCP();
    }
    sockaddr_in peerAddress{};
    socklen_t length = sizeof(peerAddress);
    SocketTCP connection(::accept4(listener.GetDescriptor(), reinterpret_cast<sockaddr*>(&peerAddress), &length,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC));
    // When the peer address cannot be formatted, the accepted connection is discarded and an
    // invalid socket is returned, the same as when nothing was waiting.
    if(!connection.IsValid() || !SocketUtils::SocketAddressToHostAddress(peerAddress, peer))
    {
        return SocketTCP();
    }
    // Records go out in batches already; waiting to fill a segment would only add latency.
    const int noDelay = 1;
    (void)::setsockopt(connection.GetDescriptor(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
    return connection;
}

SocketTCP::SendOutcome SocketTCP::SendAll(const void* data, size_t length, int64_t stallLimitNanoseconds,
                                          const std::function<bool()>& proceed)
{
    if(!IsValid())
    {
        return SendOutcome::Failed;
    }
    const char* bytes = static_cast<const char*>(data);
    // The stall clock restarts on every byte that goes out, so the limit bounds a quiet stretch,
    // not the whole send: a peer that takes nothing for 100 ms ends in GaveUp after about twenty
    // full 5 ms waits.
    int64_t lastProgress = ReadPerformanceCounter();
    while(length > 0)
    {
        // MSG_NOSIGNAL: a viewer that went away gives EPIPE here instead of killing the profiled program.
        const ssize_t sent = ::send(GetDescriptor(), bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if(sent > 0)
        {
            bytes += sent;
            length -= size_t(sent);
            lastProgress = ReadPerformanceCounter();
            continue;
        }
        if(sent < 0 && errno == EINTR)
        {
            continue;
        }
        if(sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        {
            const int error = errno;
            Close();
            errno = error;
            return SendOutcome::Failed;
        }
        // A send of zero bytes and EAGAIN both land here as "no room". GaveUp leaves the socket
        // open, unlike Failed.
        if(proceed && !proceed())
        {
            return SendOutcome::GaveUp;
        }
        const int64_t stalled =
            CounterToNanoseconds(ReadPerformanceCounter() - lastProgress, GetPerformanceFrequency());
        if(stalled >= stallLimitNanoseconds)
        {
            return SendOutcome::GaveUp;
        }
        (void)IsWritable(kWritableWaitMilliseconds);
    }
    return SendOutcome::Sent;
}

bool SocketTCP::Read(void* buffer, size_t capacity, size_t& length)
{
    length = 0;
    if(!IsValid())
    {
        return false;
    }
    for(;;)
    {
        const ssize_t received = ::recv(GetDescriptor(), buffer, capacity, MSG_DONTWAIT);
        if(received > 0)
        {
            length = size_t(received);
            return true;
        }
        // Zero from recv on a stream means the peer shut the connection down.
        if(received == 0)
        {
            return false;
        }
        if(errno == EINTR)
        {
            continue;
        }
        // Nothing waiting counts as success with length 0; any other error is reported like a
        // closed peer.
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

} // namespace orle
