#pragma once

#include <cstddef>
#include <cstdint>

namespace orle
{

// A fixed pool of 128 blocks of 80 bytes inside its owner, for one channel's activity records: starting and stopping
// an activity then costs no heap allocation while the channel has at most 128 running activities. When all arena
// blocks are taken, Allocate falls back to the heap, and Release returns such a block to the heap.
//
// Free arena blocks form a singly linked list through their first 8 bytes, threaded in address order at
// construction:
//
//   arena:  [ block 0 | block 1 | ... | block 127 ]      (10,240 bytes, filled with 0xFF first)
//   head -> block 0 -> block 1 -> ... -> block 127 -> null
//
// Owns the arena and the heap blocks it has handed out until they come back. Not thread-safe: the owning channel
// calls it under its mutex. Not copyable or movable (the list points into the arena).
class BlockPool
{
public:
    static constexpr size_t kBlockSize = 80;
    static constexpr size_t kBlockCount = 128;
    static constexpr size_t kArenaSize = kBlockSize * kBlockCount;
    // Every block, from the arena or the heap, is aligned at least this much.
    static constexpr size_t kBlockAlignment = 16;

    BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A block of kBlockSize bytes: the first free arena block, or a new heap block when none is free.
    [[nodiscard]] void* Allocate();
    // Gives a block from Allocate back: onto the free list when it lies in the arena, to the heap otherwise.
    void Release(void* block);

    [[nodiscard]] bool IsInArena(const void* block) const;
    // Walks the free list (for tests and checks).
    [[nodiscard]] size_t CountFreeArenaBlocks() const;

private:
    [[nodiscard]] static void* ReadLink(const void* block);
    static void WriteLink(void* block, void* next);

    alignas(kBlockAlignment) std::byte m_arena[kArenaSize];
    void* m_head = nullptr;
};

} // namespace orle
