/*
 * Opens a non-blocking IPv4 TCP connection with a bounded wait and reads from it one recv at a
 * time. The socket is created already non-blocking and close-on-exec. When connect is still in
 * progress, it polls for writability for up to kConnectTimeoutMs and then reads SO_ERROR to learn
 * the outcome. Every failure is logged and yields null, and the half-built socket's destructor
 * closes its descriptor.
 */
#include "Data/Live/SocketTCP.h"

#include "Core/Logger.h"
#include "Core/SystemErrorMessage.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orle
{

namespace
{

void LogConnectFailure(int errorCode)
{
    Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::SocketTCP::CreateClientSocket"),
                              "Could not connect to server. (", GetSystemErrorMessage(uint32_t(errorCode)), ")");
}

} // namespace

std::unique_ptr<SocketTCP> SocketTCP::CreateClientSocket(const HostAddress& address)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(address.port);
    // Text that is not a dotted IPv4 address fails as EINVAL before any socket is created.
    if(inet_pton(AF_INET, address.address.text.c_str(), &target.sin_addr) != 1)
    {
        LogConnectFailure(EINVAL);
        return nullptr;
    }
    const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if(descriptor < 0)
    {
        LogConnectFailure(errno);
        return nullptr;
    }
    std::unique_ptr<SocketTCP> result(new SocketTCP(descriptor));

    // A blocking connect would wait for the system's own time-out (minutes) when nobody answers; the viewer's
    // source selection must not hang that long.
    if(connect(descriptor, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0)
    {
        if(errno != EINPROGRESS)
        {
            LogConnectFailure(errno);
            return nullptr;
        }
        pollfd waitFor{descriptor, POLLOUT, 0};
        int ready = 0;
        do
        {
            ready = poll(&waitFor, 1, int(kConnectTimeoutMs));
        } while(ready < 0 && errno == EINTR);
        if(ready <= 0)
        {
            // Zero ready descriptors means the time-out passed with no answer, which is logged as
            // ETIMEDOUT.
            LogConnectFailure(ready == 0 ? ETIMEDOUT : errno);
            return nullptr;
        }
        int connectError = 0;
        socklen_t length = sizeof(connectError);
        // Being writable does not mean connected: SO_ERROR holds the connect's result, such as
        // ECONNREFUSED.
        if(getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &connectError, &length) != 0 || connectError != 0)
        {
            LogConnectFailure(connectError != 0 ? connectError : errno);
            return nullptr;
        }
    }
    // A connect that succeeds at once skips the wait entirely.
    return result;
}

SocketTCP::ReadStatus SocketTCP::Read(void* buffer, size_t capacity, size_t& bytesRead)
{
    bytesRead = 0;
    ssize_t received = 0;
    do
    {
        received = recv(GetDescriptor(), buffer, capacity, 0);
    } while(received < 0 && errno == EINTR);
    if(received > 0)
    {
        bytesRead = size_t(received);
        return ReadStatus::Ok;
    }
    if(received == 0)
    {
        return ReadStatus::Closed;
    }
    // Nothing waiting on the non-blocking socket is not an error, so it returns Ok with zero
    // bytes.
    if(errno == EAGAIN || errno == EWOULDBLOCK)
    {
        return ReadStatus::Ok;
    }
    Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::SocketTCP::Read"),
                              GetSystemErrorMessage(uint32_t(errno)));
    return ReadStatus::Error;
}

} // namespace orle
