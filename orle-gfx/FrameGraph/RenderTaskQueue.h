#pragma once

#include "FrameGraph/EngineServices.h"

#include <cstddef>
#include <deque>
#include <memory>

namespace orle
{

class GfxTaskProcessor;
class RenderTask;
class VulkanQueue;

// The frame graph's queue of render tasks: it hands each task to the task processor (or runs it at once) and
// submits the recorded command buffers strictly in the order the tasks were enqueued, whatever order they finish
// in. Submissions are batched on the graphics queue (VulkanQueue::SubmitBatched: eight per vkQueueSubmit), so the
// frame's final submission, which flushes the batch first, follows every pass.
//
// Owns the tasks from Enqueue until they are submitted or discarded; points to the task processor and the graphics
// queue, which outlive it, and keeps a copy of the engine's services for the SyncManager's semaphores. Used by the
// render thread only; tasks may run on other threads meanwhile.
class RenderTaskQueue
{
public:
    RenderTaskQueue(const EngineServices& services, GfxTaskProcessor& processor, VulkanQueue& graphicsQueue);
    // Discards what is left (see Discard).
    ~RenderTaskQueue();

    RenderTaskQueue(const RenderTaskQueue&) = delete;
    RenderTaskQueue& operator=(const RenderTaskQueue&) = delete;

    // Hands the task to the processor (useProcessor) or runs it now, then keeps it at the back of the queue.
    void Enqueue(std::unique_ptr<RenderTask> task, bool useProcessor);
    // Without blocking, submits the finished tasks at the head in order and stops at the first unfinished one. False
    // when a finished task had failed or its submission failed; that task is destroyed unsubmitted.
    [[nodiscard]] bool Poll();
    // Waits for every queued task in order and submits it; false as for Poll. Then, with `flush`, the result of
    // flushing the graphics queue's batch.
    [[nodiscard]] bool Drain(bool flush);
    // Submits one recorded task: its command buffer, waiting for the pass's wait semaphores at the top of the pipe
    // and signalling its signal semaphores (the SyncManager's, by identifier). False when the task has no command
    // buffer (logged at information level) or the batch submission failed.
    [[nodiscard]] bool SubmitTask(RenderTask& task);
    // Waits for every queued task to finish and destroys it unsubmitted: the tasks of an abandoned frame, whose
    // command buffers the frame context's next reset reclaims.
    void Discard();

    [[nodiscard]] size_t GetSize() const { return m_tasks.size(); }
    [[nodiscard]] VulkanQueue& GetGraphicsQueue() const { return *m_graphicsQueue; }

private:
    // Submits and pops the head task, which has finished; false when it failed or its submission did.
    [[nodiscard]] bool SubmitHead();

    EngineServices m_services;
    GfxTaskProcessor* m_processor; // not owned
    VulkanQueue* m_graphicsQueue;  // not owned
    std::deque<std::unique_ptr<RenderTask>> m_tasks;
};

} // namespace orle
