#pragma once

#include "Vulkan/RenderPassLayout.h"
#include "Vulkan/VulkanHpp.h"

#include <memory>

namespace orle
{

class VulkanDevice;

// A single-subpass render pass made from a RenderPassLayout. With more than one sample, every attachment gets a
// multisampled twin that the pass draws into and resolves into the single-sample one, which alone keeps its contents.
// Attachment order: the colour attachments, then (multisampled) their twins, then the depth-stencil attachment, then
// (multisampled) its twin. Owns the VkRenderPass; points to its device. The pipeline manager creates one per distinct
// layout and keeps it until shutdown; never changed after creation, so any thread may read it.
class VulkanRenderPass
{
public:
    // None after a logged failure (a NoneEXT load operation is refused before any Vulkan call).
    [[nodiscard]] static std::unique_ptr<VulkanRenderPass> Create(const VulkanDevice& device,
                                                                  const RenderPassLayout& layout);
    ~VulkanRenderPass();

    VulkanRenderPass(const VulkanRenderPass&) = delete;
    VulkanRenderPass& operator=(const VulkanRenderPass&) = delete;

    [[nodiscard]] const RenderPassLayout& GetLayout() const { return m_layout; }
    [[nodiscard]] VkRenderPass GetHandle() const { return m_handle; }
    [[nodiscard]] const VulkanDevice& GetDevice() const { return *m_device; }

private:
    VulkanRenderPass(const VulkanDevice& device, const RenderPassLayout& layout);

    const VulkanDevice* m_device; // not owned
    RenderPassLayout m_layout;
    VkRenderPass m_handle = VK_NULL_HANDLE;
};

} // namespace orle
