#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace orle
{

// The fixed store of task slots of the task pool: 512 equal slots in one buffer, allocated once, with a free list
// threaded through the free slots.
//
//   buffer:  | slot 0 | slot 1 | slot 2 | ... | slot 511 |      each slot kSlotSize bytes, kSlotAlignment-aligned
//   free slot:  [ next free slot (pointer) | unused ... ]      the first pointer-sized word links the free list
//
// Owns the buffer; points to nothing. Any thread may allocate and free; a 32-bit spin flag guards the free list,
// which is held only for a few instructions. It exists so that posting a task does not allocate the task object:
// the pool constructs each task in place in a slot, and the task frees its slot when it has run.
class TaskSlotStore
{
public:
    static constexpr uint32_t kSlotCount = 512;
    // A pooled task is a vtable pointer, a std::function (32 bytes with libstdc++), a shared pointer and the store
    // pointer: 64 bytes. The pool checks every task type against this size when it is compiled.
    static constexpr size_t kSlotSize = 64;
    // Slots start on cache lines, so that tasks run by different workers do not share one.
    static constexpr size_t kSlotAlignment = 64;
    static constexpr size_t kStoreBytes = kSlotCount * kSlotSize;

    TaskSlotStore();
    ~TaskSlotStore();

    TaskSlotStore(const TaskSlotStore&) = delete;
    TaskSlotStore& operator=(const TaskSlotStore&) = delete;

    // Unlinks a free slot, or gives null when all slots are taken.
    [[nodiscard]] void* TryAllocate();
    // Links a slot back in as the head of the free list. A pointer that is not the start of one of this store's
    // slots stops the process.
    void Free(void* slot);

    // Walks the free list; for diagnostics and tests.
    [[nodiscard]] uint32_t CountFreeSlots();

private:
    struct alignas(kSlotAlignment) Slot
    {
        std::byte bytes[kSlotSize];
    };

    void AcquireFlag();
    void ReleaseFlag();

    std::unique_ptr<Slot[]> m_slots;
    void* m_freeHead = nullptr; // guarded by m_flag
    std::atomic<uint32_t> m_flag{0};
};

} // namespace orle
