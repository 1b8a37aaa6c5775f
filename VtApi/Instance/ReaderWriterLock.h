#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace orle
{

// The instance's reader-writer lock. Events hold it shared, several threads at once; output management, the state
// replay and map insertions hold it exclusively. A shared acquisition is one atomic add and a release one atomic
// subtract, which matters because every reported event takes two or three of these locks.
//
// Writers are preferred: once a writer waits, newcomers wait behind it, so that stopping an output is not starved by
// threads that report events back to back. The cost is that a thread must never take the lock shared twice (a
// writer arriving between the two would deadlock it); the instance never nests it.
//
// Waiting goes through the state word's futex (std::atomic::wait), so blocked threads sleep instead of spinning
// while an output starts or stops, which can take as long as opening a file or joining a thread.
//
// State word: bits 0-29 the number of shared holders (and of readers briefly backing off), bit 30 a writer is
// waiting, bit 31 a writer holds the lock.
//
// Owns nothing. Any thread. The lower-case members make it a standard Lockable and SharedLockable, usable with
// std::lock_guard, std::unique_lock and std::shared_lock.
class ReaderWriterLock
{
public:
    ReaderWriterLock() = default;
    ReaderWriterLock(const ReaderWriterLock&) = delete;
    ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

    void lock_shared()
    {
        const uint32_t previous = m_state.fetch_add(1, std::memory_order_acquire);
        if((previous & kWriterBits) != 0)
        {
            LockSharedSlow();
        }
    }

    // Fails while a writer waits or holds the lock.
    [[nodiscard]] bool try_lock_shared();

    void unlock_shared()
    {
        const uint32_t previous = m_state.fetch_sub(1, std::memory_order_release);
        // The last reader to leave wakes a waiting writer.
        if((previous & kWriterWaiting) != 0 && (previous & kReaderMask) == 1)
        {
            m_state.notify_all();
        }
    }

    void lock();
    // Succeeds only when nobody holds or waits for the lock; never waits.
    [[nodiscard]] bool try_lock();
    void unlock();

    // For tests: the number of shared holders and whether a writer holds or waits for the lock, at this moment.
    [[nodiscard]] uint32_t GetSharedCount() const { return m_state.load(std::memory_order_relaxed) & kReaderMask; }
    [[nodiscard]] bool IsWriterHolding() const { return (m_state.load(std::memory_order_relaxed) & kWriterHeld) != 0; }
    [[nodiscard]] bool IsWriterWaiting() const
    {
        return (m_state.load(std::memory_order_relaxed) & kWriterWaiting) != 0;
    }

private:
    static constexpr uint32_t kReaderMask = 0x3FFFFFFFu;
    static constexpr uint32_t kWriterWaiting = 0x40000000u;
    static constexpr uint32_t kWriterHeld = 0x80000000u;
    static constexpr uint32_t kWriterBits = kWriterWaiting | kWriterHeld;

    // The reader counted itself while a writer waits or holds: it backs off and waits for the writer to finish.
    void LockSharedSlow();

    std::atomic<uint32_t> m_state{0};
    // Lets one writer at a time announce itself in the state word; held only while acquiring, not while holding.
    std::mutex m_writerMutex;
};

} // namespace orle
