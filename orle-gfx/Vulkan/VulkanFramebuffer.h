#pragma once

#include "Vulkan/RenderPassLayout.h"
#include "Vulkan/VulkanHpp.h"

#include <array>
#include <cstdint>
#include <memory>

namespace orle
{

class VulkanDevice;
class VulkanRenderPass;

// What a framebuffer is made from: its size, its layer count (0 means 1), its sample count (that of the render pass
// layout; with more than one sample the multisampled views are attached too) and the views, at most 16 colour
// attachments.
struct FramebufferLayout
{
    static constexpr uint32_t kMaxColorViews = 16;

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t layers = 0;
    uint32_t samples = VK_SAMPLE_COUNT_1_BIT;
    RenderPassLayout renderPassLayout;
    std::array<VkImageView, kMaxColorViews> colorViews{};
    uint32_t colorViewCount = 0;
    std::array<VkImageView, kMaxColorViews> multisampledColorViews{};
    uint32_t multisampledColorViewCount = 0;
    VkImageView depthStencilView = VK_NULL_HANDLE;
    VkImageView multisampledDepthStencilView = VK_NULL_HANDLE;
};

// A framebuffer for one render pass, its views in the render pass's attachment order. Owns the VkFramebuffer; points
// to its device. The per-frame allocator creates them for one frame.
class VulkanFramebuffer
{
public:
    [[nodiscard]] static std::unique_ptr<VulkanFramebuffer>
    Create(const VulkanDevice& device, const VulkanRenderPass& renderPass, const FramebufferLayout& layout);
    ~VulkanFramebuffer();

    VulkanFramebuffer(const VulkanFramebuffer&) = delete;
    VulkanFramebuffer& operator=(const VulkanFramebuffer&) = delete;

    // The views in the order the framebuffer attaches them.
    [[nodiscard]] static std::vector<VkImageView> CollectViews(const FramebufferLayout& layout);

    [[nodiscard]] const FramebufferLayout& GetLayout() const { return m_layout; }
    [[nodiscard]] VkFramebuffer GetHandle() const { return m_handle; }

private:
    VulkanFramebuffer(const VulkanDevice& device, const FramebufferLayout& layout);

    const VulkanDevice* m_device; // not owned
    FramebufferLayout m_layout;
    VkFramebuffer m_handle = VK_NULL_HANDLE;
};

} // namespace orle
