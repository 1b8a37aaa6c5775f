#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace orle
{

// A reader-writer lock that is re-entrant for readers and writers, lets the only reader upgrade, and gives waiting
// writers precedence over new readers.
//
// Owns its mutex, condition variable and the list of shared holders; points to nothing. Any thread may call it.
// It exists because the viewer's shared tables (outputs, shader bins, the GPU allocator's blocks) are read from
// several threads and written rarely, often by a thread that already reads them.
//
// Rules that follow from the conditions in Lock and TryLockSharedHeld:
// - A thread that holds the lock shared may take more shared holds even while writers wait.
// - Once a writer waits, threads that hold nothing are refused shared holds until no writer waits and nobody holds
//   the lock exclusively.
// - The only shared holder may take the exclusive hold without giving up its shared one. Two shared holders that
//   both try to upgrade wait for each other for ever, so callers upgrade only where no other reader can be present.
// - The exclusive owner may take further exclusive holds and shared holds; they are counted apart and must be
//   released apart.
// Releasing a hold the calling thread does not have stops the process.
class ReadWriteLock
{
public:
    // Lockable view taking shared holds, for the scope guards and the standard lock helpers.
    class SharedView
    {
    public:
        explicit SharedView(ReadWriteLock& owner)
            : m_owner(&owner)
        {
        }
        void lock() { m_owner->LockShared(); }
        void unlock() { m_owner->UnlockShared(); }

    private:
        ReadWriteLock* m_owner; // not owned: the lock this view belongs to
    };

    // Lockable view taking the exclusive hold.
    class ExclusiveView
    {
    public:
        explicit ExclusiveView(ReadWriteLock& owner)
            : m_owner(&owner)
        {
        }
        void lock() { m_owner->Lock(); }
        void unlock() { m_owner->Unlock(); }

    private:
        ReadWriteLock* m_owner; // not owned: the lock this view belongs to
    };

    // The name documents the lock at its declaration; it is not kept. It must not be null.
    explicit ReadWriteLock(const char* name);

    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    // Takes an exclusive hold, waiting as a writer until it may.
    void Lock();
    // Takes an exclusive hold only if that is possible at once; never counts as a waiting writer.
    [[nodiscard]] bool TryLock();
    // Releases one exclusive hold of the calling thread.
    void Unlock();

    // Takes a shared hold, waiting until the rules above allow it.
    void LockShared();
    // Takes a shared hold only if the rules above allow it at once.
    [[nodiscard]] bool TryLockShared();
    // Releases one shared hold of the calling thread.
    void UnlockShared();

    SharedView& GetSharedView() { return m_sharedView; }
    ExclusiveView& GetExclusiveView() { return m_exclusiveView; }

    // Snapshots for diagnostics and tests; they may be stale as soon as they return.
    [[nodiscard]] uint32_t GetWaitingWriterCount();
    [[nodiscard]] uint32_t GetExclusiveCount();
    [[nodiscard]] size_t GetSharedHolderCount();

private:
    struct SharedHolder
    {
        uint64_t threadId;
        uint32_t count;
    };

    // Lock and TryLock's condition. The mutex must be held.
    [[nodiscard]] bool CanLockExclusiveHeld(uint64_t threadId) const;
    // Takes a shared hold for threadId if the rules allow it. The mutex must be held.
    [[nodiscard]] bool TryLockSharedHeld(uint64_t threadId);
    // Index of the thread's entry in m_sharedHolders, or its size when the thread holds nothing shared.
    [[nodiscard]] size_t FindSharedHolder(uint64_t threadId) const;

    std::condition_variable m_condition;
    std::mutex m_mutex; // guards every field below
    uint32_t m_waitingWriters = 0;
    uint64_t m_exclusiveOwner = 0; // kernel thread id, 0 when nobody holds the lock exclusively
    uint32_t m_exclusiveCount = 0;
    // One entry per thread that holds the lock shared, in the order they took it; searched linearly, because
    // ordinary reader counts are small.
    std::vector<SharedHolder> m_sharedHolders;
    SharedView m_sharedView{*this};
    ExclusiveView m_exclusiveView{*this};
};

// Holds a shared hold of a ReadWriteLock for the lifetime of the guard; a null lock makes it do nothing. Points to
// the lock's view (which must outlive the guard) and owns nothing.
class ScopedSharedLock
{
public:
    explicit ScopedSharedLock(ReadWriteLock* lock);
    ~ScopedSharedLock();

    ScopedSharedLock(const ScopedSharedLock&) = delete;
    ScopedSharedLock& operator=(const ScopedSharedLock&) = delete;

private:
    ReadWriteLock::SharedView* m_view; // not owned; null when the guard was given no lock
};

// Holds an exclusive hold of a ReadWriteLock for the lifetime of the guard; a null lock makes it do nothing. Points
// to the lock's view (which must outlive the guard) and owns nothing.
class ScopedExclusiveLock
{
public:
    explicit ScopedExclusiveLock(ReadWriteLock* lock);
    ~ScopedExclusiveLock();

    ScopedExclusiveLock(const ScopedExclusiveLock&) = delete;
    ScopedExclusiveLock& operator=(const ScopedExclusiveLock&) = delete;

private:
    ReadWriteLock::ExclusiveView* m_view; // not owned; null when the guard was given no lock
};

} // namespace orle
