#pragma once

#include "Data/Live/HostAddress.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace orle::live_test
{

// The program's end of a live connection, played by the test on 127.0.0.1: a listening socket on a port the
// system chooses, and the one accepted connection. Only loopback is used.
class LoopbackPeer
{
public:
    LoopbackPeer()
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(local);
        if(m_listen >= 0 && bind(m_listen, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
           listen(m_listen, 1) == 0 && getsockname(m_listen, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        {
            m_port = ntohs(local.sin_port);
        }
    }
    ~LoopbackPeer()
    {
        Close();
        if(m_listen >= 0)
        {
            close(m_listen);
        }
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    [[nodiscard]] HostAddress GetAddress() const { return HostAddress(IPv4Address::FromText("127.0.0.1"), m_port); }

    // Accepts the viewer's connection (waiting up to 10 s).
    [[nodiscard]] bool Accept()
    {
        pollfd waitFor{m_listen, POLLIN, 0};
        if(poll(&waitFor, 1, 10000) != 1)
        {
            return false;
        }
        m_connection = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        return m_connection >= 0;
    }

    // Sends all bytes (blocking); false when the viewer is gone.
    bool Send(std::string_view bytes)
    {
        size_t offset = 0;
        while(offset < bytes.size())
        {
            const ssize_t sent = send(m_connection, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
            if(sent < 0 && errno == EINTR)
            {
                continue;
            }
            if(sent <= 0)
            {
                return false;
            }
            offset += size_t(sent);
        }
        return true;
    }

    // Ends the connection in order (the viewer reads the end of the stream).
    void Close()
    {
        if(m_connection >= 0)
        {
            close(m_connection);
            m_connection = -1;
        }
    }

    // Ends the connection with a reset (the viewer's read fails).
    void Reset()
    {
        linger abort{1, 0};
        setsockopt(m_connection, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        Close();
    }

    // A port on which nobody listens: the listen socket's, once closed.
    [[nodiscard]] uint16_t CloseListener()
    {
        close(m_listen);
        m_listen = -1;
        return m_port;
    }

private:
    int m_listen = -1;
    int m_connection = -1;
    uint16_t m_port = 0;
};

} // namespace orle::live_test
