#include "Core/TaskSlotStore.h"

#include "Core/Assert.h"

#include <cstring>

namespace orle
{

namespace
{

// The free-list link lives in the slot's bytes; memcpy keeps the access free of aliasing assumptions.
void* ReadLink(const void* slot)
{
    void* next = nullptr;
    std::memcpy(&next, slot, sizeof(next));
    return next;
}

void WriteLink(void* slot, void* next)
{
    std::memcpy(slot, &next, sizeof(next));
}

} // namespace

static_assert(TaskSlotStore::kSlotSize >= sizeof(void*), "a slot must hold the free-list link");

TaskSlotStore::TaskSlotStore()
    : m_slots(new Slot[kSlotCount])
{
    // The 0xFF filling makes a task read from a slot it never constructed stand out in a debugger.
    std::memset(static_cast<void*>(m_slots.get()), 0xFF, kStoreBytes);
    for(uint32_t i = 0; i < kSlotCount; ++i)
    {
        WriteLink(&m_slots[i], i + 1 < kSlotCount ? static_cast<void*>(&m_slots[i + 1]) : nullptr);
    }
    m_freeHead = &m_slots[0];
}

TaskSlotStore::~TaskSlotStore() = default;

void* TaskSlotStore::TryAllocate()
{
    AcquireFlag();
    void* slot = m_freeHead;
    if(slot != nullptr)
    {
        m_freeHead = ReadLink(slot);
    }
    ReleaseFlag();
    return slot;
}

void TaskSlotStore::Free(void* slot)
{
    const auto* begin = reinterpret_cast<const std::byte*>(m_slots.get());
    const auto* address = static_cast<const std::byte*>(slot);
    const bool inside = address >= begin && address < begin + kStoreBytes;
    Require(inside && size_t(address - begin) % kSlotSize == 0,
            "orle::TaskSlotStore::Free: the pointer is not a slot of this store");
    AcquireFlag();
    WriteLink(slot, m_freeHead);
    m_freeHead = slot;
    ReleaseFlag();
}

uint32_t TaskSlotStore::CountFreeSlots()
{
    uint32_t count = 0;
    AcquireFlag();
    for(void* slot = m_freeHead; slot != nullptr; slot = ReadLink(slot))
    {
        ++count;
    }
    ReleaseFlag();
    return count;
}

void TaskSlotStore::AcquireFlag()
{
    while(m_flag.exchange(1, std::memory_order_acquire) != 0)
    {
        // Held for a handful of instructions only, so spinning beats sleeping.
    }
}

void TaskSlotStore::ReleaseFlag()
{
    m_flag.store(0, std::memory_order_release);
}

} // namespace orle
