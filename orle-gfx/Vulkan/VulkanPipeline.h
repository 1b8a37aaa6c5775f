#pragma once

#include "Vulkan/VulkanHpp.h"

#include <memory>

namespace orle
{

class VulkanDevice;

// A pipeline with its own layout. Owns both handles (the pipeline is destroyed before its layout); points to its
// device. The pipeline manager keeps every pipeline until shutdown; the pass processor binds descriptor sets at its
// bind point.
class VulkanPipeline
{
public:
    VulkanPipeline(const VulkanDevice& device, VkPipelineBindPoint bindPoint);
    ~VulkanPipeline();

    VulkanPipeline(const VulkanPipeline&) = delete;
    VulkanPipeline& operator=(const VulkanPipeline&) = delete;

    [[nodiscard]] VkPipelineBindPoint GetBindPoint() const { return m_bindPoint; }
    [[nodiscard]] VkPipelineLayout GetLayout() const { return m_layout; }
    [[nodiscard]] VkPipeline GetHandle() const { return m_pipeline; }

private:
    friend class VulkanGraphicsPipelineBuilder;

    const VulkanDevice* m_device; // not owned
    VkPipelineBindPoint m_bindPoint;
    VkPipelineLayout m_layout = VK_NULL_HANDLE;
    VkPipeline m_pipeline = VK_NULL_HANDLE;
};

} // namespace orle
