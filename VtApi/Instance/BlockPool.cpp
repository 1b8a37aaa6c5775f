/*
 * Hands out fixed-size blocks from an arena inside the object, using a free list stored in the
 * free blocks themselves, and falls back to global operator new when the list is empty. IsInArena
 * decides whether Release pushes a block back onto the list or deletes it. Links are copied with
 * memcpy, so a free block holds no typed object.
 */
#include "Instance/BlockPool.h"

#include <cstring>
#include <functional>
#include <new>

namespace orle
{

static_assert(BlockPool::kBlockSize % BlockPool::kBlockAlignment == 0, "every arena block must stay aligned");
static_assert(BlockPool::kBlockSize >= sizeof(void*), "a free block holds the link to the next one");
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= BlockPool::kBlockAlignment, "heap blocks must be aligned alike");

BlockPool::BlockPool()
{
    // The fill makes a record that is read after its release recognisable in a debugger.
    std::memset(m_arena, 0xFF, sizeof(m_arena));
    for(size_t i = 0; i < kBlockCount; ++i)
    {
        // Block 127 gets a null link, which ends the list.
        void* next = i + 1 < kBlockCount ? m_arena + (i + 1) * kBlockSize : nullptr;
        WriteLink(m_arena + i * kBlockSize, next);
    }
    m_head = m_arena;
}

void* BlockPool::Allocate()
{
    if(m_head == nullptr)
    {
        // The static_assert on default new alignment keeps heap blocks aligned like arena blocks.
        return ::operator new(kBlockSize);
    }
    void* block = m_head;
    m_head = ReadLink(block);
    return block;
}

void BlockPool::Release(void* block)
{
    if(block == nullptr)
    {
        return;
    }
    if(!IsInArena(block))
    {
        ::operator delete(block);
        return;
    }
    // The released block becomes the head, so the next Allocate returns it first.
    WriteLink(block, m_head);
    m_head = block;
}

bool BlockPool::IsInArena(const void* block) const
{
    // std::less gives a total order over unrelated pointers, unlike the built-in comparison.
    const std::less<const void*> before;
    // The end bound is exclusive: m_arena + 10,240 counts as outside the arena.
    return !before(block, m_arena) && before(block, m_arena + kArenaSize);
}

size_t BlockPool::CountFreeArenaBlocks() const
{
    size_t count = 0;
    for(const void* block = m_head; block != nullptr; block = ReadLink(block))
    {
        ++count;
    }
    return count;
}

void* BlockPool::ReadLink(const void* block)
{
    void* next = nullptr;
    std::memcpy(&next, block, sizeof(next));
    return next;
}

void BlockPool::WriteLink(void* block, void* next)
{
    std::memcpy(block, &next, sizeof(next));
}

} // namespace orle
