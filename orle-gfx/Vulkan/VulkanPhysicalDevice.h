#pragma once

#include "Vulkan/AnonymousStructureChain.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/VulkanHpp.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orle
{

class VulkanInstance;

// Everything the library asks about one usable GPU, read once when the instance is created: properties (with the
// extension property structures the engine uses), core features, queue families and the chosen graphics, compute
// and transfer families, memory heaps and types, device layers and extensions. Owned by the instance and read-only
// after creation, so any thread may read it; the three queries that call Vulkan only use physical-device queries.
class VulkanPhysicalDevice
{
public:
    // Fills the handle, the queue families, the memory properties and the family indices; the rest starts empty.
    VulkanPhysicalDevice(const VulkanInstance& instance, VkPhysicalDevice handle);

    VulkanPhysicalDevice(VulkanPhysicalDevice&&) = default;
    VulkanPhysicalDevice& operator=(VulkanPhysicalDevice&&) = default;
    VulkanPhysicalDevice(const VulkanPhysicalDevice&) = delete;
    VulkanPhysicalDevice& operator=(const VulkanPhysicalDevice&) = delete;

    void LogQueueFamilies() const;
    [[nodiscard]] bool EnumerateLayers();
    [[nodiscard]] bool EnumerateExtensions();
    void QueryProperties();
    void QueryFeatures();

    [[nodiscard]] bool SupportsAllVertexAttributeTypes() const;
    // True when the GPU supports every feature flag set in the chain (a copy is linked and filled by the driver).
    [[nodiscard]] bool SupportsFeatures(AnonymousStructureChain<vk::PhysicalDeviceFeatures2> chain) const;
    [[nodiscard]] ImageFormat ChooseDepthStencilFormat(const ImageFormat& colorFormat) const;
    [[nodiscard]] std::optional<uint32_t> FindPresentQueueFamily(VkSurfaceKHR surface) const;

    [[nodiscard]] bool HasExtension(const char* name) const;

    [[nodiscard]] const VulkanInstance& GetInstance() const { return *m_instance; }
    [[nodiscard]] const VulkanDispatch& GetDispatch() const;
    [[nodiscard]] VkPhysicalDevice GetHandle() const { return m_handle; }
    [[nodiscard]] const vk::PhysicalDeviceProperties2& GetProperties() const { return m_properties; }
    [[nodiscard]] const vk::PhysicalDeviceLimits& GetLimits() const { return m_properties.properties.limits; }
    [[nodiscard]] const char* GetDeviceName() const { return m_properties.properties.deviceName.data(); }
    [[nodiscard]] const vk::PhysicalDeviceIDProperties& GetIDProperties() const { return m_idProperties; }
    [[nodiscard]] const vk::PhysicalDeviceMaintenance3Properties& GetMaintenance3Properties() const
    {
        return m_maintenance3Properties;
    }
    [[nodiscard]] const vk::PhysicalDeviceDepthStencilResolveProperties& GetDepthStencilResolveProperties() const
    {
        return m_depthStencilResolveProperties;
    }
    [[nodiscard]] const vk::PhysicalDeviceSubgroupProperties& GetSubgroupProperties() const
    {
        return m_subgroupProperties;
    }
    [[nodiscard]] const vk::PhysicalDeviceAccelerationStructurePropertiesKHR& GetAccelerationStructureProperties() const
    {
        return m_accelerationStructureProperties;
    }
    [[nodiscard]] const vk::PhysicalDeviceRayTracingPipelinePropertiesKHR& GetRayTracingPipelineProperties() const
    {
        return m_rayTracingPipelineProperties;
    }
    [[nodiscard]] const vk::PhysicalDeviceFeatures2& GetFeatures() const { return m_features; }
    [[nodiscard]] const vk::PhysicalDeviceHostQueryResetFeatures& GetHostQueryResetFeatures() const
    {
        return m_hostQueryResetFeatures;
    }
    [[nodiscard]] const std::vector<vk::QueueFamilyProperties>& GetQueueFamilies() const { return m_queueFamilies; }
    [[nodiscard]] const vk::PhysicalDeviceMemoryProperties& GetMemoryProperties() const { return m_memoryProperties; }
    [[nodiscard]] const std::vector<vk::LayerProperties>& GetLayers() const { return m_layers; }
    [[nodiscard]] const std::vector<vk::ExtensionProperties>& GetExtensions() const { return m_extensions; }
    [[nodiscard]] std::optional<uint32_t> GetGraphicsFamilyIndex() const { return m_graphicsFamilyIndex; }
    [[nodiscard]] std::optional<uint32_t> GetComputeFamilyIndex() const { return m_computeFamilyIndex; }
    [[nodiscard]] std::optional<uint32_t> GetTransferFamilyIndex() const { return m_transferFamilyIndex; }
    // The buffer and image size limit of the GPU (its maintenance-3 maximum allocation size).
    [[nodiscard]] uint64_t GetMaxAllocationSize() const { return m_maintenance3Properties.maxMemoryAllocationSize; }

    // Picks the graphics (= compute) and transfer families from a family list; exposed for its tests.
    static void FindQueueFamilyIndices(const std::vector<vk::QueueFamilyProperties>& families,
                                       std::optional<uint32_t>& graphics, std::optional<uint32_t>& compute,
                                       std::optional<uint32_t>& transfer);

private:
    const VulkanInstance* m_instance; // not owned
    VkPhysicalDevice m_handle;
    vk::PhysicalDeviceProperties2 m_properties;
    vk::PhysicalDeviceIDProperties m_idProperties;
    vk::PhysicalDeviceMaintenance3Properties m_maintenance3Properties;
    vk::PhysicalDeviceDepthStencilResolveProperties m_depthStencilResolveProperties;
    vk::PhysicalDeviceSubgroupProperties m_subgroupProperties;
    vk::PhysicalDeviceAccelerationStructurePropertiesKHR m_accelerationStructureProperties;
    vk::PhysicalDeviceRayTracingPipelinePropertiesKHR m_rayTracingPipelineProperties;
    vk::PhysicalDeviceFeatures2 m_features;
    vk::PhysicalDeviceHostQueryResetFeatures m_hostQueryResetFeatures;
    std::vector<vk::QueueFamilyProperties> m_queueFamilies;
    vk::PhysicalDeviceMemoryProperties m_memoryProperties;
    std::vector<vk::LayerProperties> m_layers;
    std::vector<vk::ExtensionProperties> m_extensions;
    std::optional<uint32_t> m_graphicsFamilyIndex;
    std::optional<uint32_t> m_computeFamilyIndex;
    std::optional<uint32_t> m_transferFamilyIndex;
};

} // namespace orle
