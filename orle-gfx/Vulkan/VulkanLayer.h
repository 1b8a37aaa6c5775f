#pragma once

#include "Vulkan/VulkanHpp.h"

#include <vector>

namespace orle
{

// One layer the loader offers, with the instance extensions that this layer itself provides.
struct VulkanLayer
{
    vk::LayerProperties properties;
    std::vector<vk::ExtensionProperties> extensions;
};

} // namespace orle
