#include "Vulkan/VulkanInstanceRequirements.h"

#include "Vulkan/VulkanInstance.h"

#include <algorithm>
#include <cstring>

namespace orle
{

namespace
{

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

void AddRequired(std::vector<std::string>& required, std::vector<std::string>& optional, const std::string& name)
{
    if(!Contains(required, name))
    {
        required.push_back(name);
    }
    optional.erase(std::remove(optional.begin(), optional.end(), name), optional.end());
}

void AddOptional(const std::vector<std::string>& required, std::vector<std::string>& optional, const std::string& name)
{
    if(!Contains(required, name) && !Contains(optional, name))
    {
        optional.push_back(name);
    }
}

std::vector<const char*> JoinNames(const std::vector<std::string>& required, const std::vector<std::string>& optional)
{
    std::vector<const char*> names;
    names.reserve(required.size() + optional.size());
    for(const std::string& name : required)
    {
        names.push_back(name.c_str());
    }
    for(const std::string& name : optional)
    {
        names.push_back(name.c_str());
    }
    return names;
}

} // namespace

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

void VulkanInstanceRequirements::StripUnsupportedOptional(const VulkanInstance& instance)
{
    const auto hasLayer = [&instance](const std::string& name)
    {
        return std::any_of(instance.GetLayers().begin(), instance.GetLayers().end(),
                           [&name](const VulkanLayer& layer)
                           { return std::strcmp(layer.properties.layerName.data(), name.c_str()) == 0; });
    };
    const auto hasExtension = [&instance](const std::string& name)
    {
        return std::any_of(instance.GetExtensions().begin(), instance.GetExtensions().end(),
                           [&name](const vk::ExtensionProperties& extension)
                           { return std::strcmp(extension.extensionName.data(), name.c_str()) == 0; });
    };
    m_optionalLayers.erase(std::remove_if(m_optionalLayers.begin(), m_optionalLayers.end(),
                                          [&hasLayer](const std::string& name) { return !hasLayer(name); }),
                           m_optionalLayers.end());
    m_optionalExtensions.erase(std::remove_if(m_optionalExtensions.begin(), m_optionalExtensions.end(),
                                              [&hasExtension](const std::string& name) { return !hasExtension(name); }),
                               m_optionalExtensions.end());
}

std::vector<const char*> VulkanInstanceRequirements::GetEnabledLayerNames() const
{
    return JoinNames(m_requiredLayers, m_optionalLayers);
}

std::vector<const char*> VulkanInstanceRequirements::GetEnabledExtensionNames() const
{
    return JoinNames(m_requiredExtensions, m_optionalExtensions);
}

bool VulkanInstanceRequirements::IsLayerEnabled(const std::string& name) const
{
    return Contains(m_requiredLayers, name) || Contains(m_optionalLayers, name);
}

} // namespace orle
