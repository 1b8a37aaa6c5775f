/*
 * Runs the task pool's worker loop: tasks taken from the shared queue run one by one on this
 * thread until a null task arrives.
 */
#include "Core/TaskThread.h"

#include "Core/ToString.h"

namespace orle
{

TaskThread::TaskThread(uint32_t index, TaskQueue* queue)
    : Thread(String("Task Thread #") + ToString(index))
    , m_queue(queue)
{
    Start();
}

TaskThread::~TaskThread()
{
    StopOrTerminate(kNoTimeout);
}

void TaskThread::Run()
{
    for(;;)
    {
        Task* task = nullptr;
        m_queue->wait_dequeue(task);
        if(task == nullptr)
        {
            return;
        }
        task->Run();
    }
}

} // namespace orle
