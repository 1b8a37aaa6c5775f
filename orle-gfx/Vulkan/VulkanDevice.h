#pragma once

#include "Vulkan/GpuAllocator.h"
#include "Vulkan/VulkanDeviceRequirements.h"
#include "Vulkan/VulkanHpp.h"
#include "Vulkan/VulkanQueueFamily.h"

#include <memory>
#include <string_view>
#include <vector>

namespace orle
{

class VulkanPhysicalDevice;

// An opened GPU: the VkDevice with one VulkanQueueFamily per queue family of the GPU and its memory allocator,
// together with the GPU record it was opened on (not owned) and the requirements it was opened with, stripped of the
// optional items the GPU lacks, so that they say what is enabled. Owned by the instance's device table. Opened and
// destroyed on the engine's thread; after Open returns nothing here changes, so every thread may read it.
class VulkanDevice
{
public:
    [[nodiscard]] static std::unique_ptr<VulkanDevice> Open(const VulkanPhysicalDevice& physicalDevice,
                                                            VulkanDeviceRequirements requirements);

    VulkanDevice(const VulkanPhysicalDevice& physicalDevice, VulkanDeviceRequirements&& requirements);
    ~VulkanDevice();

    VulkanDevice(const VulkanDevice&) = delete;
    VulkanDevice& operator=(const VulkanDevice&) = delete;

    [[nodiscard]] static std::unique_ptr<GpuAllocator> CreateAllocator(const VulkanDevice& device);

    // Returns once the GPU has finished the work of every queue; every queue lock is held meanwhile (families in
    // index order, queues in order), so nothing can be submitted. False when the driver reports a failure (device
    // loss), which is logged.
    bool WaitIdle();

    [[nodiscard]] VulkanQueueFamily* GetTransferQueueFamily() const;
    [[nodiscard]] VulkanQueueFamily* GetGraphicsQueueFamily() const;
    [[nodiscard]] vk::PhysicalDeviceMemoryBudgetPropertiesEXT GetMemoryBudget() const;

    [[nodiscard]] bool IsExtensionEnabled(std::string_view name) const;
    // Whether buffers may be shader addressable (the Vulkan 1.2 feature bufferDeviceAddress is enabled).
    [[nodiscard]] bool IsBufferDeviceAddressEnabled() const;
    // True when a resource of `allocationSize` bytes fits the GPU's limit for one allocation; otherwise logs
    // "Cannot allocate <className> at size <requestedSize>. Maximum supported size is <limit>." and answers false.
    [[nodiscard]] bool CheckAllocationSize(const char* className, uint64_t requestedSize,
                                           uint64_t allocationSize) const;

    [[nodiscard]] VkDevice GetHandle() const { return m_handle; }
    [[nodiscard]] const VulkanDispatch& GetDispatch() const;
    [[nodiscard]] const VulkanPhysicalDevice& GetPhysicalDevice() const { return *m_physicalDevice; }
    [[nodiscard]] const VulkanDeviceRequirements& GetRequirements() const { return m_requirements; }
    [[nodiscard]] uint32_t GetQueueFamilyCount() const { return uint32_t(m_queueFamilies.size()); }
    [[nodiscard]] VulkanQueueFamily& GetQueueFamily(uint32_t index) const { return *m_queueFamilies[index]; }
    [[nodiscard]] GpuAllocator& GetAllocator() const { return *m_allocator; }

private:
    const VulkanPhysicalDevice* m_physicalDevice; // not owned
    VulkanDeviceRequirements m_requirements;
    VkDevice m_handle = VK_NULL_HANDLE;
    std::vector<std::unique_ptr<VulkanQueueFamily>> m_queueFamilies;
    std::unique_ptr<GpuAllocator> m_allocator;
};

} // namespace orle
