/*
 * Pools staging buffers. Create first tries Acquire, which takes the oldest free buffer of the
 * request's size class; otherwise it allocates a new buffer at the class size. Either way the
 * buffer is entered in the in-use table. Collection moves buffers that no outside handle refers to
 * any more back onto their class's free list, so later requests of that class reuse them. The lock
 * guards the table and the lists, but the allocation itself runs outside it.
 */
#include "Engine/StagingBufferPool.h"

#include "Engine/GarbageBinList.h"
#include "Vulkan/VulkanDevice.h"

#include <utility>

namespace orle
{

StagingBufferPool::StagingBufferPool(const VulkanDevice& device, const GarbageBinList& bins)
    : m_device(&device)
    , m_bins(&bins)
{
}

StagingBufferPool::~StagingBufferPool()
{
    // Free buffers go first, then those in use, referenced or not.
    for(FreeList& freeList : m_freeLists)
    {
        freeList.clear();
    }
    m_inUse.Clear();
}

std::optional<size_t> StagingBufferPool::FindClass(uint64_t size)
{
    // Classes are checked smallest first. 100000 bytes passes 65536 and stops at 1048576 (index
    // 1); exactly 65536 gives index 0; anything above 67108864 gives none.
    for(size_t index = 0; index < kClassSizes.size(); ++index)
    {
        if(size <= kClassSizes[index])
        {
            return index;
        }
    }
    return std::nullopt;
}

StagingHandle StagingBufferPool::Create(uint64_t size)
{
    StagingHandle pooled = Acquire(size);
    if(pooled.IsValid())
    {
        return pooled;
    }
    const std::optional<size_t> sizeClass = FindClass(size);
    // The buffer gets the class size while its handle reports the requested size. When the buffer
    // is collected, its own size maps it back to the same class.
    const uint64_t allocationSize = sizeClass ? kClassSizes[*sizeClass] : size;
    // Two threads may both miss the pool and allocate at once; the lock is taken only to enter the result.
    std::unique_ptr<VulkanStagingBuffer> buffer = m_bins->AllocateWithReclamation(
        GarbageBinList::kAllocationRetryWarning,
        [&] { return VulkanStagingBuffer::Create(*m_device, allocationSize, VulkanStagingBuffer::Mode::Upload); });
    if(!buffer)
    {
        return StagingHandle();
    }
    ScopedRecursiveLock lock(&m_lock);
    return Enter(std::move(buffer), size);
}

StagingHandle StagingBufferPool::Acquire(uint64_t size)
{
    const std::optional<size_t> sizeClass = FindClass(size);
    if(!sizeClass)
    {
        return StagingHandle();
    }
    ScopedRecursiveLock lock(&m_lock);
    FreeList& freeList = m_freeLists[*sizeClass];
    if(freeList.empty())
    {
        return StagingHandle();
    }
    // The front holds the oldest buffer, because CollectInUse appends at the back.
    std::unique_ptr<VulkanStagingBuffer> buffer = std::move(freeList.front());
    freeList.pop_front();
    return Enter(std::move(buffer), size);
}

StagingHandle StagingBufferPool::Enter(std::unique_ptr<VulkanStagingBuffer> buffer, uint64_t size)
{
    // The address is read before the buffer is moved into the table, since the handle-building
    // lambda can only reach it through this local.
    void* address = buffer->GetMappedData();
    return m_inUse.Insert(std::move(buffer), [&](uint64_t id) { return StagingHandle(Handle(id), size, address); });
}

VulkanStagingBuffer* StagingBufferPool::Find(const StagingHandle& handle) const
{
    ScopedRecursiveLock lock(&m_lock);
    return m_inUse.Find(handle.GetID());
}

void StagingBufferPool::Collect()
{
    ScopedRecursiveLock lock(&m_lock);
    // Only the largest class is emptied, and this happens before CollectInUse. Buffers returned by
    // this collection therefore stay pooled until the next one.
    m_freeLists.back().clear();
    CollectInUse();
}

void StagingBufferPool::CollectInUse()
{
    ScopedRecursiveLock lock(&m_lock);
    m_inUse.CollectUnreferenced(
        [this](std::unique_ptr<VulkanStagingBuffer> buffer)
        {
            const std::optional<size_t> sizeClass = FindClass(buffer->GetSize());
            if(sizeClass)
            {
                m_freeLists[*sizeClass].push_back(std::move(buffer));
            }
            // Without a class the buffer is destroyed as it leaves this scope.
        });
}

void StagingBufferPool::Reclaim()
{
    ScopedRecursiveLock lock(&m_lock);
    for(FreeList& freeList : m_freeLists)
    {
        freeList.clear();
    }
}

void StagingBufferPool::AddTotals(uint64_t& hotCount, uint64_t& hotBytes, uint64_t& coldCount,
                                  uint64_t& coldBytes) const
{
    ScopedRecursiveLock lock(&m_lock);
    // Adds rather than assigns, so a caller can sum over several pools. Bytes come from each
    // buffer's memory allocation, not from the size its handle reports.
    hotCount += m_inUse.GetCount();
    m_inUse.ForEach([&](const VulkanStagingBuffer& buffer) { hotBytes += buffer.GetMemory().size; });
    for(const FreeList& freeList : m_freeLists)
    {
        coldCount += freeList.size();
        for(const std::unique_ptr<VulkanStagingBuffer>& buffer : freeList)
        {
            coldBytes += buffer->GetMemory().size;
        }
    }
}

} // namespace orle
