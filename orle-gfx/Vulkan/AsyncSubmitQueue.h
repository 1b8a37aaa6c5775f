#pragma once

#include "Core/WaitableEvent.h"
#include "Vulkan/VulkanSubmitInfo.h"

#include <atomic>
#include <concurrentqueue/blockingconcurrentqueue.h>
#include <cstdint>
#include <memory>

namespace orle
{

// The event a poster of an asynchronous submission waits on. The submit thread records whether vkQueueSubmit
// succeeded before it sets the event, so a poster learns of a failed submission instead of waiting for a fence
// that nothing will signal.
class AsyncSubmissionEvent : public WaitableEvent
{
public:
    AsyncSubmissionEvent()
        : WaitableEvent(EventReset::Manual)
    {
    }

    // Records the outcome, then sets the event.
    void Complete(bool submitted)
    {
        m_submitted.store(submitted, std::memory_order_release);
        Set();
    }

    // Meaningful once the event is set.
    [[nodiscard]] bool WasSubmitted() const { return m_submitted.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_submitted{false};
};

// The posted submissions of one queue family: any thread enqueues without blocking, the family's submit thread is
// the one consumer (and, once that thread has stopped, the family's destructor drains what is left).
class AsyncSubmitQueue
{
public:
    struct Entry
    {
        Entry(VulkanSubmitInfo submitInfo, AsyncSubmissionEvent* submittedEvent)
            : submission(std::move(submitInfo))
            , event(submittedEvent)
        {
        }

        VulkanSubmitInfo submission;
        AsyncSubmissionEvent* event; // not owned: the poster owns it and keeps it until it is set
    };

    AsyncSubmitQueue() = default;
    ~AsyncSubmitQueue();
    AsyncSubmitQueue(const AsyncSubmitQueue&) = delete;
    AsyncSubmitQueue& operator=(const AsyncSubmitQueue&) = delete;

    void Enqueue(std::unique_ptr<Entry> entry);
    // Waits at most the given time for an entry; null when none arrived.
    [[nodiscard]] std::unique_ptr<Entry> WaitDequeue(uint32_t timeoutMs);

private:
    moodycamel::BlockingConcurrentQueue<Entry*> m_queue;
};

} // namespace orle
