#pragma once

#include "Core/Task.h"
#include "Core/Thread.h"

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <cstdint>

namespace orle
{

// The queue between posters and workers: lock-free, with a counting semaphore of the queued items that idle
// workers block on. A null task is the stop signal for one worker.
using TaskQueue = moodycamel::BlockingConcurrentQueue<Task*>;

// One worker of the task pool: takes tasks from the pool's queue and runs them until it takes a null task.
//
// Points to the pool's queue (which outlives it); owns nothing beyond what Thread owns. Constructed and destroyed
// by the pool; Run executes on the worker's own thread. The worker blocks in the queue's semaphore while there is
// nothing to do and does not look at its stop request: only a null task ends it, which is how the pool makes every
// queued task run before its workers stop.
class TaskThread final : public Thread
{
public:
    // Named "Task Thread #" followed by the 1-based index; starts at once.
    TaskThread(uint32_t index, TaskQueue* queue);
    // Waits for the worker to take its null task and end; the pool queues that task first.
    ~TaskThread() override;

protected:
    void Run() override;

private:
    TaskQueue* m_queue; // not owned: the pool's queue
};

} // namespace orle
