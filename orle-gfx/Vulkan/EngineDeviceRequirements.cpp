/*
 * Registers the engine's needs with the device requirements in two tiers: extensions, feature
 * structures, core features and queue flags added as required, then extensions and one feature
 * structure added as optional.
 */
#include "Vulkan/EngineDeviceRequirements.h"

namespace orle
{

void AddEngineDeviceRequirements(VulkanDeviceRequirements& requirements)
{
    requirements.AddRequiredExtension(VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME);
    // Synchronization2 is asked for both as an extension and as a feature structure, since Vulkan
    // exposes an extension feature only when the feature itself is enabled.
    vk::PhysicalDeviceSynchronization2Features synchronization2;
    synchronization2.synchronization2 = VK_TRUE;
    requirements.AddRequiredFeatureStruct(synchronization2);

    vk::PhysicalDeviceFeatures coreFeatures;
    coreFeatures.fillModeNonSolid = VK_TRUE;
    coreFeatures.textureCompressionBC = VK_TRUE;
    requirements.AddRequiredFeatures(coreFeatures);

    requirements.AddRequiredQueueFlags(uint32_t(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_TRANSFER_BIT));

    requirements.AddOptionalExtension(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
    requirements.AddOptionalExtension(VK_EXT_MEMORY_PRIORITY_EXTENSION_NAME);
    requirements.AddOptionalExtension(VK_EXT_PAGEABLE_DEVICE_LOCAL_MEMORY_EXTENSION_NAME);
    vk::PhysicalDevicePageableDeviceLocalMemoryFeaturesEXT pageableMemory;
    pageableMemory.pageableDeviceLocalMemory = VK_TRUE;
    // The feature structure is passed with the name of the optional extension added above, which
    // ties the two together.
    requirements.AddOptionalFeatureStruct(VK_EXT_PAGEABLE_DEVICE_LOCAL_MEMORY_EXTENSION_NAME, pageableMemory);
}

} // namespace orle
