/*
 * Owns the render tasks of a frame and submits their command buffers in enqueue order. Enqueue
 * stores each task before starting it, either on the task processor or inline. Poll submits
 * finished head tasks without blocking, while Drain blocks on each in turn. Both go through
 * SubmitHead, which pops the head and submits it only when its recording succeeded. Discard, which
 * the destructor also runs, waits for every remaining task and drops it unsubmitted.
 */
#include "FrameGraph/RenderTaskQueue.h"

#include "Core/Logger.h"
#include "Engine/GfxTaskProcessor.h"
#include "Engine/SyncManager.h"
#include "FrameGraph/RenderTask.h"
#include "Vulkan/VulkanQueue.h"
#include "Vulkan/VulkanSemaphore.h"
#include "Vulkan/VulkanSubmitInfo.h"

#include <cassert>

namespace orle
{

RenderTaskQueue::RenderTaskQueue(const EngineServices& services, GfxTaskProcessor& processor,
                                 VulkanQueue& graphicsQueue)
    : m_services(services)
    , m_processor(&processor)
    , m_graphicsQueue(&graphicsQueue)
{
}

RenderTaskQueue::~RenderTaskQueue()
{
    Discard();
}

void RenderTaskQueue::Enqueue(std::unique_ptr<RenderTask> task, bool useProcessor)
{
    // The reference is taken before the move, because the unique_ptr is empty afterwards.
    RenderTask& queued = *task;
    // The task is owned by the queue before it can start running, whether that is on another
    // thread or inline.
    m_tasks.push_back(std::move(task));
    if(useProcessor)
    {
        m_processor->Process(queued);
    }
    else
    {
        queued.Run();
    }
}

bool RenderTaskQueue::Poll()
{
    while(!m_tasks.empty())
    {
        // Submission stops at the first unfinished head, even when later tasks are done. With A
        // unfinished and B and C finished, nothing is submitted and Poll returns true.
        if(!m_tasks.front()->IsFinished())
        {
            return true;
        }
        // On failure the remaining tasks stay queued, to be drained or discarded later.
        if(!SubmitHead())
        {
            return false;
        }
    }
    return true;
}

bool RenderTaskQueue::Drain(bool flush)
{
    while(!m_tasks.empty())
    {
        m_tasks.front()->WaitUntilFinished();
        if(!SubmitHead())
        {
            return false;
        }
    }
    // The flush happens only after every task has been submitted into the batch.
    return flush ? m_graphicsQueue->Flush() : true;
}

bool RenderTaskQueue::SubmitHead()
{
    // The head is popped before submitting, so a failed task leaves the queue and is destroyed
    // when this function returns.
    std::unique_ptr<RenderTask> task = std::move(m_tasks.front());
    m_tasks.pop_front();
    // Callers have already waited, so this returns at once. It keeps the reads of Succeeded and
    // the command buffer after the completion event.
    task->WaitUntilFinished();
    // Short-circuiting means a failed recording is never submitted.
    return task->Succeeded() && SubmitTask(*task);
}

bool RenderTaskQueue::SubmitTask(RenderTask& task)
{
    const VulkanCommandBuffer* commandBuffer = task.GetCommandBuffer();
    if(commandBuffer == nullptr)
    {
        Logger::GetInstance().Log(LogLevel::INFO, "Failed submitting render task, command buffer is not available.");
        return false;
    }
    VulkanSubmitInfo submitInfo(commandBuffer);
    const PassInfo& pass = GetPassInfo(task.GetPass());
    for(const Handle& semaphore : pass.waitSemaphores)
    {
        const VulkanSemaphore* found = m_services.syncManager->GetSemaphore(semaphore);
        assert(found != nullptr && "orle::RenderTaskQueue: a pass waits for a semaphore the SyncManager lacks");
        // Every wait semaphore blocks from the top of the pipe, so none of the pass's commands
        // start before it is signalled.
        submitInfo.AddWaitSemaphore(*found, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
    }
    for(const Handle& semaphore : pass.signalSemaphores)
    {
        const VulkanSemaphore* found = m_services.syncManager->GetSemaphore(semaphore);
        assert(found != nullptr && "orle::RenderTaskQueue: a pass signals a semaphore the SyncManager lacks");
        submitInfo.AddSignalSemaphore(*found);
    }
    // The submission joins the queue's batch and may not reach vkQueueSubmit until the batch fills
    // or is flushed.
    return m_graphicsQueue->SubmitBatched(std::move(submitInfo));
}

void RenderTaskQueue::Discard()
{
    while(!m_tasks.empty())
    {
        std::unique_ptr<RenderTask> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        // A task still running on another thread must finish before it is destroyed.
        task->WaitUntilFinished();
    }
}

} // namespace orle
