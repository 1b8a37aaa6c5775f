/*
 * Converts between endpoint texts and IPv4 socket addresses with getaddrinfo and inet_ntop, and
 * reads the host name and the text of an error code. ResolveEndpoint serves the TCP and UDP socket
 * factories and keeps only the first result of the lookup. SocketAddressToHostAddress formats the
 * peer that an accept reports.
 */
#include "Live/SocketUtils.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orle
{

std::optional<sockaddr_in> SocketUtils::ResolveEndpoint(std::string_view endpoint, int socketType)
{
    const size_t firstColon = endpoint.find(':');
    if(endpoint.empty() || firstColon == std::string_view::npos)
    {
        return std::nullopt;
    }
    const std::string host(endpoint.substr(0, firstColon));
    // For "a:b:80" this yields host "a" and port "80"; ":0" yields an empty host and port "0".
    const std::string port(endpoint.substr(endpoint.rfind(':') + 1));

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = socketType;
    hints.ai_protocol = socketType == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP;
    // AI_PASSIVE with a null host asks getaddrinfo for the wildcard address, which is what binding
    // needs.
    hints.ai_flags = host.empty() ? AI_PASSIVE : 0;
    addrinfo* resolved = nullptr;
    if(::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &resolved) != 0 ||
       resolved == nullptr)
    {
        return std::nullopt;
    }
    std::optional<sockaddr_in> address;
    // Only the first entry is taken; if it is not an IPv4 address of full size, the result is
    // empty even when later entries exist.
    if(resolved->ai_family == AF_INET && resolved->ai_addrlen >= sizeof(sockaddr_in))
    {
        sockaddr_in first{};
        std::memcpy(&first, resolved->ai_addr, sizeof(first));
        address = first;
    }
    ::freeaddrinfo(resolved);
    return address;
}

bool SocketUtils::SocketAddressToHostAddress(const sockaddr_in& address, std::string& text)
{
    if(address.sin_family != AF_INET)
    {
        return false;
    }
    char host[INET_ADDRSTRLEN] = {};
    if(::inet_ntop(AF_INET, &address.sin_addr, host, sizeof(host)) == nullptr)
    {
        return false;
    }
    text = std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
    return true;
}

std::optional<std::string> SocketUtils::GetHostName()
{
    char name[512] = {};
    // The size passed is one byte short of the buffer, so the zeroed last byte stays a terminator
    // even if the name is cut.
    if(::gethostname(name, sizeof(name) - 1) != 0)
    {
        return std::nullopt;
    }
    return std::string(name);
}

std::string SocketUtils::GetSocketErrorText(int errorCode)
{
    // strerrordesc_np gives null for a code the system has no text for, where strerror would invent
    // "Unknown error"; it is also safe on any thread.
    const char* description = ::strerrordesc_np(errorCode);
    if(description == nullptr || *description == '\0')
    {
        return std::string();
    }
    return std::string(description) + "(" + std::to_string(errorCode) + ")";
}

std::string SocketUtils::GetLastSocketErrorText()
{
    return GetSocketErrorText(errno);
}

} // namespace orle
