#include "Vulkan/AsyncSubmitQueue.h"

#include <chrono>

namespace orle
{

void AsyncSubmitQueue::Enqueue(std::unique_ptr<Entry> entry)
{
    m_queue.enqueue(entry.release());
}

std::unique_ptr<AsyncSubmitQueue::Entry> AsyncSubmitQueue::WaitDequeue(uint32_t timeoutMs)
{
    Entry* entry = nullptr;
    if(!m_queue.wait_dequeue_timed(entry, std::chrono::milliseconds(timeoutMs)))
    {
        return nullptr;
    }
    return std::unique_ptr<Entry>(entry);
}

AsyncSubmitQueue::~AsyncSubmitQueue()
{
    // Entries nobody submitted (the family drains the queue before it destroys it, so none in practice): their
    // posters are told that the submission never reached the driver.
    Entry* entry = nullptr;
    while(m_queue.try_dequeue(entry))
    {
        std::unique_ptr<Entry> owned(entry);
        if(owned->event != nullptr)
        {
            owned->event->Complete(false);
        }
    }
}

} // namespace orle
