/*
 * Creates non-blocking IPv4 datagram sockets bound through SocketUtils::ResolveEndpoint and
 * exchanges single datagrams on them. CreateDiscoverySocket is CreateBound with an empty host and
 * a shared address; broadcast needs a separate SetBroadcast call afterwards. Sends and receives
 * pass MSG_DONTWAIT, so none of them waits, and every failure comes back as false or an invalid
 * socket.
 */
#include "Live/SocketUDP.h"

#include "Live/SocketUtils.h"

#include <cerrno>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace orle
{

SocketUDP SocketUDP::CreateBound(std::string_view endpoint, AddressUse use)
{
    const std::optional<sockaddr_in> address = SocketUtils::ResolveEndpoint(endpoint, SOCK_DGRAM);
    if(!address.has_value())
    {
        return SocketUDP();
    }
    SocketUDP socket(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP));
    if(!socket.IsValid())
    {
        return SocketUDP();
    }
    // The option is written in both cases, as 1 or 0, and before bind, so that the choice applies
    // to the bind.
    const int reuse = use == AddressUse::Shared ? 1 : 0;
    if(::setsockopt(socket.GetDescriptor(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) != 0 ||
       ::bind(socket.GetDescriptor(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0)
    {
        const int error = errno;
        socket.Close();
        errno = error;
        return SocketUDP();
    }
    return socket;
}

SocketUDP SocketUDP::CreateDiscoverySocket(uint16_t port)
{
    // Port 9960 gives the endpoint ":9960", whose empty host binds every local address.
    return CreateBound(":" + std::to_string(port), AddressUse::Shared);
}

bool SocketUDP::SetBroadcast()
{
    const int enable = 1;
    return IsValid() && ::setsockopt(GetDescriptor(), SOL_SOCKET, SO_BROADCAST, &enable, sizeof(enable)) == 0;
}

bool SocketUDP::SendTo(const void* data, size_t length, std::string_view endpoint)
{
    const std::optional<sockaddr_in> address = SocketUtils::ResolveEndpoint(endpoint, SOCK_DGRAM);
    // The endpoint is resolved again on each call; a name that does not resolve gives false
    // without sending.
    return address.has_value() && SendTo(data, length, *address);
}

bool SocketUDP::SendTo(const void* data, size_t length, const sockaddr_in& address)
{
    if(!IsValid())
    {
        return false;
    }
    const ssize_t sent = ::sendto(GetDescriptor(), data, length, MSG_NOSIGNAL | MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    // A send that took fewer bytes than asked also counts as failure.
    return sent >= 0 && size_t(sent) == length;
}

bool SocketUDP::ReceiveFrom(void* buffer, size_t capacity, size_t& length, sockaddr_in& sender)
{
    length = 0;
    if(!IsValid())
    {
        return false;
    }
    socklen_t senderLength = sizeof(sender);
    const ssize_t received = ::recvfrom(GetDescriptor(), buffer, capacity, MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&sender), &senderLength);
    // An empty datagram, EAGAIN and errors all return false, as does a sender that is not IPv4.
    if(received <= 0 || sender.sin_family != AF_INET)
    {
        return false;
    }
    length = size_t(received);
    return true;
}

} // namespace orle
