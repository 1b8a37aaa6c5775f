#pragma once

#include "Vulkan/VulkanHpp.h"

#include <cstdint>
#include <vector>

namespace orle
{

// Vulkan's two-call enumeration (count, then fill), repeated while the answer is VK_INCOMPLETE because the list grew
// between the calls. `query(count, data)` makes one call; T is the Vulkan-Hpp type of the C structure it fills.
template <typename T, typename Query>
[[nodiscard]] VkResult EnumerateVulkanList(std::vector<T>& list, Query&& query)
{
    VkResult result = VK_SUCCESS;
    do
    {
        uint32_t count = 0;
        result = query(&count, nullptr);
        if(result != VK_SUCCESS)
        {
            list.clear();
            return result;
        }
        list.resize(count);
        if(count == 0)
        {
            return VK_SUCCESS;
        }
        result = query(&count, list.data());
        list.resize(count);
    } while(result == VK_INCOMPLETE);
    if(result != VK_SUCCESS)
    {
        list.clear();
    }
    return result;
}

[[nodiscard]] inline std::string VulkanResultText(VkResult result)
{
    return vk::to_string(vk::Result(result));
}

// Major, minor and patch of a packed Vulkan version.
[[nodiscard]] constexpr uint32_t VulkanVersionMajor(uint32_t version)
{
    return version >> 22;
}
[[nodiscard]] constexpr uint32_t VulkanVersionMinor(uint32_t version)
{
    return (version >> 12) & 0x3FF;
}
[[nodiscard]] constexpr uint32_t VulkanVersionPatch(uint32_t version)
{
    return version & 0xFFF;
}

} // namespace orle
