#pragma once

#include "Core/String.h"
#include "Vulkan/VulkanHpp.h"

#include <memory>

namespace orle
{

class VulkanDevice;

// The driver's pipeline cache, carried from one run to the next in one file ("PipelineCache.bin"): the whole file is
// handed to the driver as initial data (the driver ignores data of another GPU or driver) and the whole cache is
// written back by Save. The file holds the driver's bytes unchanged, Vulkan's own cache header first. Owns the
// VkPipelineCache; points to its device. Several threads may create pipelines through it at once; Save runs once,
// at shutdown, after creation has stopped.
class VulkanPipelineCache
{
public:
    [[nodiscard]] static std::unique_ptr<VulkanPipelineCache> Create(const VulkanDevice& device, const String& path);
    ~VulkanPipelineCache();

    VulkanPipelineCache(const VulkanPipelineCache&) = delete;
    VulkanPipelineCache& operator=(const VulkanPipelineCache&) = delete;

    // Writes the cache over the file (removes the file when the cache is empty); false after a logged failure.
    [[nodiscard]] bool Save();

    [[nodiscard]] VkPipelineCache GetHandle() const { return m_handle; }
    [[nodiscard]] const String& GetPath() const { return m_path; }

private:
    VulkanPipelineCache(const VulkanDevice& device, const String& path);

    const VulkanDevice* m_device; // not owned
    String m_path;
    VkPipelineCache m_handle = VK_NULL_HANDLE;
};

} // namespace orle
