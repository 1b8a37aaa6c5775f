#include "Instance/ReaderWriterLock.h"

namespace orle
{

bool ReaderWriterLock::try_lock_shared()
{
    uint32_t state = m_state.load(std::memory_order_relaxed);
    while((state & kWriterBits) == 0)
    {
        if(m_state.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_relaxed))
        {
            return true;
        }
    }
    return false;
}

void ReaderWriterLock::LockSharedSlow()
{
    for(;;)
    {
        // Undo the count taken on the fast path; the writer may be waiting for exactly this reader to leave.
        unlock_shared();

        uint32_t state = m_state.load(std::memory_order_relaxed);
        while((state & kWriterBits) != 0)
        {
            // Returns when the word differs from state or a writer notifies; either way the loop looks again.
            m_state.wait(state, std::memory_order_relaxed);
            state = m_state.load(std::memory_order_relaxed);
        }

        const uint32_t previous = m_state.fetch_add(1, std::memory_order_acquire);
        if((previous & kWriterBits) == 0)
        {
            return;
        }
    }
}

void ReaderWriterLock::lock()
{
    // Writers announce themselves one at a time: the waiting bit belongs to the one holding this mutex.
    std::lock_guard<std::mutex> writerGuard(m_writerMutex);
    uint32_t state = m_state.fetch_or(kWriterWaiting, std::memory_order_relaxed) | kWriterWaiting;
    for(;;)
    {
        // Free of readers and of a previous writer (one that got in through try_lock or has not left yet).
        if((state & (kReaderMask | kWriterHeld)) == 0)
        {
            const uint32_t taken = (state & ~kWriterWaiting) | kWriterHeld;
            if(m_state.compare_exchange_weak(state, taken, std::memory_order_acquire, std::memory_order_relaxed))
            {
                return;
            }
            continue;
        }
        m_state.wait(state, std::memory_order_relaxed);
        state = m_state.load(std::memory_order_relaxed);
    }
}

bool ReaderWriterLock::try_lock()
{
    uint32_t expected = 0;
    return m_state.compare_exchange_strong(expected, kWriterHeld, std::memory_order_acquire, std::memory_order_relaxed);
}

void ReaderWriterLock::unlock()
{
    m_state.fetch_and(~kWriterHeld, std::memory_order_release);
    // Wakes the readers that backed off and a writer that announced itself meanwhile.
    m_state.notify_all();
}

} // namespace orle
