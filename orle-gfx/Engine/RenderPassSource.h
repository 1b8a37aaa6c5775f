#pragma once

namespace orle
{

struct RenderPassLayout;
class VulkanRenderPass;

// Where the engine's per-frame code gets render passes from: one render pass per distinct layout, kept by the source
// for as long as the source lives, so that the framebuffers and pipelines made for a layout all refer to the same
// VkRenderPass. The pipeline manager is the engine's source; the interface keeps the per-frame allocator from
// depending on the pipeline layer above it. Implementations are called from any recording thread and lock inside.
class RenderPassSource
{
public:
    virtual ~RenderPassSource() = default;

    // The kept render pass of an equal layout, else a new one that is kept from now on; null after a logged failure.
    // The result is borrowed and stays valid while the source lives.
    [[nodiscard]] virtual const VulkanRenderPass* GetOrCreateRenderPass(const RenderPassLayout& layout) = 0;

protected:
    RenderPassSource() = default;
    RenderPassSource(const RenderPassSource&) = default;
    RenderPassSource& operator=(const RenderPassSource&) = default;
};

} // namespace orle
