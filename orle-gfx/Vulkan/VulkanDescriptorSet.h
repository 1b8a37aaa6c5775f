#pragma once

#include "Vulkan/VulkanHpp.h"

namespace orle
{

class VulkanDevice;

// One VkDescriptorSet handed out by a VulkanDescriptorPool. It points to the device and owns nothing: a set is never
// freed on its own but goes with its pool, when the pool is reset or destroyed, so the object must not be used after
// that. Filled and bound by the thread that allocated it.
class VulkanDescriptorSet
{
public:
    VulkanDescriptorSet(const VulkanDevice& device, VkDescriptorSet handle)
        : m_device(&device)
        , m_handle(handle)
    {
    }

    VulkanDescriptorSet(const VulkanDescriptorSet&) = delete;
    VulkanDescriptorSet& operator=(const VulkanDescriptorSet&) = delete;

    [[nodiscard]] const VulkanDevice& GetDevice() const { return *m_device; }
    [[nodiscard]] VkDescriptorSet GetHandle() const { return m_handle; }

private:
    const VulkanDevice* m_device; // not owned
    VkDescriptorSet m_handle;
};

} // namespace orle
