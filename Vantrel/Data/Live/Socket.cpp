/*
 * Implements Socket's ownership of its descriptor. Shutdown leaves the descriptor number held,
 * Close frees it and marks the socket invalid, and Release hands it to the caller without closing
 * it. Shutdown and Close do nothing on an invalid socket, while SetBlockingState reports failure
 * on one.
 */
#include "Data/Live/Socket.h"

#include "Core/Logger.h"
#include "Core/SystemErrorMessage.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orle
{

Socket::Socket(int descriptor)
    : m_descriptor(descriptor)
{
}

Socket::~Socket()
{
    Close();
}

bool Socket::SetBlockingState(bool blocking)
{
    // Reads the current flags and changes only O_NONBLOCK. An invalid descriptor or a failed read
    // of the flags ends with the warning and false.
    const int flags = IsValid() ? fcntl(m_descriptor, F_GETFL, 0) : -1;
    const int wanted = flags < 0 ? -1 : (blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
    if(flags < 0 || fcntl(m_descriptor, F_SETFL, wanted) != 0)
    {
        Logger::GetInstance().Log(LogLevel::WARN, FormatFunctionPrefix("orle::Socket::SetBlockingState"),
                                  "Cannot change socket blocking state, ", GetSystemErrorMessage(uint32_t(errno)));
        return false;
    }
    return true;
}

void Socket::Shutdown()
{
    if(IsValid())
    {
        shutdown(m_descriptor, SHUT_RDWR);
    }
}

void Socket::Close()
{
    if(IsValid())
    {
        shutdown(m_descriptor, SHUT_RDWR);
        close(m_descriptor);
        m_descriptor = -1;
    }
}

int Socket::Release()
{
    const int descriptor = m_descriptor;
    // Leaving -1 makes the destructor's Close do nothing.
    m_descriptor = -1;
    return descriptor;
}

} // namespace orle
