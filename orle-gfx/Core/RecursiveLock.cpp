#include "Core/RecursiveLock.h"

#include "Core/Assert.h"
#include "Platform/OsThread.h"

namespace orle
{

RecursiveLock::RecursiveLock(const char* name)
{
    Require(name != nullptr, "orle::RecursiveLock: the lock's name must not be null");
}

void RecursiveLock::Lock()
{
    m_mutex.lock();
    RecordHold();
}

bool RecursiveLock::TryLock()
{
    if(!m_mutex.try_lock())
    {
        return false;
    }
    RecordHold();
    return true;
}

void RecursiveLock::Unlock()
{
    // Checking the owner as well as the count: unlocking a mutex held by another thread is undefined behaviour of
    // the underlying mutex, so it is refused like releasing a free lock.
    Require(m_holdCount.load(std::memory_order_relaxed) >= 1 && IsHeldByCurrentThread(),
            "orle::RecursiveLock::Unlock: the calling thread does not hold the lock");
    if(m_holdCount.fetch_sub(1, std::memory_order_relaxed) == 1)
    {
        m_owner.store(0, std::memory_order_relaxed);
    }
    m_mutex.unlock();
}

bool RecursiveLock::IsHeldByCurrentThread() const
{
    return m_owner.load(std::memory_order_relaxed) == uint64_t(GetCurrentOsThreadId());
}

void RecursiveLock::RecordHold()
{
    m_holdCount.fetch_add(1, std::memory_order_relaxed);
    m_owner.store(uint64_t(GetCurrentOsThreadId()), std::memory_order_relaxed);
}

ScopedRecursiveLock::ScopedRecursiveLock(RecursiveLock* lock)
    : m_lock(lock)
{
    if(m_lock != nullptr)
    {
        m_lock->Lock();
    }
}

ScopedRecursiveLock::~ScopedRecursiveLock()
{
    if(m_lock != nullptr)
    {
        m_lock->Unlock();
    }
}

} // namespace orle
