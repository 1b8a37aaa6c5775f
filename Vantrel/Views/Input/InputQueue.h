#pragma once

#include "Views/Input/InputEvent.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

namespace orle
{

// The hand-over of input events from the GUI thread to the render thread: a FIFO of owned events behind a spin
// lock that either side holds for one deque operation only (events are made before Push and dispatched and deleted
// after TakeOldest, outside the lock).
//
// Owned by the application, which outlives the bridge that fills it and the views it is drained into. Any thread.
class InputQueue
{
public:
    InputQueue() = default;
    ~InputQueue();

    InputQueue(const InputQueue&) = delete;
    InputQueue& operator=(const InputQueue&) = delete;

    // Appends the event (not null) as the newest.
    void Push(std::unique_ptr<InputEvent> event);
    // Removes and returns the oldest event; null when the queue is empty.
    [[nodiscard]] std::unique_ptr<InputEvent> TakeOldest();
    [[nodiscard]] bool IsEmpty() const;

private:
    void Lock() const;
    void Unlock() const;

    mutable std::atomic<uint32_t> m_lock{0};
    std::deque<std::unique_ptr<InputEvent>> m_events;
};

} // namespace orle
