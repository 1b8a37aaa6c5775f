#pragma once

#include "Vulkan/VulkanHpp.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orle::vulkan_test
{

// A GPU that exists only in the shim: what the loader would report of it. Every query the library makes of a GPU
// is answered from here; creating a device on it records the request and fails with createDeviceResult.
struct FakeGpu
{
    FakeGpu();

    std::string name = "Fake GPU";
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    uint32_t apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 0);
    uint32_t driverVersion = 1;
    std::vector<VkQueueFamilyProperties> queueFamilies;
    std::vector<VkMemoryHeap> heaps;
    std::vector<VkMemoryType> memoryTypes;
    VkPhysicalDeviceLimits limits{};
    uint64_t maxAllocationSize = uint64_t(1) << 30;
    std::vector<std::string> layers;
    std::vector<std::string> extensions;
    // Every feature flag the library asks about is reported as this value.
    VkBool32 allFeatures = VK_TRUE;
    // Reported for every format's buffer features.
    VkFormatFeatureFlags bufferFeatures = VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT;
    VkResult layerEnumerationResult = VK_SUCCESS;
    VkResult extensionEnumerationResult = VK_SUCCESS;
    VkResult createDeviceResult = VK_ERROR_INITIALIZATION_FAILED;
};

// One vkQueueSubmit the shim saw.
struct SubmitCall
{
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t submitCount = 0;
    VkFence fence = VK_NULL_HANDLE;
    std::vector<VkCommandBuffer> commandBuffers; // of every submit info, in order
    VkResult result = VK_SUCCESS;
};

// One vkCreateDevice the shim saw (on a real or a fake GPU).
struct CreateDeviceCall
{
    std::string gpuName;
    std::vector<std::pair<uint32_t, uint32_t>> queueRequests; // {family index, queue count}
    std::vector<float> priorities;
    std::vector<std::string> extensions;
    VkResult result = VK_SUCCESS;
};

// A wrapper of the loader's vkGetInstanceProcAddr that the library is given in place of the loader's. Tests use it to
// count, fail or replace chosen entry points (Override, FailNext), to add GPUs that do not exist (SetFakeGpus) and to
// give a real GPU's family more queues than the driver has (SetQueueCount: the extra queues are handles of the shim,
// whose submissions are recorded and never reach the driver). Every vkQueueSubmit is recorded.
//
// A function pointer has no room for state, so one shim at a time is current: the one constructed last and not yet
// destroyed. It must outlive every instance created through it.
class VulkanShim
{
public:
    VulkanShim();
    ~VulkanShim();

    VulkanShim(const VulkanShim&) = delete;
    VulkanShim& operator=(const VulkanShim&) = delete;

    [[nodiscard]] static VulkanShim& Current();

    // What the library is handed.
    [[nodiscard]] static PFN_vkGetInstanceProcAddr GetInstanceProcAddr();

    // Answers `name` with `function` from now on (a captureless function of the test; it reaches the real entry
    // point through Next).
    void Override(const char* name, PFN_vkVoidFunction function);
    // The next `count` calls of `name` fail with `result` without reaching the driver. Supported for
    // vkEnumerateInstanceVersion, vkCreateDevice, vkQueueSubmit, vkWaitForFences and vkDeviceWaitIdle.
    void FailNext(const std::string& name, VkResult result, uint32_t count = 1);
    // The loader's entry point for the instance created through this shim (or a global one before that).
    [[nodiscard]] PFN_vkVoidFunction NextRaw(const char* name) const;
    template <typename Function>
    [[nodiscard]] Function Next(const char* name) const
    {
        return reinterpret_cast<Function>(NextRaw(name));
    }

    // The loader's GPUs are replaced by these (an empty list: no GPU at all), or followed by them when keepRealGpus
    // is set.
    void SetFakeGpus(std::vector<FakeGpu> gpus, bool keepRealGpus = false);
    // A real GPU's family reports `count` queues; vkCreateDevice asks the driver for no more than it has.
    void SetQueueCount(uint32_t familyIndex, uint32_t count);

    // Called at the start of every vkQueueSubmit, on the submitting thread (a test may block it there).
    void SetSubmitHook(std::function<void(VkQueue)> hook);
    // When off, submissions are recorded and answered with success without reaching the driver (they may then name
    // no command buffer at all).
    void SetForwardSubmits(bool forward);

    [[nodiscard]] std::vector<SubmitCall> GetSubmitCalls() const;
    void ClearSubmitCalls();
    [[nodiscard]] std::vector<CreateDeviceCall> GetCreateDeviceCalls() const;

    [[nodiscard]] bool IsFakeQueue(VkQueue queue) const;

    // Hooks of the shim itself, public only for its function table.
    [[nodiscard]] bool ConsumeFailure(const char* name, VkResult& result);
    [[nodiscard]] const FakeGpu* FindFakeGpu(VkPhysicalDevice handle) const;
    [[nodiscard]] const std::vector<FakeGpu>& GetFakeGpus() const { return m_fakeGpus; }
    [[nodiscard]] bool KeepsRealGpus() const { return m_keepRealGpus; }
    [[nodiscard]] bool ReplacesGpus() const { return m_replacesGpus; }
    [[nodiscard]] const std::map<uint32_t, uint32_t>& GetQueueCounts() const { return m_queueCounts; }
    void RecordSubmit(SubmitCall call);
    void RecordCreateDevice(CreateDeviceCall call);
    void SetInstance(VkInstance instance) { m_instance.store(instance); }
    [[nodiscard]] PFN_vkVoidFunction FindOverride(const char* name) const;
    void SetDriverQueueCount(uint32_t family, uint32_t count);
    [[nodiscard]] uint32_t GetDriverQueueCount(uint32_t family) const;
    void MapFakeQueue(VkQueue fake, VkQueue driverQueue);
    void RunSubmitHook(VkQueue queue);
    [[nodiscard]] VkResult SubmitToDriver(VkQueue queue, uint32_t count, const VkSubmitInfo* submits, VkFence fence);

private:
    VulkanShim* m_previous;
    std::atomic<VkInstance> m_instance{VK_NULL_HANDLE};
    mutable std::mutex m_lock;
    std::map<std::string, PFN_vkVoidFunction> m_overrides;
    std::map<std::string, std::pair<VkResult, uint32_t>> m_failures;
    std::vector<FakeGpu> m_fakeGpus;
    bool m_replacesGpus = false;
    bool m_keepRealGpus = false;
    std::map<uint32_t, uint32_t> m_queueCounts;
    std::vector<SubmitCall> m_submitCalls;
    std::vector<CreateDeviceCall> m_createDeviceCalls;
    std::map<uint32_t, uint32_t> m_driverQueueCounts;
    std::map<VkQueue, VkQueue> m_fakeQueues;
    std::mutex m_driverSubmitLock;
    std::function<void(VkQueue)> m_submitHook;
    bool m_forwardSubmits = true;
};

} // namespace orle::vulkan_test
