#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace orle
{

// A 32-bit test-and-set flag: taken with an atomic exchange in a busy loop, released by storing 0. The library
// guards very short sections with it (copying the instance reference, the flow map, the thread table, the
// initialisation of the exports) where a kernel mutex would cost more than the work it protects.
//
// Owns nothing. Any thread. Not recursive. After a short spin the waiter yields its time slice, so that a holder
// preempted on a loaded machine with fewer cores than threads gets to run and release the flag.
//
// The lower-case members make it a standard Lockable, usable with std::lock_guard and std::unique_lock.
class SpinFlag
{
public:
    SpinFlag() = default;
    SpinFlag(const SpinFlag&) = delete;
    SpinFlag& operator=(const SpinFlag&) = delete;

    void lock()
    {
        if(m_flag.exchange(1, std::memory_order_acquire) == 0)
        {
            return;
        }
        LockSlow();
    }

    [[nodiscard]] bool try_lock() { return m_flag.exchange(1, std::memory_order_acquire) == 0; }

    void unlock() { m_flag.store(0, std::memory_order_release); }

    // Whether some thread holds the flag at this moment (for tests and checks only).
    [[nodiscard]] bool IsLocked() const { return m_flag.load(std::memory_order_relaxed) != 0; }

private:
    static constexpr uint32_t kSpinsBeforeYield = 64;

    void LockSlow()
    {
        uint32_t spins = 0;
        for(;;)
        {
            // Reading first keeps the cache line shared while the holder works; only a free flag is exchanged.
            while(m_flag.load(std::memory_order_relaxed) != 0)
            {
                if(++spins >= kSpinsBeforeYield)
                {
                    spins = 0;
                    std::this_thread::yield();
                }
            }
            if(m_flag.exchange(1, std::memory_order_acquire) == 0)
            {
                return;
            }
        }
    }

    std::atomic<uint32_t> m_flag{0};
};

} // namespace orle
