/*
 * Suballocates Vulkan device memory. A resource's requirements choose a memory type, then either a
 * dedicated VkDeviceMemory or a range in one of that type's blocks, and a new block is added when
 * none has room. Buffers and images are created, given memory and bound in one call, with each
 * step undone on failure. One mutex guards the block lists, the dedicated set and the allocation
 * count. Host-visible memory is mapped once at allocation, and non-coherent allocations own whole
 * atoms so that flushes stay inside them.
 */
#include "Vulkan/GpuAllocator.h"

#include "Vulkan/GpuAllocation.h"
#include "Vulkan/GpuMemoryBlock.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <optional>

namespace orle
{

namespace
{

// The first allocation sets the minimum outright, whatever value it held before; later ones can
// only lower it.
void AddAllocation(GpuAllocator::Detail& detail, VkDeviceSize size)
{
    detail.smallestAllocation = detail.allocationCount == 0 ? size : std::min(detail.smallestAllocation, size);
    detail.largestAllocation = std::max(detail.largestAllocation, size);
    detail.allocatedBytes += size;
    ++detail.allocationCount;
}

void AddUnusedRange(GpuAllocator::Detail& detail, VkDeviceSize size)
{
    detail.smallestUnusedRange = detail.unusedRangeCount == 0 ? size : std::min(detail.smallestUnusedRange, size);
    detail.largestUnusedRange = std::max(detail.largestUnusedRange, size);
    ++detail.unusedRangeCount;
}

// A minimum is taken from `from` only when it counted something, so a type with no allocations
// never pulls the heap's or the total's minimum down to its unset value. Example: into holding
// allocations of 4 to 64 bytes merged with an empty from keeps 4.
void Merge(GpuAllocator::Detail& into, const GpuAllocator::Detail& from)
{
    if(from.allocationCount > 0)
    {
        into.smallestAllocation = into.allocationCount == 0
                                      ? from.smallestAllocation
                                      : std::min(into.smallestAllocation, from.smallestAllocation);
        into.largestAllocation = std::max(into.largestAllocation, from.largestAllocation);
    }
    if(from.unusedRangeCount > 0)
    {
        into.smallestUnusedRange = into.unusedRangeCount == 0
                                       ? from.smallestUnusedRange
                                       : std::min(into.smallestUnusedRange, from.smallestUnusedRange);
        into.largestUnusedRange = std::max(into.largestUnusedRange, from.largestUnusedRange);
    }
    into.blockCount += from.blockCount;
    into.allocationCount += from.allocationCount;
    into.unusedRangeCount += from.unusedRangeCount;
    into.allocatedBytes += from.allocatedBytes;
    into.blockBytes += from.blockBytes;
}

// The only results for which AllocateInBlock retries with a halved block; any other failure is
// returned at once.
bool IsOutOfMemory(VkResult result)
{
    return result == VK_ERROR_OUT_OF_DEVICE_MEMORY || result == VK_ERROR_OUT_OF_HOST_MEMORY;
}

// The *2 queries are used only on Vulkan 1.1 or later with both entry points loaded. Only they
// report a dedicated-allocation preference, and only with them does AllocateDeviceMemory name the
// resource.
bool UsesRequirements2(const GpuAllocatorCreateInfo& info)
{
    return info.apiVersion >= VK_API_VERSION_1_1 && info.dispatch->vkGetBufferMemoryRequirements2 != nullptr &&
           info.dispatch->vkGetImageMemoryRequirements2 != nullptr;
}

// For requirements, either the *2 pair or the core pair is enough, matching what GetBufferNeeds
// and GetImageNeeds will call. Every other entry point the allocator calls must be loaded.
bool HasEntryPoints(const GpuAllocatorCreateInfo& info)
{
    const VulkanDispatch& d = *info.dispatch;
    const bool requirements = UsesRequirements2(info) ||
                              (d.vkGetBufferMemoryRequirements != nullptr && d.vkGetImageMemoryRequirements != nullptr);
    return requirements && d.vkAllocateMemory != nullptr && d.vkFreeMemory != nullptr && d.vkMapMemory != nullptr &&
           d.vkUnmapMemory != nullptr && d.vkFlushMappedMemoryRanges != nullptr &&
           d.vkInvalidateMappedMemoryRanges != nullptr && d.vkCreateBuffer != nullptr && d.vkDestroyBuffer != nullptr &&
           d.vkBindBufferMemory != nullptr && d.vkCreateImage != nullptr && d.vkDestroyImage != nullptr &&
           d.vkBindImageMemory != nullptr;
}

} // namespace

std::unique_ptr<GpuAllocator> GpuAllocator::Create(const GpuAllocatorCreateInfo& info)
{
    const auto& properties = info.memoryProperties;
    // Counts outside Vulkan's limits would index past the fixed-size property arrays, so such a
    // description yields null instead of an allocator.
    if(info.dispatch == nullptr || info.device == VK_NULL_HANDLE || properties.memoryTypeCount == 0 ||
       properties.memoryTypeCount > VK_MAX_MEMORY_TYPES || properties.memoryHeapCount == 0 ||
       properties.memoryHeapCount > VK_MAX_MEMORY_HEAPS || !HasEntryPoints(info))
    {
        return nullptr;
    }
    // A zero atom size or granularity is read as 1, meaning no constraint. Both values feed
    // alignment arithmetic, so they must be powers of two.
    const VkDeviceSize atom = std::max<VkDeviceSize>(info.nonCoherentAtomSize, 1);
    const VkDeviceSize granularity = std::max<VkDeviceSize>(info.bufferImageGranularity, 1);
    if(!GpuMemoryBlock::IsPowerOfTwo(atom) || !GpuMemoryBlock::IsPowerOfTwo(granularity))
    {
        return nullptr;
    }
    for(uint32_t type = 0; type < properties.memoryTypeCount; ++type)
    {
        // A type that names a missing heap would make GetBlockSize read a block size that was
        // never set.
        if(properties.memoryTypes[type].heapIndex >= properties.memoryHeapCount)
        {
            return nullptr;
        }
    }
    return std::unique_ptr<GpuAllocator>(new GpuAllocator(info));
}

GpuAllocator::GpuAllocator(const GpuAllocatorCreateInfo& info)
    : m_dispatch(info.dispatch)
    , m_device(info.device)
    , m_flags(info.flags)
    , m_useRequirements2(UsesRequirements2(info))
    , m_memoryProperties(info.memoryProperties)
    , m_nonCoherentAtomSize(std::max<VkDeviceSize>(info.nonCoherentAtomSize, 1))
    , m_bufferImageGranularity(std::max<VkDeviceSize>(info.bufferImageGranularity, 1))
{
    // Small heaps (integrated GPUs' carve-outs, the 256 MiB host-visible window of discrete GPUs without resizable
    // BAR) would be used up by two or three fixed-size blocks, most of them empty.
    for(uint32_t heap = 0; heap < m_memoryProperties.memoryHeapCount; ++heap)
    {
        const VkDeviceSize heapSize = m_memoryProperties.memoryHeaps[heap].size;
        // Example: a 256 MiB heap, if within kSmallHeapLimit, gets 32 MiB blocks; larger heaps all
        // use kLargeHeapBlockSize. The max with 1 keeps a tiny heap from getting a zero block
        // size.
        m_blockSizes[heap] =
            heapSize <= kSmallHeapLimit ? std::max<VkDeviceSize>(heapSize / 8, 1) : kLargeHeapBlockSize;
    }
}

GpuAllocator::~GpuAllocator()
{
    assert(m_allocationCount == 0 && "orle::GpuAllocator destroyed with allocations that were not freed");
    // Each block's memory goes back to the driver whether or not ranges are still allocated in it,
    // and a mapped block is unmapped first.
    for(auto& blocks : m_blocks)
    {
        for(const auto& block : blocks)
        {
            FreeDeviceMemory(block->GetMemory(), block->GetMappedData() != nullptr);
        }
    }
    // Only reached after a caller's mistake (asserted above): the memory goes back to the driver all the same.
    for(const GpuAllocation* allocation : m_dedicatedAllocations)
    {
        FreeDeviceMemory(allocation->GetMemory(), allocation->GetMappedData() != nullptr);
        delete allocation;
    }
}

uint32_t GpuAllocator::ChooseMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t memoryTypeBits,
                                        const GpuAllocationRequest& request)
{
    const VkMemoryPropertyFlags required =
        request.requiredFlags | (request.mapped ? VkMemoryPropertyFlags(VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) : 0);
    uint32_t best = kNoMemoryType;
    int bestMissing = 0;
    // Clamped so that the shift below stays within 32 bits even if the count were too large.
    const uint32_t count = std::min<uint32_t>(properties.memoryTypeCount, VK_MAX_MEMORY_TYPES);
    for(uint32_t type = 0; type < count; ++type)
    {
        const VkMemoryPropertyFlags flags = properties.memoryTypes[type].propertyFlags;
        if((memoryTypeBits & (1u << type)) == 0 || (flags & required) != required)
        {
            continue;
        }
        // Counts the preferred flags this type lacks; required flags were already checked above.
        const int missing = std::popcount(request.preferredFlags & ~flags);
        // Only a strictly smaller miss count replaces the best, so ties keep the lowest type
        // index. Example: preferred DEVICE_LOCAL|HOST_CACHED. Type 1 with DEVICE_LOCAL only misses
        // 1, and type 3 with neither misses 2, so type 1 wins. A mapped request adds HOST_VISIBLE
        // to the required flags.
        if(best == kNoMemoryType || missing < bestMissing)
        {
            best = type;
            bestMissing = missing;
        }
    }
    return best;
}

VkDeviceSize GpuAllocator::GetBlockSize(uint32_t memoryType) const
{
    assert(memoryType < m_memoryProperties.memoryTypeCount);
    // Block sizes are kept per heap, so every type in one heap shares a block size.
    return m_blockSizes[m_memoryProperties.memoryTypes[memoryType].heapIndex];
}

bool GpuAllocator::IsHostVisible(uint32_t memoryType) const
{
    return (m_memoryProperties.memoryTypes[memoryType].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0;
}

bool GpuAllocator::IsNonCoherent(uint32_t memoryType) const
{
    const VkMemoryPropertyFlags flags = m_memoryProperties.memoryTypes[memoryType].propertyFlags;
    // Only host-visible memory without HOST_COHERENT needs explicit flushes and atom alignment.
    return (flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0 && (flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) == 0;
}

// The outputs are cleared first, so any failure leaves a null buffer, a null allocation and a
// zeroed info. The steps run create, query needs, allocate, then bind. A failed bind frees the
// allocation, and any failure destroys the buffer.
VkResult GpuAllocator::CreateBuffer(const VkBufferCreateInfo& createInfo, const GpuAllocationRequest& request,
                                    VkBuffer* buffer, GpuAllocation** allocation, GpuAllocationInfo* info)
{
    *buffer = VK_NULL_HANDLE;
    *allocation = nullptr;
    if(info != nullptr)
    {
        *info = {};
    }
    VkBuffer newBuffer = VK_NULL_HANDLE;
    VkResult result = m_dispatch->vkCreateBuffer(m_device, &createInfo, nullptr, &newBuffer);
    if(result != VK_SUCCESS)
    {
        return result;
    }
    const ResourceNeeds needs = GetBufferNeeds(newBuffer);
    GpuAllocation* newAllocation = nullptr;
    // The new buffer is named so that a dedicated allocation can tell the driver which resource it
    // is for.
    result = Allocate(needs.requirements, needs.dedicated, GpuResourceKind::Buffer, request,
                      DedicatedResource{newBuffer, VK_NULL_HANDLE}, &newAllocation);
    if(result == VK_SUCCESS)
    {
        result =
            m_dispatch->vkBindBufferMemory(m_device, newBuffer, newAllocation->GetMemory(), newAllocation->GetOffset());
        if(result != VK_SUCCESS)
        {
            FreeMemory(newAllocation);
        }
    }
    if(result != VK_SUCCESS)
    {
        m_dispatch->vkDestroyBuffer(m_device, newBuffer, nullptr);
        return result;
    }
    *buffer = newBuffer;
    *allocation = newAllocation;
    if(info != nullptr)
    {
        *info = GetAllocationInfo(newAllocation);
    }
    return VK_SUCCESS;
}

// The same sequence as CreateBuffer, for images; the resource kind also depends on the image's
// tiling.
VkResult GpuAllocator::CreateImage(const VkImageCreateInfo& createInfo, const GpuAllocationRequest& request,
                                   VkImage* image, GpuAllocation** allocation, GpuAllocationInfo* info)
{
    *image = VK_NULL_HANDLE;
    *allocation = nullptr;
    if(info != nullptr)
    {
        *info = {};
    }
    VkImage newImage = VK_NULL_HANDLE;
    VkResult result = m_dispatch->vkCreateImage(m_device, &createInfo, nullptr, &newImage);
    if(result != VK_SUCCESS)
    {
        return result;
    }
    // Linear-tiling images are laid out like buffers, so only optimal tiling needs the granularity rule against
    // buffers.
    const GpuResourceKind kind =
        createInfo.tiling == VK_IMAGE_TILING_LINEAR ? GpuResourceKind::Buffer : GpuResourceKind::Image;
    const ResourceNeeds needs = GetImageNeeds(newImage);
    GpuAllocation* newAllocation = nullptr;
    result = Allocate(needs.requirements, needs.dedicated, kind, request, DedicatedResource{VK_NULL_HANDLE, newImage},
                      &newAllocation);
    if(result == VK_SUCCESS)
    {
        result =
            m_dispatch->vkBindImageMemory(m_device, newImage, newAllocation->GetMemory(), newAllocation->GetOffset());
        if(result != VK_SUCCESS)
        {
            FreeMemory(newAllocation);
        }
    }
    if(result != VK_SUCCESS)
    {
        m_dispatch->vkDestroyImage(m_device, newImage, nullptr);
        return result;
    }
    *image = newImage;
    *allocation = newAllocation;
    if(info != nullptr)
    {
        *info = GetAllocationInfo(newAllocation);
    }
    return VK_SUCCESS;
}

// A null handle skips the destroy, and a null allocation is ignored by FreeMemory. The resource is
// destroyed before its memory is released.
void GpuAllocator::DestroyBuffer(VkBuffer buffer, GpuAllocation* allocation)
{
    if(buffer != VK_NULL_HANDLE)
    {
        m_dispatch->vkDestroyBuffer(m_device, buffer, nullptr);
    }
    FreeMemory(allocation);
}

void GpuAllocator::DestroyImage(VkImage image, GpuAllocation* allocation)
{
    if(image != VK_NULL_HANDLE)
    {
        m_dispatch->vkDestroyImage(m_device, image, nullptr);
    }
    FreeMemory(allocation);
}

GpuAllocator::ResourceNeeds GpuAllocator::GetBufferNeeds(VkBuffer buffer) const
{
    ResourceNeeds needs;
    // Without the *2 queries the driver reports no dedicated preference, so only the requirements
    // are filled in.
    if(!m_useRequirements2)
    {
        m_dispatch->vkGetBufferMemoryRequirements(m_device, buffer, &needs.requirements);
        return needs;
    }
    const VkBufferMemoryRequirementsInfo2 info{VK_STRUCTURE_TYPE_BUFFER_MEMORY_REQUIREMENTS_INFO_2, nullptr, buffer};
    VkMemoryDedicatedRequirements dedicated{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS};
    VkMemoryRequirements2 requirements{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, &dedicated};
    m_dispatch->vkGetBufferMemoryRequirements2(m_device, &info, &requirements);
    needs.requirements = requirements.memoryRequirements;
    // A preference is treated like a requirement: either one sends the resource to memory of its
    // own.
    needs.dedicated =
        dedicated.prefersDedicatedAllocation == VK_TRUE || dedicated.requiresDedicatedAllocation == VK_TRUE;
    return needs;
}

GpuAllocator::ResourceNeeds GpuAllocator::GetImageNeeds(VkImage image) const
{
    ResourceNeeds needs;
    if(!m_useRequirements2)
    {
        m_dispatch->vkGetImageMemoryRequirements(m_device, image, &needs.requirements);
        return needs;
    }
    const VkImageMemoryRequirementsInfo2 info{VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2, nullptr, image};
    VkMemoryDedicatedRequirements dedicated{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS};
    VkMemoryRequirements2 requirements{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, &dedicated};
    m_dispatch->vkGetImageMemoryRequirements2(m_device, &info, &requirements);
    needs.requirements = requirements.memoryRequirements;
    needs.dedicated =
        dedicated.prefersDedicatedAllocation == VK_TRUE || dedicated.requiresDedicatedAllocation == VK_TRUE;
    return needs;
}

// Serves memory not tied to a resource the allocator created. No resource is named, so dedicated
// memory carries no VkMemoryDedicatedAllocateInfo.
VkResult GpuAllocator::AllocateMemory(const VkMemoryRequirements& requirements, bool dedicated, GpuResourceKind kind,
                                      const GpuAllocationRequest& request, GpuAllocation** allocation,
                                      GpuAllocationInfo* info)
{
    if(info != nullptr)
    {
        *info = {};
    }
    const VkResult result = Allocate(requirements, dedicated, kind, request, DedicatedResource{}, allocation);
    if(result == VK_SUCCESS && info != nullptr)
    {
        *info = GetAllocationInfo(*allocation);
    }
    return result;
}

VkResult GpuAllocator::Allocate(const VkMemoryRequirements& requirements, bool dedicated, GpuResourceKind kind,
                                const GpuAllocationRequest& request, DedicatedResource resource,
                                GpuAllocation** allocation)
{
    *allocation = nullptr;
    // Vulkan never asks for zero bytes; a zero-sized range would sit at the same offset as its neighbour.
    assert(requirements.size > 0);
    if(requirements.size == 0)
    {
        return VK_ERROR_UNKNOWN;
    }
    const uint32_t memoryType = ChooseMemoryType(m_memoryProperties, requirements.memoryTypeBits, request);
    if(memoryType == kNoMemoryType)
    {
        // No allowed type has every required flag. FEATURE_NOT_PRESENT keeps this apart from
        // running out of memory.
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    // Half a block or more would leave the rest of a block to small allocations only, and waste most of it when
    // the large one is freed: it is cheaper to give it memory of its own.
    if(dedicated || requirements.size >= GetBlockSize(memoryType) / 2)
    {
        // Example: with 64 MiB blocks, any request of 32 MiB or more gets its own memory, as does
        // any resource the driver wants dedicated.
        return AllocateDedicated(memoryType, requirements.size, resource, allocation);
    }
    VkDeviceSize alignment = std::max<VkDeviceSize>(requirements.alignment, 1);
    VkDeviceSize occupiedSize = requirements.size;
    if(IsNonCoherent(memoryType))
    {
        // Flushes and invalidations work on whole atoms; an allocation that owns its atoms outright can be flushed
        // without writing back a neighbour's bytes that the CPU is changing at the same time.
        alignment = std::max(alignment, m_nonCoherentAtomSize);
        // Example: atom 64, size 100. The occupied size becomes 128 and the offset is a multiple
        // of 64, so the allocation alone covers its two atoms.
        occupiedSize = GpuMemoryBlock::AlignUp(occupiedSize, m_nonCoherentAtomSize);
    }
    // Only the block bookkeeping needs the lock. The type choice and the size arithmetic above
    // read only state that the constructor fixed.
    std::lock_guard lock(m_mutex);
    return AllocateInBlock(memoryType, requirements.size, occupiedSize, alignment, kind, allocation);
}

VkResult GpuAllocator::AllocateInBlock(uint32_t memoryType, VkDeviceSize size, VkDeviceSize occupiedSize,
                                       VkDeviceSize alignment, GpuResourceKind kind, GpuAllocation** allocation)
{
    // First fit over the type's blocks in the order they were created.
    auto& blocks = m_blocks[memoryType];
    GpuMemoryBlock* block = nullptr;
    std::optional<VkDeviceSize> offset;
    for(const auto& candidate : blocks)
    {
        offset = candidate->Allocate(occupiedSize, alignment, kind);
        if(offset)
        {
            block = candidate.get();
            break;
        }
    }
    if(block == nullptr)
    {
        // A driver that refuses a whole block (a nearly full heap, a per-allocation limit) may still give a smaller
        // one; halving stops at an eighth of a block, below which the driver's allocation count limit would be
        // the next thing to run out.
        VkDeviceSize blockSize = GetBlockSize(memoryType);
        // Example: 64 MiB blocks and 10 MiB occupied. The loop tries 64, 32 and 16 MiB, then
        // stops, since 8 MiB is below max(8, 10) = 10. The floor of occupiedSize means any block
        // obtained can hold the request.
        const VkDeviceSize smallestBlockSize = std::max(blockSize / 8, occupiedSize);
        DeviceMemory memory;
        VkResult result = AllocateDeviceMemory(memoryType, blockSize, DedicatedResource{}, &memory);
        // These driver calls run with m_mutex held, since Allocate takes it before calling here.
        while(IsOutOfMemory(result) && blockSize / 2 >= smallestBlockSize)
        {
            blockSize /= 2;
            result = AllocateDeviceMemory(memoryType, blockSize, DedicatedResource{}, &memory);
        }
        if(result != VK_SUCCESS)
        {
            // The failure is returned before anything is recorded, so nothing needs to be undone.
            return result;
        }
        blocks.push_back(std::make_unique<GpuMemoryBlock>(memory.memory, memoryType, blockSize, memory.mappedData,
                                                          m_bufferImageGranularity));
        block = blocks.back().get();
        offset = block->Allocate(occupiedSize, alignment, kind);
        // The new block is empty and at least occupiedSize in size, so the request fits.
        assert(offset.has_value());
    }
    // A block is mapped from its first byte, so the allocation's pointer is the block's pointer
    // plus its offset.
    void* mappedData =
        block->GetMappedData() == nullptr ? nullptr : static_cast<uint8_t*>(block->GetMappedData()) + *offset;
    *allocation = new GpuAllocation(block, block->GetMemory(), memoryType, *offset, size, occupiedSize, mappedData);
    ++m_allocationCount;
    return VK_SUCCESS;
}

VkResult GpuAllocator::AllocateDedicated(uint32_t memoryType, VkDeviceSize size, DedicatedResource resource,
                                         GpuAllocation** allocation)
{
    // The driver call is made without the lock: a large allocation may take the driver a while (it clears the
    // memory), and it touches nothing the lock guards.
    DeviceMemory memory;
    const VkResult result = AllocateDeviceMemory(memoryType, size, resource, &memory);
    if(result != VK_SUCCESS)
    {
        return result;
    }
    // Dedicated memory starts at offset 0 and its occupied size equals its size, since no
    // neighbour shares its atoms.
    auto* record = new GpuAllocation(nullptr, memory.memory, memoryType, 0, size, size, memory.mappedData);
    {
        std::lock_guard lock(m_mutex);
        // The set is what FreeMemory checks against, and what the destructor and GetStatistics
        // walk to reach dedicated records.
        m_dedicatedAllocations.insert(record);
        ++m_allocationCount;
    }
    *allocation = record;
    return VK_SUCCESS;
}

VkResult GpuAllocator::AllocateDeviceMemory(uint32_t memoryType, VkDeviceSize size, DedicatedResource resource,
                                            DeviceMemory* result) const
{
    VkMemoryAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocateInfo.allocationSize = size;
    allocateInfo.memoryTypeIndex = memoryType;
    VkMemoryAllocateFlagsInfo flagsInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    if((m_flags & kGpuAllocatorBufferDeviceAddress) != 0)
    {
        // Any buffer placed in the memory later may be shader addressable, and the bit cannot be added afterwards.
        flagsInfo.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
        // Each structure is pushed at the front of the pNext list, so the flags and dedicated
        // structures chain in any combination.
        flagsInfo.pNext = allocateInfo.pNext;
        allocateInfo.pNext = &flagsInfo;
    }
    VkMemoryDedicatedAllocateInfo dedicatedInfo{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO};
    // The resource is named only on the *2 path, where dedicated allocation is known to be
    // available. Block allocations pass an empty resource and never name one.
    if(m_useRequirements2 && (resource.buffer != VK_NULL_HANDLE || resource.image != VK_NULL_HANDLE))
    {
        // Naming the resource lets the driver choose a placement or compression that suits it alone.
        dedicatedInfo.buffer = resource.buffer;
        dedicatedInfo.image = resource.image;
        dedicatedInfo.pNext = allocateInfo.pNext;
        allocateInfo.pNext = &dedicatedInfo;
    }
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkResult allocateResult = m_dispatch->vkAllocateMemory(m_device, &allocateInfo, nullptr, &memory);
    if(allocateResult != VK_SUCCESS)
    {
        return allocateResult;
    }
    // Mapped once for the memory's whole life: mapping is a driver call (and on some drivers a kernel call), too
    // slow for every buffer the CPU writes, and a second map of the same memory is not allowed.
    void* mappedData = nullptr;
    if(IsHostVisible(memoryType))
    {
        const VkResult mapResult = m_dispatch->vkMapMemory(m_device, memory, 0, VK_WHOLE_SIZE, 0, &mappedData);
        if(mapResult != VK_SUCCESS)
        {
            // The memory was not recorded anywhere yet, so it is freed here before the error is
            // returned.
            m_dispatch->vkFreeMemory(m_device, memory, nullptr);
            return mapResult;
        }
    }
    *result = DeviceMemory{memory, mappedData};
    return VK_SUCCESS;
}

void GpuAllocator::FreeDeviceMemory(VkDeviceMemory memory, bool mapped) const
{
    // The mapped flag comes from the stored pointer; memory that was never mapped must not be
    // unmapped.
    if(mapped)
    {
        m_dispatch->vkUnmapMemory(m_device, memory);
    }
    m_dispatch->vkFreeMemory(m_device, memory, nullptr);
}

// A dedicated record leaves the set under the lock, and its memory is freed after the lock is
// released. A block range is freed under the lock and may release its block. The record is deleted
// last, once nothing reads it.
void GpuAllocator::FreeMemory(GpuAllocation* allocation)
{
    if(allocation == nullptr)
    {
        return;
    }
    if(allocation->IsDedicated())
    {
        {
            std::lock_guard lock(m_mutex);
            [[maybe_unused]] const size_t erased = m_dedicatedAllocations.erase(allocation);
            assert(erased == 1);
            --m_allocationCount;
        }
        // Done outside the lock: the record has left the set, so no other path reaches this
        // memory.
        FreeDeviceMemory(allocation->GetMemory(), allocation->GetMappedData() != nullptr);
    }
    else
    {
        std::lock_guard lock(m_mutex);
        GpuMemoryBlock* block = allocation->GetBlock();
        block->Free(allocation->GetOffset());
        --m_allocationCount;
        if(block->IsEmpty())
        {
            ReleaseBlockIfSurplus(block);
        }
    }
    delete allocation;
}

// Keeps at most one empty block per type in reserve, so that freeing and allocating around the
// same size need not go to the driver each time. The block is released only when another empty
// block of its type already exists.
void GpuAllocator::ReleaseBlockIfSurplus(GpuMemoryBlock* block)
{
    auto& blocks = m_blocks[block->GetMemoryType()];
    const bool anotherEmpty = std::any_of(
        blocks.begin(), blocks.end(), [block](const auto& other) { return other.get() != block && other->IsEmpty(); });
    if(!anotherEmpty)
    {
        return;
    }
    FreeDeviceMemory(block->GetMemory(), block->GetMappedData() != nullptr);
    // Erasing the unique_ptr destroys the block object; its device memory was freed just above.
    blocks.erase(
        std::find_if(blocks.begin(), blocks.end(), [block](const auto& other) { return other.get() == block; }));
}

VkResult GpuAllocator::Flush(GpuAllocation* allocation, VkDeviceSize offset, VkDeviceSize size)
{
    return FlushOrInvalidate(allocation, offset, size, m_dispatch->vkFlushMappedMemoryRanges);
}

VkResult GpuAllocator::Invalidate(GpuAllocation* allocation, VkDeviceSize offset, VkDeviceSize size)
{
    return FlushOrInvalidate(allocation, offset, size, m_dispatch->vkInvalidateMappedMemoryRanges);
}

// Flush and invalidate share one signature, so a single body serves both.
VkResult GpuAllocator::FlushOrInvalidate(GpuAllocation* allocation, VkDeviceSize offset, VkDeviceSize size,
                                         PFN_vkFlushMappedMemoryRanges call) const
{
    assert(allocation != nullptr);
    const VkDeviceSize occupied = allocation->GetOccupiedSize();
    assert(offset <= occupied);
    // Coherent memory needs no flush, and an empty range or one starting at the occupied end has
    // nothing in it.
    if(!IsNonCoherent(allocation->GetMemoryType()) || size == 0 || offset >= occupied)
    {
        return VK_SUCCESS;
    }
    const VkDeviceSize allocationBegin = allocation->GetOffset();
    const VkDeviceSize allocationEnd = allocationBegin + occupied;
    const VkDeviceSize begin = allocationBegin + offset;
    // VK_WHOLE_SIZE, or a size running past the occupied end, is clamped to the end of the
    // allocation.
    const VkDeviceSize end = size == VK_WHOLE_SIZE || size > occupied - offset ? allocationEnd : begin + size;
    // A dedicated allocation's end need not be a multiple of the atom; the end of the memory is a valid range end.
    const VkDeviceSize atomBegin = std::max(GpuMemoryBlock::AlignDown(begin, m_nonCoherentAtomSize), allocationBegin);
    // Example: atom 64, allocation at offset 256 occupying 128, and a request of offset 10, size
    // 20. Begin is 266 and end is 286, which round to 256 and 320, both inside 256 to 384. For
    // block allocations both clamps leave the values unchanged.
    const VkDeviceSize atomEnd = std::min(GpuMemoryBlock::AlignUp(end, m_nonCoherentAtomSize), allocationEnd);
    const VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, allocation->GetMemory(), atomBegin,
                                    atomEnd - atomBegin};
    return call(m_device, 1, &range);
}

GpuAllocationInfo GpuAllocator::GetAllocationInfo(const GpuAllocation* allocation) const
{
    assert(allocation != nullptr);
    // Reports the requested size, not the occupied size.
    return GpuAllocationInfo{allocation->GetMemoryType(), allocation->GetMemory(), allocation->GetOffset(),
                             allocation->GetSize(), allocation->GetMappedData()};
}

bool GpuAllocator::IsHostCoherent(const GpuAllocation* allocation) const
{
    assert(allocation != nullptr);
    return (m_memoryProperties.memoryTypes[allocation->GetMemoryType()].propertyFlags &
            VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
}

// Walks every block's ranges and every dedicated record under the lock, then sums each type into
// its heap and into the total.
GpuAllocator::Statistics GpuAllocator::GetStatistics() const
{
    Statistics statistics;
    std::lock_guard lock(m_mutex);
    for(uint32_t type = 0; type < m_memoryProperties.memoryTypeCount; ++type)
    {
        Detail& detail = statistics.memoryTypes[type];
        for(const auto& block : m_blocks[type])
        {
            ++detail.blockCount;
            detail.blockBytes += block->GetSize();
            block->VisitRanges([&detail](VkDeviceSize size) { AddAllocation(detail, size); },
                               [&detail](VkDeviceSize size) { AddUnusedRange(detail, size); });
        }
    }
    for(const GpuAllocation* allocation : m_dedicatedAllocations)
    {
        Detail& detail = statistics.memoryTypes[allocation->GetMemoryType()];
        ++detail.blockCount;
        // A dedicated allocation counts as a block of its requested size holding one allocation
        // and no unused range.
        detail.blockBytes += allocation->GetSize();
        AddAllocation(detail, allocation->GetSize());
    }
    for(uint32_t type = 0; type < m_memoryProperties.memoryTypeCount; ++type)
    {
        Merge(statistics.memoryHeaps[m_memoryProperties.memoryTypes[type].heapIndex], statistics.memoryTypes[type]);
        Merge(statistics.total, statistics.memoryTypes[type]);
    }
    return statistics;
}

} // namespace orle
