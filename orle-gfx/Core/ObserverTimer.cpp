/*
 * Registers one timer per observer with a TimerManager and keeps the manager and id, so that
 * StopTimer can remove it and the destructor can check that it was removed.
 */
#include "Core/ObserverTimer.h"

#include "Core/Assert.h"
#include "Core/MainThread.h"
#include "Core/TimerManager.h"

namespace orle
{

ObserverTimer::~ObserverTimer()
{
    Require(m_manager == nullptr, "orle::ObserverTimer destroyed while its timer is registered; call StopTimer first.");
}

bool ObserverTimer::StartTimer(uint64_t intervalNs)
{
    return StartTimer(MainThread::GetInstance().GetTimerManager(), intervalNs);
}

bool ObserverTimer::StartTimer(TimerManager& manager, uint64_t intervalNs)
{
    StopTimer();
    const uint32_t id = manager.AddTimer(intervalNs, this);
    // An id of 0 means AddTimer refused, and m_manager stays null, matching the stopped state.
    if(id == 0)
    {
        return false;
    }
    m_manager = &manager;
    m_timerId = id;
    return true;
}

void ObserverTimer::StopTimer()
{
    if(m_timerId == 0)
    {
        return;
    }
    m_manager->RemoveTimer(m_timerId);
    m_timerId = 0;
    m_manager = nullptr;
}

} // namespace orle
