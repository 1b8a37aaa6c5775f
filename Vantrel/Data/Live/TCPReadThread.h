#pragma once

#include "Core/RecursiveLock.h"
#include "Core/Thread.h"
#include "Core/WaitableEvent.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orle
{

class SocketTCP;

// Moves bytes from a live session's TCP socket into a memory buffer as fast as they come, so that the socket never
// waits on the slower record processing. The processing thread takes the whole buffer at once by swapping vectors
// with it (TakeReceivedData), so in steady state nothing is allocated or copied twice.
//
// Owns the receive buffer and its lock. Points to the socket (owned by the live client, which closes it only after
// this thread has ended) and to the consumer's wake event, which it sets after every append and when it ends. Runs
// on its own thread "TCPReadThread"; TakeReceivedData and GetReadStatus are called by the processing thread.
//
// Back-pressure: while more than kBackPressureBytes wait in the buffer, the thread stops reading until the buffer
// has been taken (it sleeps on its own wake event, which TakeReceivedData and the stop request set); TCP flow
// control then slows the sender. It waits for readiness with poll and no busy loop: once the socket is shut down
// (by the peer, the user's disconnect or the disk floor) poll wakes it, recv reports the end, and it records its
// status, wakes the consumer and ends.
class TCPReadThread : public Thread
{
public:
    static constexpr size_t kReadSize = 0x40000;
    static constexpr size_t kBackPressureBytes = 0x1000000;

    // Builds the thread and starts it at once. Neither argument is owned; both must outlive the thread.
    TCPReadThread(SocketTCP& socket, WaitableEvent& dataAvailable);
    ~TCPReadThread() override;

    // Empties spare (keeping its capacity), swaps it with the receive buffer and releases a reader held back by
    // the back-pressure threshold; spare then holds the bytes received since the previous call.
    void TakeReceivedData(std::vector<uint8_t>& spare);

    // 0 while the connection is good, 1 after a socket error, 2 after the end of the stream.
    [[nodiscard]] int32_t GetReadStatus() const { return m_readStatus.load(std::memory_order_acquire); }

    // Whether the thread has recorded the end of the connection (and will read no more).
    [[nodiscard]] bool HasEnded() const { return m_ended.load(std::memory_order_acquire); }

    // Whether the thread is waiting for the buffer to be taken.
    [[nodiscard]] bool IsHeldBack() const { return m_heldBack.load(std::memory_order_acquire); }

protected:
    void Run() override;

private:
    void Finish(int32_t status);

    SocketTCP& m_socket;            // not owned
    WaitableEvent& m_dataAvailable; // not owned: the consumer's wake event
    RecursiveLock m_bufferLock{"orle::TCPReadThread::Buffer"};
    std::vector<uint8_t> m_buffer;
    std::atomic<int32_t> m_readStatus{0};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_heldBack{false};
};

} // namespace orle
