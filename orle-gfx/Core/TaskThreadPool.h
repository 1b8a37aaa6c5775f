#pragma once

#include "Core/Future.h"
#include "Core/PackagedTaskPooled.h"
#include "Core/TaskSlotStore.h"
#include "Core/TaskThread.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace orle
{

// The process-wide pool of worker threads that runs work which must not block the GUI, render or state-controller
// threads, and hands each result back through a Future.
//
// Owns its workers, the queue between posters and workers, and the slot store the posted tasks live in; points to
// nothing. Any thread may post. The process-wide instance is built on first use with one worker per hardware thread
// and lives until static destruction; other instances (with a chosen worker count) serve tests.
//
// Posting constructs the task in a free slot and queues it. While every slot is taken, the poster runs queued tasks
// itself until a slot is free, so a flood of posts slows the poster down instead of failing. Workers run tasks in
// parallel with no order between them beyond the queue's first-in, first-out order per posting thread. Work that
// throws ends the process; work reports failure through its result.
class TaskThreadPool
{
public:
    // The process-wide pool, with max(1, hardware threads) workers.
    [[nodiscard]] static TaskThreadPool& GetInstance();

    // A pool with max(1, hardwareThreadCount) workers, named "Task Thread #1" to "Task Thread #N".
    explicit TaskThreadPool(uint32_t hardwareThreadCount);
    // Waits until every queued task has been taken by a worker, then stops each worker with one null task and
    // joins it. Posting while the pool is being destroyed is a programming error.
    ~TaskThreadPool();

    TaskThreadPool(const TaskThreadPool&) = delete;
    TaskThreadPool& operator=(const TaskThreadPool&) = delete;

    // Queues the work and returns the future of its result. Never fails: with the slot store full, the calling
    // thread helps run queued tasks until a slot is free. If the queue cannot take the task (out of memory), the
    // task is dropped, its slot freed and the failure logged; the future then wakes without a value.
    template <typename Work>
    [[nodiscard]] auto Post(Work&& work) -> Future<std::invoke_result_t<std::decay_t<Work>&>>
    {
        using Result = std::invoke_result_t<std::decay_t<Work>&>;
        using Pooled = PackagedTaskPooled<Result>;
        static_assert(sizeof(Pooled) <= TaskSlotStore::kSlotSize, "a pooled task must fit in one slot");
        static_assert(alignof(Pooled) <= TaskSlotStore::kSlotAlignment, "a pooled task must fit a slot's alignment");

        // The callable is wrapped before a slot is taken, so that a failing allocation cannot strand the slot.
        std::function<Result()> function(std::forward<Work>(work));
        void* slot = AllocateTaskSlot();
        auto* task = new(slot) Pooled(std::move(function), &m_slotStore);
        Future<Result> future = task->GetFuture();
        if(!m_queue.enqueue(task))
        {
            ReportRefusedTask();
            task->Discard();
        }
        return future;
    }

    // A free slot; while none is free, runs queued tasks on the calling thread (or spins while all slots belong to
    // running tasks) until one is.
    [[nodiscard]] void* AllocateTaskSlot();

    [[nodiscard]] size_t GetWorkerCount() const { return m_workers.size(); }
    [[nodiscard]] const TaskThread& GetWorker(size_t index) const { return *m_workers.at(index); }

private:
    void ReportRefusedTask();

    std::vector<std::unique_ptr<TaskThread>> m_workers;
    TaskQueue m_queue;
    TaskSlotStore m_slotStore;
};

} // namespace orle
