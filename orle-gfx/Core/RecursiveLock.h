#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace orle
{

// A re-entrant mutual-exclusion lock that knows which thread holds it and how often.
//
// Owns a recursive mutex and the hold bookkeeping; points to nothing. Any thread may call it. It exists because the
// viewer's observer lists, events and main-thread queues are entered again by the thread that already holds them
// (an observer that unregisters itself from inside a notification), and because releasing a hold that does not
// exist must stop the process instead of corrupting the mutex silently.
//
// The owner is recorded as the kernel thread id, so that a misuse can be told apart from a legitimate release.
// The lowercase lock/try_lock/unlock members make the class a standard Lockable, so that std::unique_lock and
// std::condition_variable_any can use it; they do exactly what Lock, TryLock and Unlock do.
class RecursiveLock
{
public:
    RecursiveLock() = default;
    // The name documents the lock at its declaration; it is not kept. It must not be null.
    explicit RecursiveLock(const char* name);

    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    // Blocks until the calling thread holds the lock, then counts one more hold.
    void Lock();
    // Takes a hold without blocking; false when another thread holds the lock.
    [[nodiscard]] bool TryLock();
    // Releases one hold of the calling thread. Releasing a lock that the calling thread does not hold stops the
    // process.
    void Unlock();

    // True when the calling thread holds the lock at least once.
    [[nodiscard]] bool IsHeldByCurrentThread() const;
    // Number of nested holds; meaningful only to the holding thread (others may see a stale value).
    [[nodiscard]] uint32_t GetHoldCount() const { return m_holdCount.load(std::memory_order_relaxed); }

    void lock() { Lock(); }
    [[nodiscard]] bool try_lock() { return TryLock(); }
    void unlock() { Unlock(); }

private:
    void RecordHold();

    std::recursive_mutex m_mutex;
    // Written only by the holding thread; atomic so that other threads may ask IsHeldByCurrentThread at any time.
    std::atomic<uint32_t> m_holdCount{0};
    // Kernel id of the holder, 0 when free (no thread has id 0).
    std::atomic<uint64_t> m_owner{0};
};

// Holds a RecursiveLock for the lifetime of the guard. Points to the lock (which must outlive the guard) and owns
// nothing. A null lock makes the guard do nothing, so that code paths that may run without a lock stay uniform.
class ScopedRecursiveLock
{
public:
    explicit ScopedRecursiveLock(RecursiveLock* lock);
    ~ScopedRecursiveLock();

    ScopedRecursiveLock(const ScopedRecursiveLock&) = delete;
    ScopedRecursiveLock& operator=(const ScopedRecursiveLock&) = delete;

private:
    RecursiveLock* m_lock; // not owned; may be null
};

} // namespace orle
