#include "Core/AsyncCallable.h"

#include "Core/Assert.h"
#include "Core/AsyncManager.h"
#include "Core/MainThread.h"

namespace orle
{

AsyncCallable::AsyncCallable()
    : m_manager(&MainThread::GetInstance().GetAsyncManager())
{
}

AsyncCallable::AsyncCallable(AsyncManager& manager)
    : m_manager(&manager)
{
}

AsyncCallable::~AsyncCallable()
{
    Require(m_pendingCalls.load(std::memory_order_acquire) == 0,
            "orle::AsyncCallable destroyed with pending calls; its manager would call a destroyed object.");
}

void AsyncCallable::TriggerAsyncCall()
{
    // Only the trigger that finds no pending call registers; while a pass is running on the main thread, the
    // manager's lock makes this wait, so the pass's unregistration of the previous last call cannot undo it.
    if(m_pendingCalls.fetch_add(1, std::memory_order_acq_rel) == 0)
    {
        m_manager->AddObserver(this);
    }
}

void AsyncCallable::HandleAsyncCall()
{
    OnAsyncCall();
    // The decrement comes after the work, so a trigger made during OnAsyncCall keeps the object registered; the
    // notification has already called it in this pass, so it runs again at the next pass.
    if(m_pendingCalls.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        m_manager->RemoveObserver(this);
    }
}

void AsyncCallable::CancelAsyncCalls()
{
    if(m_pendingCalls.exchange(0, std::memory_order_acq_rel) != 0)
    {
        m_manager->RemoveObserver(this);
    }
}

} // namespace orle
