/*
 * Wraps a non-blocking IPv4 UDP socket bound to a port on every local address. It can switch
 * broadcast on or off, wait a limited time for a datagram, and send or receive one datagram at a
 * time. Create logs the failure and returns null when creating or binding the socket fails, and
 * the half-built socket's destructor closes the descriptor. Receiving skips datagrams it cannot
 * use and returns false when nothing more is waiting, on a socket error, or when the socket is
 * invalid.
 */
#include "Data/Live/SocketUDP.h"

#include "Core/Logger.h"
#include "Core/SystemErrorMessage.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace orle
{

std::unique_ptr<SocketUDP> SocketUDP::Create(uint16_t port)
{
    const int descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if(descriptor < 0)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::SocketPimpl::OpenSocket"),
                                  "Error while creating udp socket, error:", GetSystemErrorMessage(uint32_t(errno)),
                                  ".");
        return nullptr;
    }
    std::unique_ptr<SocketUDP> result(new SocketUDP(descriptor));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // INADDR_ANY binds every local address, so datagrams sent to any adapter on this port arrive.
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if(bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::SocketPimpl::Bind"),
                                  "Could not bind server's socket, error: ", GetSystemErrorMessage(uint32_t(errno)),
                                  ".");
        return nullptr;
    }
    return result;
}

bool SocketUDP::SetBroadcast(bool enabled)
{
    const int value = enabled ? 1 : 0;
    return IsValid() && setsockopt(GetDescriptor(), SOL_SOCKET, SO_BROADCAST, &value, sizeof(value)) == 0;
}

bool SocketUDP::WaitReadable(uint32_t timeoutMs)
{
    if(!IsValid())
    {
        return false;
    }
    pollfd waitFor{GetDescriptor(), POLLIN, 0};
    // Poll errors and time-outs both give false; true means only that a datagram can be read.
    return poll(&waitFor, 1, int(timeoutMs)) > 0 && (waitFor.revents & POLLIN) != 0;
}

bool SocketUDP::ReceiveFrom(uint8_t* buffer, size_t& byteCount, HostAddress& sender)
{
    while(IsValid())
    {
        sockaddr_in source{};
        socklen_t sourceLength = sizeof(source);
        // MSG_TRUNC makes recvfrom return a datagram's full length even when it did not fit, so an
        // oversized datagram is caught below instead of being read cut short.
        const ssize_t received = recvfrom(GetDescriptor(), buffer, kMaxDatagramBytes, MSG_TRUNC,
                                          reinterpret_cast<sockaddr*>(&source), &sourceLength);
        if(received < 0)
        {
            if(errno == EINTR)
            {
                continue;
            }
            // On this non-blocking socket, an empty queue ends here as false, as does every other
            // error except EINTR.
            return false;
        }
        // Empty, oversized and non-IPv4 datagrams are dropped, and the next datagram is read.
        if(received == 0 || size_t(received) > kMaxDatagramBytes || source.sin_family != AF_INET)
        {
            continue;
        }
        byteCount = size_t(received);
        sender = HostAddress(IPv4Address::FromValue(source.sin_addr.s_addr), ntohs(source.sin_port));
        return true;
    }
    return false;
}

bool SocketUDP::SendTo(const void* data, size_t size, const HostAddress& destination)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(destination.port);
    // A destination that is not a dotted IPv4 address fails with neither a send nor a log.
    if(inet_pton(AF_INET, destination.address.text.c_str(), &target.sin_addr) != 1)
    {
        return false;
    }
    const ssize_t sent =
        sendto(GetDescriptor(), data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
    if(sent < 0)
    {
        Logger::GetInstance().Log(LogLevel::WARN, "Socket sendto error: ", GetSystemErrorMessage(uint32_t(errno)));
        return false;
    }
    // A send of fewer bytes than size counts as a failure.
    return size_t(sent) == size;
}

} // namespace orle
