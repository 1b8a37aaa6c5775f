#pragma once

#include "Views/Input/InputEvent.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

namespace orle
{

// The hand-over of input events from the GUI thread to the render thread: a FIFO of owned events behind a spin
// lock that either side holds for one deque operation only (events are made before Push and dispatched and deleted
// after TakeOldest, outside the lock).
//
// While the load-progress view is shown nobody drains the queue. So that a long load cannot fill memory with pointer
// movements, a queue that grows beyond kFoldThreshold events folds each run of movements between two other events
// into at most one event per kind (horizontal, vertical, wheel; values summed, the last one carrying the run's final
// state), keeping every button event in its place. Folding is rare and takes the lock for one pass over the queue;
// the next fold waits until the queue has doubled again, so that a queue of button events alone costs no more than
// appending.
//
// Owned by the application, which outlives the bridge that fills it and the views it is drained into. Any thread.
class InputQueue
{
public:
    static constexpr size_t kFoldThreshold = 1024;

    InputQueue() = default;
    ~InputQueue();

    InputQueue(const InputQueue&) = delete;
    InputQueue& operator=(const InputQueue&) = delete;

    // Appends the event (not null) as the newest.
    void Push(std::unique_ptr<InputEvent> event);
    // Removes and returns the oldest event; null when the queue is empty.
    [[nodiscard]] std::unique_ptr<InputEvent> TakeOldest();
    [[nodiscard]] bool IsEmpty() const;
    [[nodiscard]] size_t GetSize() const;

private:
    void Lock() const;
    void Unlock() const;
    // Folds the movement runs; the lock is held.
    void FoldMovements();

    mutable std::atomic<uint32_t> m_lock{0};
    std::deque<std::unique_ptr<InputEvent>> m_events;
    size_t m_foldAt = kFoldThreshold;
};

} // namespace orle
