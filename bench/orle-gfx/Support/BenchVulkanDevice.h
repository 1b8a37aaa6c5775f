#pragma once

#include "Support/HeadlessVulkanContext.h"

#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanInstance.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace orle::vulkan_test
{

// The instance and device a graphics benchmark measures on: the machine's Vulkan driver (the software GPU when
// VK_ICD_FILENAMES says so) with the engine's device requirements and without the validation layer, whose checks
// would dominate the figures. The device is null when either cannot be opened.
struct BenchVulkanDevice
{
    std::unique_ptr<VulkanInstance> instance;
    VulkanDevice* device = nullptr; // owned by the instance

    [[nodiscard]] static BenchVulkanDevice
    Open(VulkanInstanceRequirements instanceRequirements = {},
         VulkanDeviceRequirements deviceRequirements = HeadlessVulkanContext::MakeDeviceRequirements())
    {
        BenchVulkanDevice opened;
        opened.instance =
            VulkanInstance::Create(HeadlessVulkanContext::GetApplicationInfo(), std::move(instanceRequirements), {});
        if(opened.instance)
        {
            opened.device = opened.instance->FindDevice(opened.instance->OpenDevice(std::move(deviceRequirements)));
        }
        return opened;
    }

    // Open with the defaults, or mark the benchmark skipped when there is no device (the device is null then).
    [[nodiscard]] static BenchVulkanDevice OpenOrSkip(benchmark::State& state)
    {
        BenchVulkanDevice opened = Open();
        if(opened.device == nullptr)
        {
            state.SkipWithError("no Vulkan device");
        }
        return opened;
    }
};

} // namespace orle::vulkan_test
