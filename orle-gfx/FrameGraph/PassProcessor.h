#pragma once

#include "Engine/ResourceHandles.h"
#include "FrameGraph/EngineServices.h"
#include "Vulkan/VulkanHpp.h"

#include <cstdint>
#include <span>
#include <vector>

namespace orle
{

class ReferencedHandles;
class ShaderProgram;
class TransientAllocator;
class UniformBinding;
class UniformBindings;
class VulkanCommandBuffer;
class VulkanPipeline;

// The recording context a render task hands a pass for one hook: the task's command buffer, the frame's transient
// allocator, the engine's managers, the pass's input images and the pass record's referenced handles, to which
// every handle a recorded command uses is added so that its resource outlives the frame's GPU work. The processor a
// task hands PreRender and PostRender also carries one pending global memory barrier: a pass widens it in PreRender
// and the task records it before the render pass begins (it starts with every mask zero, which records nothing).
//
// Uniforms: BindUniforms turns a draw's table of 4 sets x 8 bindings into descriptor sets of this frame (from the
// transient allocator) for the program of the last pipeline set-up, writes every binding the program uses, lists
// every resource it wrote in the referenced handles and binds the sets. Table entry (s, b) fills the program's
// binding number b of set s, wherever that binding stands in the program's list, so programs with gaps between
// their binding numbers are bound correctly. Its failures are logged after "orle::PassProcessor::BindUniforms: ".
//
// A value on the render task's stack for the duration of one hook; points to everything listed (not owned), which
// outlives it. Used only by the thread running the task; it takes no lock of its own, and the managers' lookups
// take their own locks one at a time.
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

    // Writes and binds the descriptor sets of a draw for the bound program; needs a pipeline set up in this
    // processor. The filled sets must be exactly the program's sets, each with at least one entry; a program without
    // sets takes an empty table and records nothing. False, after one error and with nothing bound, when no pipeline is
    // bound ("Failed binding uniforms, no pipeline was successfully set up previously."), when the filled sets differ
    // from the program's or one of them is left empty ("Failed binding uniforms, uniforms for some set(s) are
    // missing."), when a variable-sized binding gets more descriptors than it may hold ("Failed binding uniforms.
    // Cannot fit <n> descriptors in variably sized binding with maximum size <m>."), when no descriptor set can be
    // allocated ("Failed binding uniforms, descriptor set could not be created.") or when a resource is not found in
    // its manager (a message per kind). Entries the program does not use (no such binding number, or stage flags 0) are
    // not written.
    [[nodiscard]] bool BindUniforms(const UniformBindings& bindings);

    // The record of binding number `binding` in a set's binding list; null when the set has none.
    [[nodiscard]] static const VkDescriptorSetLayoutBinding*
    FindLayoutBinding(std::span<const VkDescriptorSetLayoutBinding> records, uint32_t binding);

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

private:
    // The body of BindUniforms once the table matches the program: allocates, writes and binds `setCount` sets.
    [[nodiscard]] bool WriteAndBindDescriptorSets(const UniformBindings& bindings, uint32_t setCount);
    // One vkUpdateDescriptorSets of the binding's elements into the set at the record's binding number, after
    // listing every element's resource; false after the kind's message when a resource is not found.
    [[nodiscard]] bool WriteBinding(VkDescriptorSet set, const VkDescriptorSetLayoutBinding& record,
                                    const UniformBinding& binding);
};

} // namespace orle
