#pragma once

#include "Vulkan/VulkanHpp.h"

#include <memory>

namespace orle
{

class VulkanDevice;

// One VkFence, created unsignalled, which it owns and destroys; points to the device. A submission signals it
// (VulkanSubmitInfo::fence) and the thread that needs the GPU work done waits on it. Fences are not reset: the code
// that needs another one creates it.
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

    [[nodiscard]] const VulkanDevice& GetDevice() const { return *m_device; }
    [[nodiscard]] VkFence GetHandle() const { return m_handle; }

private:
    explicit VulkanFence(const VulkanDevice& device);

    const VulkanDevice* m_device; // not owned
    VkFence m_handle = VK_NULL_HANDLE;
};

} // namespace orle
