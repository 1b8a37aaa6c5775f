/*
 * Keeps the requested layers and instance extensions in four name lists, required and optional for
 * each. The Add calls fill them; StripUnsupportedOptional then prunes the optional lists against
 * the VulkanInstance's layer and extension lists, so it must run after the instance has enumerated
 * them. The Get...Names calls read the result back as C strings for instance creation.
 */
#include "Vulkan/VulkanInstanceRequirements.h"

#include "Vulkan/RequirementNames.h"
#include "Vulkan/VulkanInstance.h"

namespace orle
{

using namespace requirement_names;

void VulkanInstanceRequirements::AddRequiredLayer(const std::string& name)
{
    AddRequired(m_requiredLayers, m_optionalLayers, name);
}

void VulkanInstanceRequirements::AddOptionalLayer(const std::string& name)
{
    AddOptional(m_requiredLayers, m_optionalLayers, name);
}

void VulkanInstanceRequirements::AddRequiredExtension(const std::string& name)
{
    AddRequired(m_requiredExtensions, m_optionalExtensions, name);
}

void VulkanInstanceRequirements::AddOptionalExtension(const std::string& name)
{
    AddOptional(m_requiredExtensions, m_optionalExtensions, name);
}

// Only the optional lists are pruned: a required name the loader lacks is kept and left for
// instance creation to fail on.
void VulkanInstanceRequirements::StripUnsupportedOptional(const VulkanInstance& instance)
{
    // Only the loader's own instance extensions count: an extension that just a layer provides is not listed there.
    KeepSupported(m_optionalLayers, instance.GetLayers(),
                  [](const VulkanLayer& layer) { return GetName(layer.properties.layerName); });
    KeepSupported(m_optionalExtensions, instance.GetExtensions(),
                  [](const vk::ExtensionProperties& extension) { return GetName(extension.extensionName); });
}

// The pointers refer to the stored strings, so any later Add or Strip call may leave them
// dangling.
std::vector<const char*> VulkanInstanceRequirements::GetEnabledLayerNames() const
{
    return GetNames(m_requiredLayers, m_optionalLayers);
}

std::vector<const char*> VulkanInstanceRequirements::GetEnabledExtensionNames() const
{
    return GetNames(m_requiredExtensions, m_optionalExtensions);
}

// Checks both lists, so after StripUnsupportedOptional this tells whether an optional layer
// survived pruning.
bool VulkanInstanceRequirements::IsLayerEnabled(const std::string& name) const
{
    return Contains(m_requiredLayers, name) || Contains(m_optionalLayers, name);
}

} // namespace orle
