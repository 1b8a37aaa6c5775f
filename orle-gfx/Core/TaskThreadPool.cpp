#include "Core/TaskThreadPool.h"

#include "Core/Assert.h"
#include "Core/Logger.h"

#include <algorithm>
#include <thread>

namespace orle
{

// Every pooled task has the same layout whatever its result type; these lock the assumption the slot size rests on.
static_assert(sizeof(PackagedTaskPooled<void>) <= TaskSlotStore::kSlotSize);
static_assert(sizeof(PackagedTaskPooled<bool>) <= TaskSlotStore::kSlotSize);
static_assert(sizeof(PackagedTaskPooled<std::shared_ptr<int>>) <= TaskSlotStore::kSlotSize);

TaskThreadPool& TaskThreadPool::GetInstance()
{
    static TaskThreadPool pool(std::thread::hardware_concurrency());
    return pool;
}

TaskThreadPool::TaskThreadPool(uint32_t hardwareThreadCount)
{
    const uint32_t workerCount = std::max<uint32_t>(1, hardwareThreadCount);
    m_workers.reserve(workerCount);
    for(uint32_t i = 1; i <= workerCount; ++i)
    {
        m_workers.push_back(std::make_unique<TaskThread>(i, &m_queue));
    }
}

TaskThreadPool::~TaskThreadPool()
{
    // The queue orders items only per producer, so a stop signal queued now could overtake tasks posted by other
    // threads. Waiting until the workers have taken every queued task keeps those tasks from being stranded.
    while(m_queue.size_approx() > 0)
    {
        std::this_thread::yield();
    }
    for(size_t i = 0; i < m_workers.size(); ++i)
    {
        Require(m_queue.enqueue(nullptr), "orle::TaskThreadPool: could not queue a worker's stop signal");
    }
    // Each worker finishes its current task, takes one stop signal and ends; its destructor joins it.
    m_workers.clear();
    // The queue's size is only approximate across producers, so a worker may still have taken its stop signal
    // before a task another thread had queued. Every stop signal is taken by now; what is left are such tasks, and
    // they run here rather than being lost with their futures never ready.
    Task* task = nullptr;
    while(m_queue.try_dequeue(task))
    {
        if(task != nullptr)
        {
            task->Run();
        }
    }
}

void* TaskThreadPool::AllocateTaskSlot()
{
    for(;;)
    {
        if(void* slot = m_slotStore.TryAllocate(); slot != nullptr)
        {
            return slot;
        }
        // Every slot is taken: run a queued task here, which frees its slot. try_dequeue takes one count from the
        // semaphore first and then retries the dequeue until it yields the item the count stood for.
        Task* task = nullptr;
        if(m_queue.try_dequeue(task))
        {
            if(task != nullptr)
            {
                task->Run();
            }
            continue;
        }
        // Nothing queued: all slots belong to running tasks; let them progress.
        std::this_thread::yield();
    }
}

void TaskThreadPool::ReportRefusedTask()
{
    Logger::GetInstance().Log(LogLevel::ERRR, "orle::TaskThreadPool::Post",
                              ": The task queue could not take the task (out of memory); the task was dropped and "
                              "its future holds no value.");
}

} // namespace orle
