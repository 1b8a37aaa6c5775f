#pragma once

#include "Core/PackagedTask.h"
#include "Core/TaskSlotStore.h"

#include <functional>
#include <utility>

namespace orle
{

// A PackagedTask that lives in a slot of the task pool's slot store and gives the slot back when it is done.
//
// Owns what a PackagedTask owns; points to the slot store it was constructed in (which outlives it). It is created
// with placement new in a slot by the posting thread and destroys itself in place on the thread that runs it, so
// posting a task costs no general allocation for the task object. The result is stored (and the future woken)
// before the slot is free again.
template <typename T>
class PackagedTaskPooled final : public PackagedTask<T>
{
public:
    // Must be constructed in a slot of store, at the slot's start.
    PackagedTaskPooled(std::function<T()> work, TaskSlotStore* store)
        : PackagedTask<T>(std::move(work))
        , m_store(store)
    {
    }

    void Run() override
    {
        PackagedTask<T>::Run();
        DestroyAndFreeSlot();
    }

    // For a task that will never run (the queue refused it): destroys it in place, which breaks its promise, and
    // gives its slot back.
    void Discard() { DestroyAndFreeSlot(); }

private:
    void DestroyAndFreeSlot()
    {
        TaskSlotStore* store = m_store;
        void* slot = this;
        this->~PackagedTaskPooled();
        // Nothing of the object may be touched from here on: its slot may be taken by another poster at once.
        store->Free(slot);
    }

    TaskSlotStore* m_store; // not owned: the store whose slot this task occupies
};

} // namespace orle
