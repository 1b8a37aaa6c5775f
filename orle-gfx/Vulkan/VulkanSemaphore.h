#pragma once

#include "Vulkan/VulkanHpp.h"

#include <memory>

namespace orle
{

class VulkanDevice;

// One binary VkSemaphore, which it owns and destroys; points to the device. Submissions wait on it and signal it on
// the GPU (VulkanSubmitInfo); the object itself is used by one thread at a time.
class VulkanSemaphore
{
public:
    // None after a logged failure.
    [[nodiscard]] static std::unique_ptr<VulkanSemaphore> Create(const VulkanDevice& device);
    ~VulkanSemaphore();

    VulkanSemaphore(const VulkanSemaphore&) = delete;
    VulkanSemaphore& operator=(const VulkanSemaphore&) = delete;

    [[nodiscard]] const VulkanDevice& GetDevice() const { return *m_device; }
    [[nodiscard]] VkSemaphore GetHandle() const { return m_handle; }

private:
    explicit VulkanSemaphore(const VulkanDevice& device);

    const VulkanDevice* m_device; // not owned
    VkSemaphore m_handle = VK_NULL_HANDLE;
};

} // namespace orle
