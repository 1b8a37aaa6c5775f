#include "Data/Live/TCPReadThread.h"

#include "Data/Live/SocketTCP.h"

#include <cerrno>
#include <memory>
#include <poll.h>

namespace orle
{

namespace
{

// A safety net only: the thread is woken by the socket (data, shutdown, close by the peer); the time-out merely
// bounds how long a stop request can go unseen if the owner forgot to shut the socket down.
constexpr int kPollTimeoutMs = 1000;

} // namespace

TCPReadThread::TCPReadThread(SocketTCP& socket, WaitableEvent& dataAvailable)
    : Thread("TCPReadThread")
    , m_socket(socket)
    , m_dataAvailable(dataAvailable)
{
    Start();
}

TCPReadThread::~TCPReadThread()
{
    (void)StopAndWait(kNoTimeout);
}

void TCPReadThread::TakeReceivedData(std::vector<uint8_t>& spare)
{
    spare.clear();
    {
        ScopedRecursiveLock hold(&m_bufferLock);
        m_buffer.swap(spare);
    }
    // The reader may be held back waiting for exactly this.
    GetWakeEvent().Set();
}

void TCPReadThread::Finish(int32_t status)
{
    m_readStatus.store(status, std::memory_order_release);
    m_ended.store(true, std::memory_order_release);
    m_dataAvailable.Set();
}

void TCPReadThread::Run()
{
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kReadSize]);
    while(!IsStopRequested())
    {
        if(!m_socket.IsValid())
        {
            Finish(int32_t(SocketTCP::ReadStatus::Error));
            return;
        }
        pollfd waitFor{m_socket.GetDescriptor(), POLLIN, 0};
        const int ready = poll(&waitFor, 1, kPollTimeoutMs);
        if(ready < 0 && errno != EINTR)
        {
            Finish(int32_t(SocketTCP::ReadStatus::Error));
            return;
        }
        if(ready <= 0)
        {
            continue;
        }
        size_t bytesRead = 0;
        const SocketTCP::ReadStatus status = m_socket.Read(chunk.get(), kReadSize, bytesRead);
        if(status != SocketTCP::ReadStatus::Ok)
        {
            Finish(int32_t(status));
            return;
        }
        if(bytesRead == 0)
        {
            continue;
        }
        bool holdBack = false;
        {
            ScopedRecursiveLock hold(&m_bufferLock);
            m_buffer.insert(m_buffer.end(), chunk.get(), chunk.get() + bytesRead);
            holdBack = m_buffer.size() > kBackPressureBytes;
            if(holdBack)
            {
                // Cleared under the lock, so a take that happens after this point is not missed.
                GetWakeEvent().Reset();
                m_heldBack.store(true, std::memory_order_release);
            }
        }
        m_dataAvailable.Set();
        if(holdBack)
        {
            GetWakeEvent().Wait();
            m_heldBack.store(false, std::memory_order_release);
        }
    }
}

} // namespace orle
