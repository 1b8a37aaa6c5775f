#pragma once

#include "Vulkan/DescriptorTypeCounts.h"
#include "Vulkan/VulkanHpp.h"

#include <cstdint>

namespace orle
{

// What allocating one descriptor set needs: its layout, the descriptors of each type it uses, and the descriptor
// count of its variable-sized last binding when it has one. Built by the shader system for each set layout; only
// points to the layout, which the shader system owns. A plain value.
struct DescriptorSetLayoutInfo
{
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    DescriptorTypeCounts counts;
    uint32_t variableCount = 0;
    bool hasVariableCount = false;
};

} // namespace orle
