#include "Views/Input/InputQueue.h"

#include "Core/Assert.h"

#include <utility>

namespace orle
{

InputQueue::~InputQueue() = default;

void InputQueue::Push(std::unique_ptr<InputEvent> event)
{
    Require(event != nullptr, "orle::InputQueue::Push: null event");
    Lock();
    m_events.push_back(std::move(event));
    Unlock();
}

std::unique_ptr<InputEvent> InputQueue::TakeOldest()
{
    std::unique_ptr<InputEvent> event;
    Lock();
    if(!m_events.empty())
    {
        event = std::move(m_events.front());
        m_events.pop_front();
    }
    Unlock();
    return event;
}

bool InputQueue::IsEmpty() const
{
    Lock();
    const bool empty = m_events.empty();
    Unlock();
    return empty;
}

void InputQueue::Lock() const
{
    while(m_lock.exchange(1, std::memory_order_acquire) != 0)
    {
        // Held for one deque operation only, so spinning beats sleeping.
    }
}

void InputQueue::Unlock() const
{
    m_lock.store(0, std::memory_order_release);
}

} // namespace orle
