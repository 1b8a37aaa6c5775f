/*
 * Implements the reader-writer lock with one mutex and one condition variable. Every operation
 * takes the mutex, then tests or updates the waiting-writer count, the exclusive hold count and
 * the per-thread shared holds. Lock and LockShared wait on the condition using
 * CanLockExclusiveHeld and TryLockSharedHeld, which expect the mutex to be held. TryLock and
 * TryLockShared run the same tests once. A thread's last release of either kind wakes every waiter
 * so each re-tests its own condition, and threads are told apart by their kernel id.
 */
#include "Core/ReadWriteLock.h"

#include "Core/Assert.h"
#include "Platform/OsThread.h"

namespace orle
{

namespace
{

// Room for this many readers is made at construction, so that ordinary reader counts never allocate.
constexpr size_t kReservedSharedHolders = 16;

uint64_t CurrentThreadKey()
{
    return uint64_t(GetCurrentOsThreadId());
}

} // namespace

ReadWriteLock::ReadWriteLock(const char* name)
{
    Require(name != nullptr, "orle::ReadWriteLock: the lock's name must not be null");
    m_sharedHolders.reserve(kReservedSharedHolders);
}

void ReadWriteLock::Lock()
{
    const uint64_t self = CurrentThreadKey();
    std::unique_lock<std::mutex> guard(m_mutex);
    // Counted before waiting so that threads holding nothing are refused shared holds from now on.
    // It is counted down only after the hold is taken, so a re-entrant Lock by the owner passes
    // through briefly counted.
    ++m_waitingWriters;
    m_condition.wait(guard, [&] { return CanLockExclusiveHeld(self); });
    ++m_exclusiveCount;
    m_exclusiveOwner = self;
    --m_waitingWriters;
}

bool ReadWriteLock::TryLock()
{
    const uint64_t self = CurrentThreadKey();
    std::unique_lock<std::mutex> guard(m_mutex);
    if(!CanLockExclusiveHeld(self))
    {
        return false;
    }
    ++m_exclusiveCount;
    m_exclusiveOwner = self;
    return true;
}

void ReadWriteLock::Unlock()
{
    const uint64_t self = CurrentThreadKey();
    std::unique_lock<std::mutex> guard(m_mutex);
    Require(m_exclusiveCount > 0 && m_exclusiveOwner == self,
            "orle::ReadWriteLock::Unlock: the calling thread does not hold the lock exclusively");
    if(--m_exclusiveCount > 0)
    {
        return;
    }
    m_exclusiveOwner = 0;
    // The mutex is dropped before notifying, so woken waiters need not block on this thread again.
    guard.unlock();
    // Every waiter re-tests its own condition, so all of them are woken.
    m_condition.notify_all();
}

void ReadWriteLock::LockShared()
{
    const uint64_t self = CurrentThreadKey();
    std::unique_lock<std::mutex> guard(m_mutex);
    m_condition.wait(guard, [&] { return TryLockSharedHeld(self); });
}

bool ReadWriteLock::TryLockShared()
{
    const uint64_t self = CurrentThreadKey();
    std::unique_lock<std::mutex> guard(m_mutex);
    return TryLockSharedHeld(self);
}

void ReadWriteLock::UnlockShared()
{
    const uint64_t self = CurrentThreadKey();
    std::unique_lock<std::mutex> guard(m_mutex);
    const size_t index = FindSharedHolder(self);
    Require(index < m_sharedHolders.size(),
            "orle::ReadWriteLock::UnlockShared: the calling thread does not hold the lock shared");
    // A thread holding the lock shared twice that releases once keeps its entry with count 1 and
    // wakes nobody.
    if(--m_sharedHolders[index].count > 0)
    {
        return;
    }
    // Erasing keeps the other holders in their order.
    m_sharedHolders.erase(m_sharedHolders.begin() + std::ptrdiff_t(index));
    guard.unlock();
    m_condition.notify_all();
}

uint32_t ReadWriteLock::GetWaitingWriterCount()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    return m_waitingWriters;
}

uint32_t ReadWriteLock::GetExclusiveCount()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    return m_exclusiveCount;
}

size_t ReadWriteLock::GetSharedHolderCount()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    return m_sharedHolders.size();
}

bool ReadWriteLock::CanLockExclusiveHeld(uint64_t threadId) const
{
    if(m_sharedHolders.empty() && m_exclusiveCount == 0)
    {
        return true;
    }
    if(m_exclusiveCount > 0 && m_exclusiveOwner == threadId)
    {
        return true;
    }
    // The upgrade: nobody else can hold the lock exclusively while this thread is its only reader, because a
    // second thread could not have taken the exclusive hold past this thread's shared one.
    return m_sharedHolders.size() == 1 && m_sharedHolders.front().threadId == threadId;
}

bool ReadWriteLock::TryLockSharedHeld(uint64_t threadId)
{
    // An existing holder is admitted before the writer test. Otherwise a nested read by a reader
    // while a writer waits for that same reader would wait for ever.
    const size_t index = FindSharedHolder(threadId);
    if(index < m_sharedHolders.size())
    {
        ++m_sharedHolders[index].count;
        return true;
    }
    const bool isExclusiveOwner = m_exclusiveCount > 0 && m_exclusiveOwner == threadId;
    // Example: no exclusive hold and one waiting writer gives 0 + 1 != 0, so a new thread is
    // refused. The exclusive owner is still admitted, even while other writers wait.
    if(m_exclusiveCount + m_waitingWriters != 0 && !isExclusiveOwner)
    {
        return false;
    }
    m_sharedHolders.push_back(SharedHolder{threadId, 1});
    return true;
}

size_t ReadWriteLock::FindSharedHolder(uint64_t threadId) const
{
    for(size_t i = 0; i < m_sharedHolders.size(); ++i)
    {
        if(m_sharedHolders[i].threadId == threadId)
        {
            return i;
        }
    }
    // The size is the not-found value; callers compare the result with size() before indexing.
    return m_sharedHolders.size();
}

ScopedSharedLock::ScopedSharedLock(ReadWriteLock* lock)
    : m_view(lock != nullptr ? &lock->GetSharedView() : nullptr)
{
    if(m_view != nullptr)
    {
        m_view->lock();
    }
}

ScopedSharedLock::~ScopedSharedLock()
{
    if(m_view != nullptr)
    {
        m_view->unlock();
    }
}

ScopedExclusiveLock::ScopedExclusiveLock(ReadWriteLock* lock)
    : m_view(lock != nullptr ? &lock->GetExclusiveView() : nullptr)
{
    if(m_view != nullptr)
    {
        m_view->lock();
    }
}

ScopedExclusiveLock::~ScopedExclusiveLock()
{
    if(m_view != nullptr)
    {
        m_view->unlock();
    }
}

} // namespace orle
