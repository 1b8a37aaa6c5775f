#include "Engine/HardwareBufferPool.h"

#include "Engine/GarbageBinList.h"
#include "Vulkan/VulkanDevice.h"

#include <utility>

namespace orle
{

namespace
{

uint32_t AddDeviceAddressUsage(const VulkanDevice& device, uint32_t usage)
{
    // Shaders may address any buffer of a pool that was made while the feature is on; a buffer made without the bit
    // and reused for such a shader would fault, so the pool decides once for all its buffers.
    if(device.IsBufferDeviceAddressEnabled())
    {
        usage |= static_cast<uint32_t>(vk::BufferUsageFlagBits::eShaderDeviceAddress);
    }
    return usage;
}

} // namespace

HardwareBufferPool::HardwareBufferPool(const VulkanDevice& device, const GarbageBinList& bins, uint32_t usage)
    : m_device(&device)
    , m_bins(&bins)
    , m_usage(AddDeviceAddressUsage(device, usage))
{
}

HardwareBufferPool::~HardwareBufferPool() = default;

std::optional<size_t> HardwareBufferPool::FindClass(uint64_t size)
{
    for(size_t index = 0; index < kClassSizes.size(); ++index)
    {
        if(size <= kClassSizes[index])
        {
            return index;
        }
    }
    return std::nullopt;
}

std::unique_ptr<VulkanHardwareBuffer> HardwareBufferPool::Acquire(uint64_t size)
{
    const std::optional<size_t> sizeClass = FindClass(size);
    if(sizeClass)
    {
        ScopedRecursiveLock lock(&m_lock);
        FreeList& freeList = m_freeLists[*sizeClass];
        if(!freeList.empty())
        {
            std::unique_ptr<VulkanHardwareBuffer> buffer = std::move(freeList.front());
            freeList.pop_front();
            return buffer;
        }
    }
    const uint64_t allocationSize = sizeClass ? kClassSizes[*sizeClass] : size;
    return m_bins->AllocateWithReclamation(
        GarbageBinList::kAllocationRetryWarning,
        [&] { return VulkanHardwareBuffer::Create(*m_device, m_usage, allocationSize); });
}

void HardwareBufferPool::Release(std::unique_ptr<VulkanHardwareBuffer> buffer)
{
    const std::optional<size_t> sizeClass = FindClass(buffer->GetSize());
    if(!sizeClass)
    {
        return; // destroyed here: a buffer larger than every class is never pooled
    }
    ScopedRecursiveLock lock(&m_lock);
    m_freeLists[*sizeClass].push_back(std::move(buffer));
}

void HardwareBufferPool::FlushLargestClass()
{
    ScopedRecursiveLock lock(&m_lock);
    m_freeLists.back().clear();
}

void HardwareBufferPool::Reclaim()
{
    ScopedRecursiveLock lock(&m_lock);
    for(FreeList& freeList : m_freeLists)
    {
        freeList.clear();
    }
}

void HardwareBufferPool::AddColdTotals(uint64_t& count, uint64_t& bytes) const
{
    ScopedRecursiveLock lock(&m_lock);
    for(const FreeList& freeList : m_freeLists)
    {
        count += freeList.size();
        for(const std::unique_ptr<VulkanHardwareBuffer>& buffer : freeList)
        {
            bytes += buffer->GetMemory().size;
        }
    }
}

} // namespace orle
