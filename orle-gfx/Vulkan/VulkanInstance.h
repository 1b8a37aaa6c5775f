#pragma once

#include "Core/ApplicationInfo.h"
#include "Core/Logger.h"
#include "Core/SlotTable.h"
#include "Vulkan/VulkanDeviceID.h"
#include "Vulkan/VulkanDeviceRequirements.h"
#include "Vulkan/VulkanHpp.h"
#include "Vulkan/VulkanInstanceRequirements.h"
#include "Vulkan/VulkanLayer.h"
#include "Vulkan/VulkanPhysicalDevice.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orle
{

class VulkanDevice;
class VulkanInstance;

// How an instance reaches Vulkan. By default it loads every entry point from the loader's vkGetInstanceProcAddr;
// a caller may hand in its own (the graphics tests wrap the loader's to count, fail or fake chosen calls) and may
// chain further structures to the instance's creation (the tests chain their validation messenger there, so that
// messages of instance creation and destruction reach it too).
struct VulkanInstanceOptions
{
    PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
    const void* createInfoNext = nullptr;
    // Called by the instance's destructor once its devices are closed, just before the VkInstance goes: an owner
    // that created objects on the instance (the tests' debug messenger) destroys them here, so that they still
    // watch the devices' destruction.
    std::function<void(const VulkanInstance&)> beforeDestroy;
};

// Part of the layer-settings extension that Debian 12's Vulkan headers (1.3.239) do not have yet; the structure
// type number is the one the extension registers. Always chained at instance creation: a layer that does not know
// it ignores it.
inline constexpr VkStructureType kStructureTypeLayerSettingsCreateInfo = VkStructureType(1000496000);
inline constexpr uint32_t kLayerSettingTypeBool32 = 0;
struct VulkanLayerSetting
{
    const char* layerName;
    const char* settingName;
    uint32_t type;
    uint32_t valueCount;
    const void* values;
};
struct VulkanLayerSettingsCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    uint32_t settingCount;
    const VulkanLayerSetting* settings;
};

// The root of the Vulkan layer: the loader's layers and instance extensions, the VkInstance with its dispatch table,
// the usable GPUs and the logical devices opened on them (owned here, keyed by VulkanDeviceID). Created, given its
// device and destroyed on the thread that builds and tears down the graphics engine; its lists never change after
// creation, so other threads may read them; the device table changes only in OpenDevice and at shutdown.
class VulkanInstance
{
public:
    [[nodiscard]] static std::unique_ptr<VulkanInstance> Create(const ApplicationInfo& application,
                                                                VulkanInstanceRequirements requirements,
                                                                const VulkanInstanceOptions& options = {});
    ~VulkanInstance();

    VulkanInstance(const VulkanInstance&) = delete;
    VulkanInstance& operator=(const VulkanInstance&) = delete;

    [[nodiscard]] std::optional<std::vector<VulkanLayer>> EnumerateInstanceLayers(Logger& logger);
    [[nodiscard]] bool EnumerateLayerExtensions(VulkanLayer& layer, Logger& logger);
    [[nodiscard]] std::optional<std::vector<vk::ExtensionProperties>> EnumerateInstanceExtensions(Logger& logger);
    [[nodiscard]] bool CreateInstanceHandle(const ApplicationInfo& application,
                                            VulkanInstanceRequirements& requirements,
                                            const VulkanInstanceOptions& options);
    [[nodiscard]] std::optional<std::vector<VulkanPhysicalDevice>> EnumeratePhysicalDevices();

    // Chooses the best GPU that meets the requirements (plus the library's own) and opens it; {0, 0} when none
    // could be opened.
    [[nodiscard]] VulkanDeviceID OpenDevice(VulkanDeviceRequirements requirements);
    static void AddBaseDeviceRequirements(VulkanDeviceRequirements& requirements);

    [[nodiscard]] VulkanDevice* FindDevice(const VulkanDeviceID& id) const;
    bool EraseDevice(const VulkanDeviceID& id);

    [[nodiscard]] VkInstance GetHandle() const { return m_instance; }
    [[nodiscard]] const VulkanDispatch& GetDispatch() const { return m_dispatch; }
    [[nodiscard]] const std::vector<VulkanPhysicalDevice>& GetPhysicalDevices() const { return m_physicalDevices; }
    [[nodiscard]] const std::vector<VulkanLayer>& GetLayers() const { return m_layers; }
    [[nodiscard]] const std::vector<vk::ExtensionProperties>& GetExtensions() const { return m_extensions; }
    [[nodiscard]] const VulkanInstanceRequirements& GetRequirements() const { return m_requirements; }

private:
    explicit VulkanInstance(PFN_vkGetInstanceProcAddr getInstanceProcAddr);

    std::vector<VulkanLayer> m_layers;
    std::vector<vk::ExtensionProperties> m_extensions;
    VulkanInstanceRequirements m_requirements;
    VkInstance m_instance = VK_NULL_HANDLE;
    VulkanDispatch m_dispatch;
    std::vector<VulkanPhysicalDevice> m_physicalDevices;
    SlotTable<VulkanDevice, VulkanDeviceID> m_devices;
    std::function<void(const VulkanInstance&)> m_beforeDestroy;
};

// Ranking of GPUs: true when a is to be tried before b. Discrete GPUs first, then a marked name ("rtx", "gtx",
// "quadro" in any case), then more device-local heap memory.
[[nodiscard]] bool ComparePhysicalDevices(const VulkanPhysicalDevice& a, const VulkanPhysicalDevice& b);

} // namespace orle
