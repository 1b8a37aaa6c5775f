#pragma once

#include "Vulkan/GpuAllocator.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/VulkanHpp.h"
#include "Vulkan/VulkanMemoryRecord.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orle
{

class VulkanDevice;

// An image of the engine: a VkImage described by an ImageFormat, with one view of the whole image and one view per
// mip level. Created images (the image manager's textures, render targets and multisample targets) own their
// VkImage and its allocation from the device's GpuAllocator; wrapped images (the swapchain's) own neither, only
// their views.
//
// The VkImage's own shape (GetExtent, GetMipLevelCount, GetArrayLayerCount) is what views, barriers and copies use:
// it can differ from the description, which keeps a depth that no image of the engine has (see ImageCreateInfo.h).
//
// Owns its views and, when created, the VkImage and allocation; points to the device, which outlives it. Created,
// given its views and destroyed on any thread, by one thread at a time; read-only in between. Destroying it is its
// owner's decision (the image manager's garbage bin, the swapchain), taken once the GPU is done with it.
class VulkanImage
{
public:
    // Checks the description against the GPU (MakeImageCreateInfo), creates the image in device-local memory where
    // the GPU has it, then its views. Null after a logged error when any step fails; nothing is left behind.
    [[nodiscard]] static std::unique_ptr<VulkanImage> Create(const VulkanDevice& device, uint32_t usage,
                                                             const ImageFormat& format, uint32_t samples);

    // Wraps an image owned elsewhere, which must outlive this object; its shape is derived from the description as
    // Create would make it. The owner then calls CreateViews.
    VulkanImage(const VulkanDevice& device, const ImageFormat& format, uint32_t samples, VkImage image);

    virtual ~VulkanImage();

    VulkanImage(const VulkanImage&) = delete;
    VulkanImage& operator=(const VulkanImage&) = delete;

    // Creates the full view (view type from the image type, the aspect of the format, every level and layer) and
    // one view per mip level. Called once; false after a logged error, with the views made so far kept for the
    // destructor.
    [[nodiscard]] bool CreateViews();

    [[nodiscard]] const VulkanDevice& GetDevice() const { return *m_device; }
    [[nodiscard]] VkImage GetImage() const { return m_image; }
    [[nodiscard]] const ImageFormat& GetFormat() const { return m_format; }
    // The sample count bit (1 for single-sampled images).
    [[nodiscard]] uint32_t GetSamples() const { return m_samples; }
    [[nodiscard]] bool IsWrapped() const { return m_wrapped; }
    // The extent the VkImage has (its depth is always 1).
    [[nodiscard]] const vk::Extent3D& GetExtent() const { return m_extent; }
    // The extent of one mip level: each dimension halved per level, at least 1.
    [[nodiscard]] vk::Extent3D GetMipExtent(uint32_t level) const;
    [[nodiscard]] uint32_t GetMipLevelCount() const { return m_mipLevelCount; }
    [[nodiscard]] uint32_t GetArrayLayerCount() const { return m_arrayLayerCount; }
    [[nodiscard]] vk::ImageAspectFlags GetAspectMask() const;
    [[nodiscard]] VkImageView GetFullView() const { return m_fullView; }
    [[nodiscard]] VkImageView GetMipView(uint32_t level) const { return m_mipViews[level]; }
    [[nodiscard]] uint32_t GetMipViewCount() const { return uint32_t(m_mipViews.size()); }
    // Empty for a wrapped image.
    [[nodiscard]] const VulkanMemoryRecord& GetMemory() const { return m_memory; }
    [[nodiscard]] const GpuAllocationInfo& GetAllocationInfo() const { return m_allocationInfo; }

private:
    VulkanImage(const VulkanDevice& device, const ImageFormat& format, uint32_t samples);

    [[nodiscard]] VkResult CreateView(uint32_t baseMipLevel, uint32_t levelCount, VkImageView* view) const;

    const VulkanDevice* m_device; // not owned
    ImageFormat m_format;
    uint32_t m_samples;
    VkImage m_image = VK_NULL_HANDLE; // owned unless wrapped
    bool m_wrapped;
    vk::Extent3D m_extent;
    uint32_t m_mipLevelCount;
    uint32_t m_arrayLayerCount;
    VulkanMemoryRecord m_memory;
    GpuAllocation* m_allocation = nullptr; // owned through the device's allocator; null when wrapped
    GpuAllocationInfo m_allocationInfo;
    VkImageView m_fullView = VK_NULL_HANDLE;
    std::vector<VkImageView> m_mipViews; // in level order
};

} // namespace orle
