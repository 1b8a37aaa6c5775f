#pragma once

#include "Engine/ResourceHandles.h"
#include "FrameGraph/EngineServices.h"
#include "Vulkan/VulkanHpp.h"

#include <vector>

namespace orle
{

class ReferencedHandles;
class ShaderProgram;
class TransientAllocator;
class VulkanCommandBuffer;
class VulkanPipeline;

// The recording context a render task hands a pass for one hook: the task's command buffer, the frame's transient
// allocator, the engine's managers, the pass's input images and the pass record's referenced handles, to which
// every handle a recorded command uses is added so that its resource outlives the frame's GPU work. The processor a
// task hands PreRender and PostRender also carries one pending global memory barrier: a pass widens it in PreRender
// and the task records it before the render pass begins (it starts with every mask zero, which records nothing).
//
// A value on the render task's stack for the duration of one hook; points to everything listed (not owned), which
// outlives it. Used only by the thread running the task; it takes no lock of its own.
class PassProcessor
{
public:
    PassProcessor(TransientAllocator& transientAllocator, VulkanCommandBuffer& commandBuffer,
                  const EngineServices& services, const std::vector<ImageHandle>& inputImages,
                  const std::vector<StorageImageHandle>& inputStorageImages, ReferencedHandles& referencedHandles);

    PassProcessor(const PassProcessor&) = delete;
    PassProcessor& operator=(const PassProcessor&) = delete;

    // Adds the stages and accesses to the pending barrier: what was written at `srcStages` with `srcAccess` is made
    // visible to `dstAccess` at `dstStages` before the render pass begins. Only PreRender's requests are recorded.
    void RequestBarrier(VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess, VkPipelineStageFlags2 dstStages,
                        VkAccessFlags2 dstAccess);
    // True once anything differs from the initial barrier (type, chain or a mask).
    [[nodiscard]] bool HasPendingBarrier() const;
    [[nodiscard]] const VkMemoryBarrier2& GetPendingBarrier() const { return m_pendingBarrier; }
    void ResetPendingBarrier() { m_pendingBarrier = MakeEmptyBarrier(); }

    [[nodiscard]] TransientAllocator& GetTransientAllocator() const { return *m_transientAllocator; }
    [[nodiscard]] VulkanCommandBuffer& GetCommandBuffer() const { return *m_commandBuffer; }
    [[nodiscard]] const EngineServices& GetServices() const { return m_services; }
    [[nodiscard]] const std::vector<ImageHandle>& GetInputImages() const { return *m_inputImages; }
    [[nodiscard]] const std::vector<StorageImageHandle>& GetInputStorageImages() const { return *m_inputStorageImages; }
    [[nodiscard]] ReferencedHandles& GetReferencedHandles() const { return *m_referencedHandles; }
    // The program and pipeline of the processor's last pipeline set-up; none in a new processor.
    [[nodiscard]] const ShaderProgram* GetBoundProgram() const { return m_boundProgram; }
    [[nodiscard]] const VulkanPipeline* GetBoundPipeline() const { return m_boundPipeline; }

    // The barrier a new processor carries: a synchronization2 memory barrier with every mask zero.
    [[nodiscard]] static VkMemoryBarrier2 MakeEmptyBarrier();

protected:
    TransientAllocator* m_transientAllocator;                    // not owned
    VulkanCommandBuffer* m_commandBuffer;                        // not owned
    EngineServices m_services;                                   // copies of the pointers
    const std::vector<ImageHandle>* m_inputImages;               // not owned, the task's
    const std::vector<StorageImageHandle>* m_inputStorageImages; // not owned, the task's
    ReferencedHandles* m_referencedHandles;                      // not owned, the pass record's
    const ShaderProgram* m_boundProgram = nullptr;               // not owned
    const VulkanPipeline* m_boundPipeline = nullptr;             // not owned
    VkMemoryBarrier2 m_pendingBarrier;
};

} // namespace orle
