#pragma once

#include "Vulkan/VulkanHpp.h"

#include <memory>

namespace orle
{

class VulkanDevice;

// One VkFence, created unsignalled, which it owns and destroys; points to the device. A submission signals it
// (VulkanSubmitInfo::fence) and the thread that needs the GPU work done waits on it. Submission fences are not
// reset: the code that needs another one creates it. Only a fence reused for one purpose over and over (the
// swapchain's acquisitions) is reset, by its owner, between uses.
class VulkanFence
{
public:
    // None after a logged failure.
    [[nodiscard]] static std::unique_ptr<VulkanFence> Create(const VulkanDevice& device);
    ~VulkanFence();

    VulkanFence(const VulkanFence&) = delete;
    VulkanFence& operator=(const VulkanFence&) = delete;

    // Blocks without a time limit until the fence is signalled. False after a logged failure (a lost device):
    // the work it guards may then never finish, and the caller must not treat it as done.
    [[nodiscard]] bool Wait() const;
    // Returns the fence to unsignalled; no submission may be pending on it. False after a logged failure.
    [[nodiscard]] bool Reset() const;

    [[nodiscard]] const VulkanDevice& GetDevice() const { return *m_device; }
    [[nodiscard]] VkFence GetHandle() const { return m_handle; }

private:
    explicit VulkanFence(const VulkanDevice& device);

    const VulkanDevice* m_device; // not owned
    VkFence m_handle = VK_NULL_HANDLE;
};

} // namespace orle
