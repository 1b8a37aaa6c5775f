#include "Support/HeadlessVulkanContext.h"
#include "Support/VulkanShim.h"

#include "Vulkan/EngineDeviceRequirements.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanInstance.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace orle::vulkan_test
{
namespace
{

// Stands in for the driver: counts the submit infos it is handed and returns at once, so that what is measured is
// the queue's own work (building the infos, batching, locking).
std::atomic<uint64_t> g_submittedInfos{0};

VKAPI_ATTR VkResult VKAPI_CALL CountingQueueSubmit(VkQueue, uint32_t count, const VkSubmitInfo*, VkFence)
{
    g_submittedInfos.fetch_add(count, std::memory_order_relaxed);
    return VK_SUCCESS;
}

// The batched submission path of one queue, eight submissions per driver call.
void BM_SubmitBatched(benchmark::State& state)
{
    VulkanShim shim;
    shim.Override("vkQueueSubmit", reinterpret_cast<PFN_vkVoidFunction>(&CountingQueueSubmit));
    VulkanInstanceOptions options;
    options.getInstanceProcAddr = VulkanShim::GetInstanceProcAddr();
    std::unique_ptr<VulkanInstance> instance =
        VulkanInstance::Create(HeadlessVulkanContext::GetApplicationInfo(), {}, options);
    if(!instance)
    {
        state.SkipWithError("no Vulkan instance");
        return;
    }
    const VulkanDeviceID id = instance->OpenDevice(HeadlessVulkanContext::MakeDeviceRequirements());
    VulkanDevice* device = instance->FindDevice(id);
    if(device == nullptr)
    {
        state.SkipWithError("no Vulkan device");
        return;
    }
    VulkanQueue& queue = device->GetQueueFamily(0).GetQueue(0);
    g_submittedInfos = 0;
    for(auto _ : state)
    {
        benchmark::DoNotOptimize(queue.SubmitBatched(VulkanSubmitInfo(nullptr)));
    }
    (void)queue.Flush();
    if(g_submittedInfos.load() != uint64_t(state.iterations()))
    {
        state.SkipWithError("submissions were lost");
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SubmitBatched);

} // namespace
} // namespace orle::vulkan_test
