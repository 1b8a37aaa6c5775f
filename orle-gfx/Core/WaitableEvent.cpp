#include "Core/WaitableEvent.h"

#include "Core/Assert.h"

#include <chrono>
#include <mutex>

namespace orle
{

WaitableEvent::WaitableEvent(EventReset reset)
    : m_manualReset(reset == EventReset::Manual)
{
}

WaitableEvent::~WaitableEvent()
{
    Require(GetWaiterCount() == 0, "orle::WaitableEvent: destroyed while threads wait on it");
}

void WaitableEvent::Set()
{
    std::unique_lock<RecursiveLock> guard(m_lock);
    m_signalled = true;
    m_condition.notify_all();
}

void WaitableEvent::Reset()
{
    std::unique_lock<RecursiveLock> guard(m_lock);
    m_signalled = false;
}

bool WaitableEvent::IsSet()
{
    std::unique_lock<RecursiveLock> guard(m_lock);
    return m_signalled;
}

bool WaitableEvent::Wait()
{
    std::unique_lock<RecursiveLock> guard(m_lock);
    ++m_waiters;
    while(!m_signalled)
    {
        m_condition.wait(guard);
    }
    LeaveSignalledWait();
    return true;
}

bool WaitableEvent::WaitFor(uint32_t milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<RecursiveLock> guard(m_lock);
    ++m_waiters;
    while(!m_signalled)
    {
        if(m_condition.wait_until(guard, deadline) == std::cv_status::timeout && !m_signalled)
        {
            // A timed-out waiter leaves the event as it found it: only the threads that saw the event set take
            // part in clearing an automatic-reset event.
            --m_waiters;
            return false;
        }
    }
    LeaveSignalledWait();
    return true;
}

int32_t WaitableEvent::GetWaiterCount()
{
    std::unique_lock<RecursiveLock> guard(m_lock);
    return m_waiters;
}

void WaitableEvent::LeaveSignalledWait()
{
    --m_waiters;
    // Clearing only when the last waiter leaves is what lets one Set release every thread that was waiting.
    if(!m_manualReset && m_waiters == 0)
    {
        m_signalled = false;
    }
}

} // namespace orle
