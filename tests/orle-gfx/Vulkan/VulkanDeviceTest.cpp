/*
 * Tests a VulkanDevice that HeadlessVulkanContext opens on the software GPU. In two tests a
 * VulkanShim overrides one driver query: one hides VK_EXT_memory_budget from the device's
 * extension list, the other reports the pageable-memory feature as absent. The tests check that
 * the memory budget, the enabled optional features and the queue families then follow what the
 * driver reports.
 */
#include "Support/HeadlessVulkanContext.h"
#include "VulkanTestLog.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orle::vulkan_test
{
namespace
{

// Answers extension enumeration like the driver without VK_EXT_memory_budget: it fetches the full
// list through Next, removes that name, and then follows Vulkan's two-call pattern on the result.
VKAPI_ATTR VkResult VKAPI_CALL ExtensionsWithoutMemoryBudget(VkPhysicalDevice device, const char* layer,
                                                             uint32_t* count, VkExtensionProperties* properties)
{
    const auto next =
        VulkanShim::Current().Next<PFN_vkEnumerateDeviceExtensionProperties>("vkEnumerateDeviceExtensionProperties");
    uint32_t all = 0;
    VkResult result = next(device, layer, &all, nullptr);
    if(result != VK_SUCCESS)
    {
        return result;
    }
    std::vector<VkExtensionProperties> extensions(all);
    result = next(device, layer, &all, extensions.data());
    // The second call may report fewer entries than the first, so the list is cut to the count it
    // returned.
    extensions.resize(all);
    extensions.erase(std::remove_if(extensions.begin(), extensions.end(),
                                    [](const VkExtensionProperties& extension)
                                    { return std::strcmp(extension.extensionName, "VK_EXT_memory_budget") == 0; }),
                     extensions.end());
    if(properties == nullptr)
    {
        *count = uint32_t(extensions.size());
        return VK_SUCCESS;
    }
    *count = std::min<uint32_t>(*count, uint32_t(extensions.size()));
    std::copy_n(extensions.begin(), *count, properties);
    return *count < extensions.size() ? VK_INCOMPLETE : VK_SUCCESS;
}

// Lets the driver fill the caller's chain, then clears pageableDeviceLocalMemory in any pageable
// structure on it, so the extension stays listed while its feature reads as unsupported.
VKAPI_ATTR void VKAPI_CALL FeaturesWithoutPageableMemory(VkPhysicalDevice device, VkPhysicalDeviceFeatures2* features)
{
    VulkanShim::Current().Next<PFN_vkGetPhysicalDeviceFeatures2>("vkGetPhysicalDeviceFeatures2")(device, features);
    for(auto* next = reinterpret_cast<VkBaseOutStructure*>(features); next != nullptr; next = next->pNext)
    {
        if(next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PAGEABLE_DEVICE_LOCAL_MEMORY_FEATURES_EXT)
        {
            reinterpret_cast<VkPhysicalDevicePageableDeviceLocalMemoryFeaturesEXT*>(next)->pageableDeviceLocalMemory =
                VK_FALSE;
        }
    }
}

TEST(VulkanDeviceTest, TheMemoryBudgetComesFromTheDriverOnlyWhenItsExtensionIsEnabled)
{
    {
        std::unique_ptr<HeadlessVulkanContext> context = HeadlessVulkanContext::Create();
        ASSERT_NE(context, nullptr);
        const VulkanDevice& device = context->GetDevice();
        ASSERT_TRUE(device.IsExtensionEnabled("VK_EXT_memory_budget"));
        EXPECT_GT(device.GetMemoryBudget().heapBudget[0], 0u);
    }
    VulkanShim shim;
    shim.Override("vkEnumerateDeviceExtensionProperties",
                  reinterpret_cast<PFN_vkVoidFunction>(&ExtensionsWithoutMemoryBudget));
    std::unique_ptr<HeadlessVulkanContext> context = HeadlessVulkanContext::Create({&shim, true});
    ASSERT_NE(context, nullptr);
    const VulkanDevice& device = context->GetDevice();
    EXPECT_FALSE(device.IsExtensionEnabled("VK_EXT_memory_budget"));
    const vk::PhysicalDeviceMemoryBudgetPropertiesEXT budget = device.GetMemoryBudget();
    // Without the extension the budget is not queried, and the structure comes back zero-filled.
    EXPECT_EQ(budget.heapBudget[0], 0u);
    EXPECT_EQ(budget.heapUsage[0], 0u);
}

TEST(VulkanDeviceTest, AnOptionalFeatureTheGpuLacksIsDroppedAndTheDeviceOpensWithTheRest)
{
    VulkanShim shim;
    shim.Override("vkGetPhysicalDeviceFeatures2", reinterpret_cast<PFN_vkVoidFunction>(&FeaturesWithoutPageableMemory));
    std::unique_ptr<HeadlessVulkanContext> context = HeadlessVulkanContext::Create({&shim, true});
    ASSERT_NE(context, nullptr);

    const VulkanDeviceRequirements& enabled = context->GetDevice().GetRequirements();
    // The extension is there; only its feature flag is cleared.
    EXPECT_TRUE(enabled.IsExtensionEnabled("VK_EXT_pageable_device_local_memory"));
    const auto* pageable =
        enabled.GetOptionalFeatures().GetStruct<vk::PhysicalDevicePageableDeviceLocalMemoryFeaturesEXT>();
    ASSERT_NE(pageable, nullptr);
    EXPECT_EQ(pageable->pageableDeviceLocalMemory, VK_FALSE);
    // The other optional features are still enabled after the pageable one is dropped.
    vk::PhysicalDeviceVulkan12Features descriptorIndexing;
    descriptorIndexing.descriptorIndexing = VK_TRUE;
    EXPECT_TRUE(enabled.IsEnabled(descriptorIndexing));
}

TEST(VulkanDeviceTest, TheSoftwareGpuGetsOneFamilyPerDriverFamilyWithItsQueues)
{
    std::unique_ptr<HeadlessVulkanContext> context = HeadlessVulkanContext::Create();
    ASSERT_NE(context, nullptr);
    const VulkanDevice& device = context->GetDevice();
    const auto& families = device.GetPhysicalDevice().GetQueueFamilies();
    ASSERT_EQ(device.GetQueueFamilyCount(), families.size());
    for(uint32_t i = 0; i < device.GetQueueFamilyCount(); ++i)
    {
        EXPECT_EQ(device.GetQueueFamily(i).GetFamilyIndex(), i);
        // Each family gets the driver's queue count capped at two: a family with 1 queue gets 1,
        // one with 16 gets 2.
        EXPECT_EQ(device.GetQueueFamily(i).GetQueueCount(), std::min(families[i].queueCount, 2u));
    }
    ASSERT_NE(device.GetGraphicsQueueFamily(), nullptr);
    EXPECT_NE(device.GetTransferQueueFamily(), nullptr);
}

} // namespace
} // namespace orle::vulkan_test
