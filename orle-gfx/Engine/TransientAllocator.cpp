#include "Engine/TransientAllocator.h"

#include "Engine/BufferManager.h"
#include "Engine/GarbageBinList.h"
#include "Engine/RenderPassSource.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanFramebuffer.h"
#include "Vulkan/VulkanPhysicalDevice.h"
#include "Vulkan/VulkanRenderPass.h"
#include "Vulkan/VulkanSoftwareBuffer.h"

#include <algorithm>
#include <cassert>
#include <mutex>

namespace orle
{

namespace
{

// Descriptors per pool, indexed like DescriptorTypeCounts. Sized for a frame of the viewer's passes: many sampled
// images and samplers for the 2D layer's atlases and the timeline's textures, few storage and uniform buffers.
constexpr DescriptorTypeCounts kCoreDescriptorPoolSizes{{
    1024, // sampler
    1024, // combined image sampler
    2048, // sampled image
    256,  // storage image
    0,    // uniform texel buffer
    0,    // storage texel buffer
    256,  // uniform buffer
    64,   // storage buffer
    0,    // dynamic uniform buffer
    0,    // dynamic storage buffer
    0,    // input attachment
    0,    // acceleration structure, see MakeDescriptorPoolSizes
}};
constexpr uint32_t kAccelerationStructureIndex = 11;
constexpr uint32_t kAccelerationStructureCount = 256;

// The family object the device holds for a family index of its GPU, if any.
VulkanQueueFamily* FindFamily(const VulkanDevice& device, std::optional<uint32_t> index)
{
    if(!index || *index >= device.GetQueueFamilyCount())
    {
        return nullptr;
    }
    return &device.GetQueueFamily(*index);
}

void EmplaceCommandPools(std::optional<VulkanCommandPoolCache>& cache, const VulkanDevice& device,
                         std::optional<uint32_t> familyIndex)
{
    if(VulkanQueueFamily* family = FindFamily(device, familyIndex))
    {
        // Command buffers go back to the initial state all together when the frame's pools are reset.
        cache.emplace(device, *family, CommandBufferReset::WithPool);
    }
}

} // namespace

DescriptorTypeCounts TransientAllocator::MakeDescriptorPoolSizes(const VulkanDevice& device)
{
    DescriptorTypeCounts sizes = kCoreDescriptorPoolSizes;
    // Asking the GPU's list of supported extensions would be wrong here: a pool may only name a descriptor type whose
    // extension the device was opened with, and Mesa's software GPU, for one, supports acceleration structures
    // without the engine enabling them.
    if(device.IsExtensionEnabled("VK_KHR_acceleration_structure"))
    {
        sizes[kAccelerationStructureIndex] = kAccelerationStructureCount;
    }
    return sizes;
}

TransientAllocator::TransientAllocator(VulkanDevice& device, BufferManager& buffers, RenderPassSource& renderPasses,
                                       GarbageBinList& bins)
    : m_device(&device)
    , m_buffers(&buffers)
    , m_renderPasses(&renderPasses)
    , m_bins(&bins)
    , m_descriptorPools(device, MakeDescriptorPoolSizes(device))
{
    const VulkanPhysicalDevice& physicalDevice = device.GetPhysicalDevice();
    EmplaceCommandPools(m_graphicsCommandPools, device, physicalDevice.GetGraphicsFamilyIndex());
    EmplaceCommandPools(m_computeCommandPools, device, physicalDevice.GetComputeFamilyIndex());
    EmplaceCommandPools(m_transferCommandPools, device, physicalDevice.GetTransferFamilyIndex());

    const vk::PhysicalDeviceLimits& limits = physicalDevice.GetLimits();
    m_softAlignment = std::max<uint64_t>(limits.nonCoherentAtomSize, 1);
    m_uniformAlignment = std::max<uint64_t>(m_softAlignment, limits.minUniformBufferOffsetAlignment);
    m_storageAlignment = std::max<uint64_t>(m_softAlignment, limits.minStorageBufferOffsetAlignment);
}

TransientAllocator::~TransientAllocator()
{
    // The engine resets the allocator before destroying it; whatever is left goes here, before the pools it came
    // from.
    m_blocks.clear();
    m_descriptorSets.clear();
    m_framebuffers.clear();
    FreeCommandBuffers();
}

VulkanCommandBuffer* TransientAllocator::AllocateGraphicsCommandBuffer()
{
    return AllocateCommandBuffer(m_graphicsCommandPools);
}

VulkanCommandBuffer* TransientAllocator::AllocateTransferCommandBuffer()
{
    return AllocateCommandBuffer(m_transferCommandPools);
}

VulkanCommandBuffer* TransientAllocator::AllocateCommandBuffer(std::optional<VulkanCommandPoolCache>& cache)
{
    if(!cache)
    {
        return nullptr;
    }
    std::unique_ptr<VulkanCommandBuffer> commandBuffer = m_bins->AllocateWithReclamation(
        GarbageBinList::kAllocationRetryWarning, [&cache] { return cache->AllocateCommandBuffer(); });
    if(!commandBuffer)
    {
        return nullptr;
    }
    VulkanCommandBuffer* result = commandBuffer.get();
    std::lock_guard<RecursiveLock> guard(m_objectLock);
    m_commandBuffers.push_back(std::move(commandBuffer));
    return result;
}

VulkanFramebuffer* TransientAllocator::CreateFramebuffer(const FramebufferLayout& layout)
{
    const VulkanRenderPass* renderPass = m_renderPasses->GetOrCreateRenderPass(layout.renderPassLayout);
    if(renderPass == nullptr)
    {
        return nullptr;
    }
    std::unique_ptr<VulkanFramebuffer> framebuffer =
        m_bins->AllocateWithReclamation(GarbageBinList::kAllocationRetryWarning,
                                        [&] { return VulkanFramebuffer::Create(*m_device, *renderPass, layout); });
    if(!framebuffer)
    {
        return nullptr;
    }
    VulkanFramebuffer* result = framebuffer.get();
    std::lock_guard<RecursiveLock> guard(m_objectLock);
    m_framebuffers.push_back(std::move(framebuffer));
    return result;
}

VulkanDescriptorSet* TransientAllocator::AllocateDescriptorSet(const DescriptorSetLayoutInfo& info)
{
    std::unique_ptr<VulkanDescriptorSet> set = m_bins->AllocateWithReclamation(
        GarbageBinList::kAllocationRetryWarning, [&] { return m_descriptorPools.AllocateDescriptorSet(info); });
    if(!set)
    {
        return nullptr;
    }
    VulkanDescriptorSet* result = set.get();
    std::lock_guard<RecursiveLock> guard(m_objectLock);
    m_descriptorSets.push_back(std::move(set));
    return result;
}

SoftAllocation TransientAllocator::AllocateSoftBuffer(uint64_t size)
{
    return AllocateStreaming(size, m_softAlignment);
}

SoftAllocation TransientAllocator::AllocateStorageData(uint64_t size)
{
    return AllocateStreaming(size, m_storageAlignment);
}

SoftAllocation TransientAllocator::AllocateStreaming(uint64_t size, uint64_t alignment)
{
    assert(alignment >= 1 && "orle::TransientAllocator: a streaming alignment must be at least 1");
    if(size > kBlockSize)
    {
        return AllocateDedicated(size);
    }

    std::lock_guard<RecursiveLock> guard(m_blockLock);
    StreamingBlock* block = m_blocks.empty() ? nullptr : &m_blocks.back();
    uint64_t offset = 0;
    if(block != nullptr)
    {
        const uint64_t misalignment = block->used % alignment;
        offset = misalignment == 0 ? block->used : block->used + (alignment - misalignment);
    }
    if(block == nullptr || block->size < offset + size)
    {
        // The rest of the current block is left unused: blocks are only ever filled from the back of the list.
        std::optional<StreamingBlock> fresh = AcquireBlock(kBlockSize);
        if(!fresh)
        {
            return {};
        }
        m_blocks.push_back(std::move(*fresh));
        block = &m_blocks.back();
        offset = 0;
    }
    block->used = offset + size;
    return SoftAllocation{block->handle, offset, size, block->base + offset};
}

SoftAllocation TransientAllocator::AllocateDedicated(uint64_t size)
{
    std::optional<StreamingBlock> block = AcquireBlock(size);
    if(!block)
    {
        return {};
    }
    block->used = size;
    SoftAllocation allocation{block->handle, 0, size, block->base};
    // At the front, the buffer is released with the frame but never becomes the current block.
    std::lock_guard<RecursiveLock> guard(m_blockLock);
    m_blocks.insert(m_blocks.begin(), std::move(*block));
    return allocation;
}

std::optional<TransientAllocator::StreamingBlock> TransientAllocator::AcquireBlock(uint64_t size)
{
    // The buffer manager runs the memory reclamation protocol itself when the buffer cannot be made.
    SoftHandle handle = m_buffers->CreateSoftBuffer(size);
    if(!handle.IsValid() || handle.GetByteSize() == 0 || handle.GetMappedAddress() == nullptr)
    {
        return std::nullopt;
    }
    const VulkanSoftwareBuffer* buffer = m_buffers->GetSoftwareBuffer(handle);
    if(buffer == nullptr || buffer->GetMappedData() == nullptr)
    {
        return std::nullopt;
    }
    // A reused buffer may be a little larger than asked for; the block may use all of it.
    return StreamingBlock{std::move(handle), static_cast<uint8_t*>(buffer->GetMappedData()), buffer->GetSize(), 0};
}

void TransientAllocator::Reset()
{
    // Dropping the handles lets the buffer manager collect the streaming buffers, unless a range is still held.
    m_blocks.clear();

    m_descriptorSets.clear();
    (void)m_descriptorPools.ResetPools();

    m_framebuffers.clear();

    FreeCommandBuffers();
    for(std::optional<VulkanCommandPoolCache>* cache :
        {&m_graphicsCommandPools, &m_computeCommandPools, &m_transferCommandPools})
    {
        if(*cache)
        {
            (void)(*cache)->ResetPools();
        }
    }
}

void TransientAllocator::FreeCommandBuffers()
{
    for(std::unique_ptr<VulkanCommandBuffer>& commandBuffer : m_commandBuffers)
    {
        std::lock_guard<RecursiveLock> guard(commandBuffer->GetPool().GetLock());
        commandBuffer.reset();
    }
    m_commandBuffers.clear();
}

} // namespace orle
