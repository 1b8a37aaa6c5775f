#pragma once

#include "Vulkan/VulkanHpp.h"

#include <cstdint>
#include <memory>

namespace orle
{

class VulkanCommandPool;
class VulkanDevice;
class VulkanImage;

// One primary VkCommandBuffer with the few recording steps the transfer code needs; other code records through
// GetHandle and the device's dispatch table. Owns the command buffer, which it returns to its pool when destroyed;
// points to the pool and the device. Used by one thread at a time: the thread that owns the pool, or a thread that
// holds the pool's lock (also when destroying it, which does not take that lock itself).
class VulkanCommandBuffer
{
public:
    // None after a logged failure.
    [[nodiscard]] static std::unique_ptr<VulkanCommandBuffer> Create(VulkanCommandPool& pool);
    ~VulkanCommandBuffer();

    VulkanCommandBuffer(const VulkanCommandBuffer&) = delete;
    VulkanCommandBuffer& operator=(const VulkanCommandBuffer&) = delete;

    // Starts recording with the given VkCommandBufferUsageFlags (the transfer code passes one-time-submit). False
    // after a logged failure.
    [[nodiscard]] bool Begin(VkCommandBufferUsageFlags usage);
    // Ends recording. False after a logged failure.
    [[nodiscard]] bool End();

    // Moves the whole image, whatever it held, into the transfer-destination layout, ready for uploads.
    void TransitionToTransferDst(const VulkanImage& image);

    // Copies from the buffer into one mip level of every layer of an image in the transfer-destination layout. The
    // region is the whole level: the image's extent halved per level (at least 1). A row length and image height of
    // 0 mean tightly packed texels.
    void CopyBufferToImage(VkBuffer source, const VulkanImage& image, uint32_t mipLevel, uint64_t bufferOffset,
                           uint32_t rowLength, uint32_t imageHeight);

    // The region CopyBufferToImage records, from the image's Vulkan extent, layer count and format.
    [[nodiscard]] static VkBufferImageCopy MakeCopyRegion(const VulkanImage& image, uint32_t mipLevel,
                                                          uint64_t bufferOffset, uint32_t rowLength,
                                                          uint32_t imageHeight);

    [[nodiscard]] const VulkanDevice& GetDevice() const { return *m_device; }
    [[nodiscard]] VulkanCommandPool& GetPool() const { return *m_pool; }
    [[nodiscard]] VkCommandBuffer GetHandle() const { return m_handle; }

private:
    explicit VulkanCommandBuffer(VulkanCommandPool& pool);

    const VulkanDevice* m_device; // not owned
    VulkanCommandPool* m_pool;    // not owned
    VkCommandBuffer m_handle = VK_NULL_HANDLE;
};

} // namespace orle
