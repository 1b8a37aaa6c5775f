/*
 * Holds a pipeline and its layout, both set by the builder; the destructor destroys only the
 * handles that were set, the pipeline before the layout it was created with.
 */
#include "Vulkan/VulkanPipeline.h"

#include "Vulkan/VulkanDevice.h"

namespace orle
{

VulkanPipeline::VulkanPipeline(const VulkanDevice& device, VkPipelineBindPoint bindPoint)
    : m_device(&device)
    , m_bindPoint(bindPoint)
{
}

VulkanPipeline::~VulkanPipeline()
{
    const VulkanDispatch& dispatch = m_device->GetDispatch();
    if(m_pipeline != VK_NULL_HANDLE)
    {
        dispatch.vkDestroyPipeline(m_device->GetHandle(), m_pipeline, nullptr);
    }
    if(m_layout != VK_NULL_HANDLE)
    {
        dispatch.vkDestroyPipelineLayout(m_device->GetHandle(), m_layout, nullptr);
    }
}

} // namespace orle
