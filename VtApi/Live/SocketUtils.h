#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr_in;

namespace orle
{

// Helpers of the library's socket layer that belong to no one socket: endpoint texts to addresses and back, the
// host name and the text of a socket error. IPv4 only.
//
// Owns nothing; every function is static and safe on any thread. Nothing here logs.
class SocketUtils
{
public:
    SocketUtils() = delete;

    // Resolves "host:port" for a socket of the given type (SOCK_STREAM or SOCK_DGRAM). The host is the text before
    // the first colon, the port the text after the last one; an empty host means any local address (for binding).
    // None for an empty text, a text without a colon, or a name that does not resolve.
    [[nodiscard]] static std::optional<sockaddr_in> ResolveEndpoint(std::string_view endpoint, int socketType);

    // "a.b.c.d:port" for an IPv4 address; false for any other family.
    [[nodiscard]] static bool SocketAddressToHostAddress(const sockaddr_in& address, std::string& text);

    // The local host name; none when it cannot be read.
    [[nodiscard]] static std::optional<std::string> GetHostName();

    // The system's text for an error code followed directly by the code in parentheses, for example
    // "Connection refused(111)"; empty when the system has no text for the code.
    [[nodiscard]] static std::string GetSocketErrorText(int errorCode);
    // The same for the calling thread's last error (errno).
    [[nodiscard]] static std::string GetLastSocketErrorText();
};

} // namespace orle
