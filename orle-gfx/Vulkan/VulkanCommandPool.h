#pragma once

#include "Core/RecursiveLock.h"
#include "Vulkan/VulkanHpp.h"

#include <cstdint>
#include <memory>

namespace orle
{

class VulkanDevice;
class VulkanQueueFamily;

// Whether the command buffers of a pool go back to the initial state only all together, when their pool is reset,
// or also one by one.
enum class CommandBufferReset : uint8_t
{
    WithPool,
    Individually,
};

// One VkCommandPool of one queue family. Owns the pool, which it destroys (its command buffers must be gone by then),
// and a recursive lock; points to the device and the family. Vulkan lets one thread at a time use a pool and its
// command buffers, so a pool belongs to one thread (VulkanCommandPoolCache gives every thread its own); code that
// records into, submits or frees command buffers of the pool from another thread holds the lock meanwhile.
class VulkanCommandPool
{
public:
    // None after a logged failure. The pool is transient: its command buffers are short-lived.
    [[nodiscard]] static std::unique_ptr<VulkanCommandPool> Create(const VulkanDevice& device,
                                                                   VulkanQueueFamily& family, CommandBufferReset reset);
    ~VulkanCommandPool();

    VulkanCommandPool(const VulkanCommandPool&) = delete;
    VulkanCommandPool& operator=(const VulkanCommandPool&) = delete;

    // Returns every command buffer of the pool to the initial state; none of them may be pending on the GPU. False
    // after a logged failure.
    [[nodiscard]] bool Reset();

    [[nodiscard]] RecursiveLock& GetLock() { return m_lock; }
    [[nodiscard]] const VulkanDevice& GetDevice() const { return *m_device; }
    [[nodiscard]] VulkanQueueFamily& GetFamily() const { return *m_family; }
    [[nodiscard]] VkCommandPool GetHandle() const { return m_handle; }

private:
    VulkanCommandPool(const VulkanDevice& device, VulkanQueueFamily& family);

    RecursiveLock m_lock{"orle::VulkanCommandPool"};
    const VulkanDevice* m_device; // not owned
    VulkanQueueFamily* m_family;  // not owned
    VkCommandPool m_handle = VK_NULL_HANDLE;
};

} // namespace orle
