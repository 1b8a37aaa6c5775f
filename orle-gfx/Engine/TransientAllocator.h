#pragma once

#include "Core/RecursiveLock.h"
#include "Engine/SoftAllocation.h"
#include "Engine/SoftHandle.h"
#include "Vulkan/DescriptorSetLayoutInfo.h"
#include "Vulkan/DescriptorTypeCounts.h"
#include "Vulkan/VulkanCommandPoolCache.h"
#include "Vulkan/VulkanDescriptorPoolCache.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orle
{

class BufferManager;
class GarbageBinList;
class RenderPassSource;
class VulkanCommandBuffer;
class VulkanDescriptorSet;
class VulkanDevice;
class VulkanFramebuffer;
struct FramebufferLayout;

// Hands out what lives for exactly one frame of one frame context: primary command buffers of the graphics and the
// transfer family, framebuffers, descriptor sets and ranges of host-visible streaming memory that the CPU fills
// every frame (vertices, indices, uniform and storage data). Nothing is freed one by one: Reset, called when the
// frame context comes round again and its GPU work has completed, releases everything of the frame at once.
//
// Owns the frame's command buffers, framebuffers and descriptor set records, one command pool cache per queue
// family the device has (graphics, compute, transfer), a descriptor pool cache, and a reference to each streaming
// buffer of the frame (the buffers themselves belong to the buffer manager). Points to the device, the buffer
// manager, the render-pass source and the engine's garbage-bin list, which all outlive it.
//
// Every allocation may be called from any thread that records work for the frame; command buffers and descriptor
// sets come from per-thread pools, so recording threads do not share a Vulkan pool. Reset and destruction run on
// the render thread while no other thread uses the frame context. Results stay valid until the next Reset.
class TransientAllocator
{
public:
    // Small streaming requests share blocks of this size; a larger request gets a buffer of its own.
    static constexpr uint64_t kBlockSize = 1048576;

    TransientAllocator(VulkanDevice& device, BufferManager& buffers, RenderPassSource& renderPasses,
                       GarbageBinList& bins);
    ~TransientAllocator();

    TransientAllocator(const TransientAllocator&) = delete;
    TransientAllocator& operator=(const TransientAllocator&) = delete;

    // A primary command buffer from the calling thread's pool of the graphics family; null when the device has no
    // graphics family or the allocation failed again after a memory reclamation step.
    [[nodiscard]] VulkanCommandBuffer* AllocateGraphicsCommandBuffer();
    // The same from the transfer family's pools.
    [[nodiscard]] VulkanCommandBuffer* AllocateTransferCommandBuffer();

    // A framebuffer for the render pass of the layout's render-pass layout, which the render-pass source supplies;
    // null when it has none or the creation failed again after a memory reclamation step.
    [[nodiscard]] VulkanFramebuffer* CreateFramebuffer(const FramebufferLayout& layout);

    // A descriptor set from the calling thread's descriptor pools; null after a failure that a memory reclamation
    // step did not cure.
    [[nodiscard]] VulkanDescriptorSet* AllocateDescriptorSet(const DescriptorSetLayoutInfo& info);

    // A streaming range of `size` bytes aligned to the device's non-coherent atom size; empty when the buffer
    // manager could not supply a buffer.
    [[nodiscard]] SoftAllocation AllocateSoftBuffer(uint64_t size);
    // A streaming range for one value of T, aligned for binding as a uniform buffer; the caller writes the value at
    // its address.
    template <typename T>
    [[nodiscard]] SoftAllocation AllocateUniformData()
    {
        return AllocateStreaming(sizeof(T), m_uniformAlignment);
    }
    // A streaming range of `size` bytes aligned for binding as a storage buffer.
    [[nodiscard]] SoftAllocation AllocateStorageData(uint64_t size);

    // Releases everything the frame allocated: the streaming buffers, the descriptor sets (their pools are reset),
    // the framebuffers and the command buffers (their pools are reset). None of it may still be in use by the GPU.
    void Reset();

    // The descriptor count per type of every descriptor pool the allocator creates.
    [[nodiscard]] const DescriptorTypeCounts& GetDescriptorPoolSizes() const
    {
        return m_descriptorPools.GetPoolSizes();
    }

    // The pool configuration of the allocators of a device: fixed counts per core type, and acceleration structures
    // only when the device has their extension enabled (a GPU that merely supports it must not see that type).
    [[nodiscard]] static DescriptorTypeCounts MakeDescriptorPoolSizes(const VulkanDevice& device);

private:
    // A streaming buffer of this frame: the handle that keeps it referenced, its mapped base address, its size and
    // the bytes handed out from its start. The last block of the list is the current one.
    struct StreamingBlock
    {
        SoftHandle handle;
        uint8_t* base = nullptr;
        uint64_t size = 0;
        uint64_t used = 0;
    };

    // The core of the streaming allocations, for an alignment of at least 1.
    [[nodiscard]] SoftAllocation AllocateStreaming(uint64_t size, uint64_t alignment);
    [[nodiscard]] SoftAllocation AllocateDedicated(uint64_t size);
    // A new block over a fresh streaming buffer of at least `size` bytes; none when the buffer manager could not
    // supply one.
    [[nodiscard]] std::optional<StreamingBlock> AcquireBlock(uint64_t size);

    [[nodiscard]] VulkanCommandBuffer* AllocateCommandBuffer(std::optional<VulkanCommandPoolCache>& cache);
    // Returns every command buffer to its pool, holding the pool's lock, since the pool may belong to another thread.
    void FreeCommandBuffers();

    VulkanDevice* m_device;           // not owned
    BufferManager* m_buffers;         // not owned
    RenderPassSource* m_renderPasses; // not owned
    const GarbageBinList* m_bins;     // not owned

    std::optional<VulkanCommandPoolCache> m_graphicsCommandPools;
    std::optional<VulkanCommandPoolCache> m_computeCommandPools;
    std::optional<VulkanCommandPoolCache> m_transferCommandPools;
    VulkanDescriptorPoolCache m_descriptorPools;

    // Guards the three lists of objects handed out this frame.
    RecursiveLock m_objectLock{"orle::TransientAllocator objects"};
    // Guards the streaming blocks.
    RecursiveLock m_blockLock{"orle::TransientAllocator blocks"};
    std::vector<StreamingBlock> m_blocks;

    std::vector<std::unique_ptr<VulkanFramebuffer>> m_framebuffers;
    std::vector<std::unique_ptr<VulkanCommandBuffer>> m_commandBuffers;
    std::vector<std::unique_ptr<VulkanDescriptorSet>> m_descriptorSets;

    // Taken from the device's limits once: the non-coherent atom size, and the larger of it and the minimum offset
    // alignments of uniform and storage buffers.
    uint64_t m_softAlignment;
    uint64_t m_uniformAlignment;
    uint64_t m_storageAlignment;
};

} // namespace orle
