/*
 * Builds a VkFramebuffer from a FramebufferLayout. CollectViews flattens the layout's views into
 * attachment order, and Create passes them, with the size and layer count, to the device for the
 * given render pass. The object keeps a copy of the layout and a non-owning device pointer. The
 * device must outlive it because the destructor destroys the handle through that pointer.
 */
#include "Vulkan/VulkanFramebuffer.h"

#include "Core/Logger.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanEnumeration.h"
#include "Vulkan/VulkanRenderPass.h"

#include <algorithm>
#include <vector>

namespace orle
{

VulkanFramebuffer::VulkanFramebuffer(const VulkanDevice& device, const FramebufferLayout& layout)
    : m_device(&device)
    , m_layout(layout)
{
}

VulkanFramebuffer::~VulkanFramebuffer()
{
    if(m_handle != VK_NULL_HANDLE)
    {
        m_device->GetDispatch().vkDestroyFramebuffer(m_device->GetHandle(), m_handle, nullptr);
    }
}

std::vector<VkImageView> VulkanFramebuffer::CollectViews(const FramebufferLayout& layout)
{
    const bool multisampled = layout.samples != VK_SAMPLE_COUNT_1_BIT;
    // Counts above 16 are clamped to the array size, so the copy never reads past the end of the
    // array.
    std::vector<VkImageView> views(layout.colorViews.begin(),
                                   layout.colorViews.begin() +
                                       std::min(layout.colorViewCount, FramebufferLayout::kMaxColorViews));
    if(multisampled)
    {
        views.insert(views.end(), layout.multisampledColorViews.begin(),
                     layout.multisampledColorViews.begin() +
                         std::min(layout.multisampledColorViewCount, FramebufferLayout::kMaxColorViews));
    }
    // Example: two colour views, four samples, two multisampled colour views and a depth view give
    // six views, in the order colour 0, colour 1, multisampled 0, multisampled 1, depth,
    // multisampled depth. A depth slot is added whenever the render pass expects one, even if the
    // view is null.
    if(layout.renderPassLayout.depthStencilAttachment || layout.depthStencilView != VK_NULL_HANDLE)
    {
        views.push_back(layout.depthStencilView);
        if(multisampled)
        {
            views.push_back(layout.multisampledDepthStencilView);
        }
    }
    return views;
}

std::unique_ptr<VulkanFramebuffer> VulkanFramebuffer::Create(const VulkanDevice& device,
                                                             const VulkanRenderPass& renderPass,
                                                             const FramebufferLayout& layout)
{
    const std::vector<VkImageView> views = CollectViews(layout);
    VkFramebufferCreateInfo createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    createInfo.renderPass = renderPass.GetHandle();
    createInfo.attachmentCount = uint32_t(views.size());
    // An empty view list is passed as a null pointer with a count of 0.
    createInfo.pAttachments = views.empty() ? nullptr : views.data();
    createInfo.width = layout.width;
    createInfo.height = layout.height;
    // A layer count of 0 is taken as 1.
    createInfo.layers = layout.layers == 0 ? 1 : layout.layers;

    std::unique_ptr<VulkanFramebuffer> framebuffer(new VulkanFramebuffer(device, layout));
    const VkResult result =
        device.GetDispatch().vkCreateFramebuffer(device.GetHandle(), &createInfo, nullptr, &framebuffer->m_handle);
    if(result != VK_SUCCESS)
    {
        // Cleared so that the destructor of the discarded object does not destroy a handle that
        // creation did not produce.
        framebuffer->m_handle = VK_NULL_HANDLE;
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed creating framebuffer with ", uint64_t(views.size()),
                                  " attachments, error: ", VulkanResultText(result));
        return nullptr;
    }
    return framebuffer;
}

} // namespace orle
