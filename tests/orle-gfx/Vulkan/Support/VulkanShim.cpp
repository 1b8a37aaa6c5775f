/*
 * Stands between the code under test and the Vulkan loader, handing out its own entry points
 * through ShimGetInstanceProcAddr so that a test can inject failures, add fake GPUs, report extra
 * queues and record device creations and submissions. Each entry point reaches the active
 * VulkanShim through the global pointer set by its constructor. It answers for a fake GPU itself,
 * since a fake's VkPhysicalDevice handle is the address of its FakeGpu, and otherwise forwards to
 * the loader's function through Next. Queues beyond what the driver has become fake handles:
 * ShimCreateDevice and ShimGetDeviceQueue set them up, and SubmitToDriver routes them back to a
 * driver queue. Shared shim state is guarded by m_lock, and forwarded submissions are serialised
 * by a second lock.
 */
#include "Support/VulkanShim.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace orle::vulkan_test
{

namespace
{

// Top of a stack of shims. Each constructor pushes itself here and keeps the previous value, and
// each destructor restores that value, so shims must be destroyed in reverse order of creation.
// Every entry point reads it through VulkanShim::Current().
VulkanShim* g_current = nullptr;

// The loader unloads the driver and the layers with every instance it destroys, which leaves anything they leak
// (or allocate once and keep) without a module name in a leak report. Holding them loaded for the whole test run
// keeps their names, so that the sanitizer build can tell their allocations from ours (lsan-suppressions.txt).
__attribute__((constructor)) void KeepVulkanLibrariesLoaded()
{
    // Each dlopen result is discarded, so a library that is not installed is simply not pinned.
    // RTLD_NODELETE keeps a library that was found mapped even after the loader closes its own
    // handle.
    for(const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
    {
        (void)dlopen(library, RTLD_NOW | RTLD_NODELETE);
    }
}

// Shim queue handles: never dereferenced, only compared.
constexpr uintptr_t kFakeQueueBase = 0xFA00'0000;

// Gives each family 16 slots after the base, so family 1, index 2 becomes base + 18.
// ShimGetDeviceQueue hands these values out, and MapFakeQueue ties each one to a driver queue.
uintptr_t FakeQueueValue(uint32_t family, uint32_t index)
{
    return kFakeQueueBase + uintptr_t(family) * 16 + index;
}

// Resolves through the loader's exported vkGetInstanceProcAddr rather than through
// ShimGetInstanceProcAddr, so Next and the shim's own lookup reach the loader's functions instead
// of the shim's table.
PFN_vkVoidFunction LoaderProcAddr(VkInstance instance, const char* name)
{
    return vkGetInstanceProcAddr(instance, name);
}

// Sizes of the feature structures a fake GPU can answer; unknown structures in a query are left alone.
size_t FeatureStructureSize(VkStructureType type)
{
    // Each size bounds how far ShimGetPhysicalDeviceFeatures2 writes into a structure. Returning 0
    // for an unknown type makes that loop write nothing, so such a structure keeps whatever the
    // caller put in it.
    switch(type)
    {
        case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2:
            return sizeof(VkPhysicalDeviceFeatures2);
        case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES:
            return sizeof(VkPhysicalDeviceVulkan11Features);
        case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES:
            return sizeof(VkPhysicalDeviceVulkan12Features);
        case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES:
            return sizeof(VkPhysicalDeviceVulkan13Features);
        case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES:
            return sizeof(VkPhysicalDeviceSynchronization2Features);
        case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_HOST_QUERY_RESET_FEATURES:
            return sizeof(VkPhysicalDeviceHostQueryResetFeatures);
        case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PAGEABLE_DEVICE_LOCAL_MEMORY_FEATURES_EXT:
            return sizeof(VkPhysicalDevicePageableDeviceLocalMemoryFeaturesEXT);
        case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PRIORITY_FEATURES_EXT:
            return sizeof(VkPhysicalDeviceMemoryPriorityFeaturesEXT);
        case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES:
            return sizeof(VkPhysicalDeviceDescriptorIndexingFeatures);
        case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES:
            return sizeof(VkPhysicalDeviceBufferDeviceAddressFeatures);
        case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TIMELINE_SEMAPHORE_FEATURES:
            return sizeof(VkPhysicalDeviceTimelineSemaphoreFeatures);
        default:
            return 0;
    }
}

// Implements Vulkan's two-call enumeration over any indexable list, with fill converting one
// element into the output type.
template <typename List, typename Out, typename Fill>
VkResult AnswerList(const List& list, uint32_t* count, Out* out, Fill&& fill)
{
    // With no output array only the total is reported; for example, a list of 3 sets *count to 3.
    if(out == nullptr)
    {
        *count = uint32_t(list.size());
        return VK_SUCCESS;
    }
    // With a caller capacity of 2 and a list of 3, two entries are written, *count becomes 2 and
    // VK_INCOMPLETE is returned. A capacity of 5 writes all 3, sets *count to 3 and returns
    // VK_SUCCESS.
    const uint32_t written = std::min<uint32_t>(*count, uint32_t(list.size()));
    for(uint32_t i = 0; i < written; ++i)
    {
        fill(list[i], out[i]);
    }
    *count = written;
    return written < list.size() ? VK_INCOMPLETE : VK_SUCCESS;
}

// --- The shim's own entry points ---------------------------------------------------------------------------------

VKAPI_ATTR VkResult VKAPI_CALL ShimEnumerateInstanceVersion(uint32_t* version)
{
    // An injected failure is returned before the loader is called, so it needs neither an instance
    // nor a driver.
    VkResult failure = VK_SUCCESS;
    if(VulkanShim::Current().ConsumeFailure("vkEnumerateInstanceVersion", failure))
    {
        return failure;
    }
    return VulkanShim::Current().Next<PFN_vkEnumerateInstanceVersion>("vkEnumerateInstanceVersion")(version);
}

VKAPI_ATTR VkResult VKAPI_CALL ShimEnumeratePhysicalDevices(VkInstance instance, uint32_t* count,
                                                            VkPhysicalDevice* devices)
{
    VulkanShim& shim = VulkanShim::Current();
    std::vector<VkPhysicalDevice> all;
    // Real devices are listed unless fake GPUs replace them without keeping them. Real devices
    // come first and the fakes are appended after them.
    if(!shim.ReplacesGpus() || shim.KeepsRealGpus())
    {
        const auto next = shim.Next<PFN_vkEnumeratePhysicalDevices>("vkEnumeratePhysicalDevices");
        uint32_t realCount = 0;
        const VkResult result = next(instance, &realCount, nullptr);
        if(result != VK_SUCCESS)
        {
            return result;
        }
        // The count from the first call sizes the buffer, and the resize after the second call
        // drops slots if fewer devices came back.
        all.resize(realCount);
        if(realCount > 0)
        {
            const VkResult fill = next(instance, &realCount, all.data());
            if(fill != VK_SUCCESS)
            {
                return fill;
            }
            all.resize(realCount);
        }
    }
    for(const FakeGpu& gpu : shim.GetFakeGpus())
    {
        // A fake GPU's handle is its address inside the shim's list, which FindFakeGpu later
        // compares against; these handles match only while that list is not replaced.
        all.push_back(reinterpret_cast<VkPhysicalDevice>(const_cast<FakeGpu*>(&gpu)));
    }
    return AnswerList(all, count, devices, [](VkPhysicalDevice in, VkPhysicalDevice& out) { out = in; });
}

// Starts from a zeroed structure, so fields a FakeGpu does not carry stay zero. strncpy with one
// byte less than the array keeps the zero terminator in place even for a long name.
void FillFakeProperties(const FakeGpu& gpu, VkPhysicalDeviceProperties& properties)
{
    properties = VkPhysicalDeviceProperties{};
    properties.apiVersion = gpu.apiVersion;
    properties.driverVersion = gpu.driverVersion;
    properties.vendorID = 0xFA4E;
    properties.deviceType = gpu.type;
    std::strncpy(properties.deviceName, gpu.name.c_str(), VK_MAX_PHYSICAL_DEVICE_NAME_SIZE - 1);
    properties.limits = gpu.limits;
}

VKAPI_ATTR void VKAPI_CALL ShimGetPhysicalDeviceProperties(VkPhysicalDevice device,
                                                           VkPhysicalDeviceProperties* properties)
{
    VulkanShim& shim = VulkanShim::Current();
    if(const FakeGpu* gpu = shim.FindFakeGpu(device))
    {
        FillFakeProperties(*gpu, *properties);
        return;
    }
    shim.Next<PFN_vkGetPhysicalDeviceProperties>("vkGetPhysicalDeviceProperties")(device, properties);
}

VKAPI_ATTR void VKAPI_CALL ShimGetPhysicalDeviceProperties2(VkPhysicalDevice device,
                                                            VkPhysicalDeviceProperties2* properties)
{
    VulkanShim& shim = VulkanShim::Current();
    const FakeGpu* gpu = shim.FindFakeGpu(device);
    if(gpu == nullptr)
    {
        shim.Next<PFN_vkGetPhysicalDeviceProperties2>("vkGetPhysicalDeviceProperties2")(device, properties);
        return;
    }
    // For a fake GPU only the core properties and a Maintenance3 structure in the chain are
    // answered; every other chained structure keeps what the caller wrote.
    FillFakeProperties(*gpu, properties->properties);
    for(auto* next = static_cast<VkBaseOutStructure*>(properties->pNext); next != nullptr; next = next->pNext)
    {
        if(next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES)
        {
            auto* maintenance3 = reinterpret_cast<VkPhysicalDeviceMaintenance3Properties*>(next);
            // The allocation limit comes from the FakeGpu, while the per-set descriptor limit is
            // the same for every fake GPU.
            maintenance3->maxMemoryAllocationSize = gpu->maxAllocationSize;
            maintenance3->maxPerSetDescriptors = 1024;
        }
    }
}

VKAPI_ATTR void VKAPI_CALL ShimGetPhysicalDeviceFeatures2(VkPhysicalDevice device, VkPhysicalDeviceFeatures2* features)
{
    VulkanShim& shim = VulkanShim::Current();
    const FakeGpu* gpu = shim.FindFakeGpu(device);
    if(gpu == nullptr)
    {
        shim.Next<PFN_vkGetPhysicalDeviceFeatures2>("vkGetPhysicalDeviceFeatures2")(device, features);
        return;
    }
    // The walk starts at the head structure itself, because VkPhysicalDeviceFeatures2 is listed in
    // FeatureStructureSize just like the chained ones.
    for(auto* next = reinterpret_cast<VkBaseOutStructure*>(features); next != nullptr; next = next->pNext)
    {
        const size_t size = FeatureStructureSize(next->sType);
        // Every VkBool32 slot after the sType/pNext header, up to the structure's size, gets the
        // fake GPU's single allFeatures value. A fake GPU therefore reports either all the listed
        // features or none of them.
        for(size_t offset = sizeof(VkBaseOutStructure); offset + sizeof(VkBool32) <= size; offset += sizeof(VkBool32))
        {
            std::memcpy(reinterpret_cast<uint8_t*>(next) + offset, &gpu->allFeatures, sizeof(VkBool32));
        }
    }
}

VKAPI_ATTR void VKAPI_CALL ShimGetPhysicalDeviceQueueFamilyProperties(VkPhysicalDevice device, uint32_t* count,
                                                                      VkQueueFamilyProperties* families)
{
    VulkanShim& shim = VulkanShim::Current();
    // A fake GPU reports its own family list. The result of AnswerList is dropped because this
    // entry point returns void.
    if(const FakeGpu* gpu = shim.FindFakeGpu(device))
    {
        (void)AnswerList(gpu->queueFamilies, count, families,
                         [](const VkQueueFamilyProperties& in, VkQueueFamilyProperties& out) { out = in; });
        return;
    }
    shim.Next<PFN_vkGetPhysicalDeviceQueueFamilyProperties>("vkGetPhysicalDeviceQueueFamilyProperties")(device, count,
                                                                                                        families);
    // For a real GPU, the counts set with SetQueueCount replace the driver's, but only in a filled
    // array and only for families the driver returned; a count-only query is unchanged.
    // ShimCreateDevice asks the driver's function directly, so it still sees the real counts.
    if(families != nullptr)
    {
        for(const auto& [family, queueCount] : shim.GetQueueCounts())
        {
            if(family < *count)
            {
                families[family].queueCount = queueCount;
            }
        }
    }
}

void FillFakeMemory(const FakeGpu& gpu, VkPhysicalDeviceMemoryProperties& memory)
{
    memory = VkPhysicalDeviceMemoryProperties{};
    // Heap and type counts are clamped to the fixed array sizes of the Vulkan structure, so copy_n
    // stays inside them; entries past those limits are dropped.
    memory.memoryHeapCount = uint32_t(std::min<size_t>(gpu.heaps.size(), VK_MAX_MEMORY_HEAPS));
    std::copy_n(gpu.heaps.begin(), memory.memoryHeapCount, memory.memoryHeaps);
    memory.memoryTypeCount = uint32_t(std::min<size_t>(gpu.memoryTypes.size(), VK_MAX_MEMORY_TYPES));
    std::copy_n(gpu.memoryTypes.begin(), memory.memoryTypeCount, memory.memoryTypes);
}

VKAPI_ATTR void VKAPI_CALL ShimGetPhysicalDeviceMemoryProperties(VkPhysicalDevice device,
                                                                 VkPhysicalDeviceMemoryProperties* memory)
{
    VulkanShim& shim = VulkanShim::Current();
    if(const FakeGpu* gpu = shim.FindFakeGpu(device))
    {
        FillFakeMemory(*gpu, *memory);
        return;
    }
    shim.Next<PFN_vkGetPhysicalDeviceMemoryProperties>("vkGetPhysicalDeviceMemoryProperties")(device, memory);
}

VKAPI_ATTR void VKAPI_CALL ShimGetPhysicalDeviceMemoryProperties2(VkPhysicalDevice device,
                                                                  VkPhysicalDeviceMemoryProperties2* memory)
{
    VulkanShim& shim = VulkanShim::Current();
    if(const FakeGpu* gpu = shim.FindFakeGpu(device))
    {
        // Only the core part is filled for a fake GPU; any pNext chain is left untouched.
        FillFakeMemory(*gpu, memory->memoryProperties);
        return;
    }
    shim.Next<PFN_vkGetPhysicalDeviceMemoryProperties2>("vkGetPhysicalDeviceMemoryProperties2")(device, memory);
}

VKAPI_ATTR VkResult VKAPI_CALL ShimEnumerateDeviceLayerProperties(VkPhysicalDevice device, uint32_t* count,
                                                                  VkLayerProperties* layers)
{
    VulkanShim& shim = VulkanShim::Current();
    const FakeGpu* gpu = shim.FindFakeGpu(device);
    if(gpu == nullptr)
    {
        return shim.Next<PFN_vkEnumerateDeviceLayerProperties>("vkEnumerateDeviceLayerProperties")(device, count,
                                                                                                   layers);
    }
    // A test can make enumeration fail for a fake GPU. The error is returned before the list is
    // touched, leaving *count as the caller passed it.
    if(gpu->layerEnumerationResult != VK_SUCCESS)
    {
        return gpu->layerEnumerationResult;
    }
    return AnswerList(gpu->layers, count, layers,
                      [](const std::string& name, VkLayerProperties& out)
                      {
                          out = VkLayerProperties{};
                          std::strncpy(out.layerName, name.c_str(), VK_MAX_EXTENSION_NAME_SIZE - 1);
                          out.specVersion = VK_MAKE_API_VERSION(0, 1, 3, 0);
                          out.implementationVersion = 1;
                      });
}

VKAPI_ATTR VkResult VKAPI_CALL ShimEnumerateDeviceExtensionProperties(VkPhysicalDevice device, const char* layer,
                                                                      uint32_t* count,
                                                                      VkExtensionProperties* extensions)
{
    VulkanShim& shim = VulkanShim::Current();
    const FakeGpu* gpu = shim.FindFakeGpu(device);
    if(gpu == nullptr)
    {
        return shim.Next<PFN_vkEnumerateDeviceExtensionProperties>("vkEnumerateDeviceExtensionProperties")(
            device, layer, count, extensions);
    }
    // The layer argument is ignored for a fake GPU, so the same extension list comes back for any
    // layer name or for none.
    if(gpu->extensionEnumerationResult != VK_SUCCESS)
    {
        return gpu->extensionEnumerationResult;
    }
    return AnswerList(gpu->extensions, count, extensions,
                      [](const std::string& name, VkExtensionProperties& out)
                      {
                          out = VkExtensionProperties{};
                          std::strncpy(out.extensionName, name.c_str(), VK_MAX_EXTENSION_NAME_SIZE - 1);
                          out.specVersion = 1;
                      });
}

VKAPI_ATTR void VKAPI_CALL ShimGetPhysicalDeviceFormatProperties(VkPhysicalDevice device, VkFormat format,
                                                                 VkFormatProperties* properties)
{
    VulkanShim& shim = VulkanShim::Current();
    // A fake GPU gives the same answer for every format: its configured buffer features, every
    // optimal-tiling bit set, and no linear-tiling features.
    if(const FakeGpu* gpu = shim.FindFakeGpu(device))
    {
        *properties = VkFormatProperties{};
        properties->bufferFeatures = gpu->bufferFeatures;
        properties->optimalTilingFeatures = ~VkFormatFeatureFlags(0);
        return;
    }
    shim.Next<PFN_vkGetPhysicalDeviceFormatProperties>("vkGetPhysicalDeviceFormatProperties")(device, format,
                                                                                              properties);
}

// Used for every format, type, tiling and usage on a fake GPU. maxResourceSize is 1 << 31 bytes,
// that is 2 GiB.
VkImageFormatProperties FakeImageFormatProperties()
{
    VkImageFormatProperties properties{};
    properties.maxExtent = {16384, 16384, 1};
    properties.maxMipLevels = 15;
    properties.maxArrayLayers = 2048;
    properties.sampleCounts = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
    properties.maxResourceSize = uint64_t(1) << 31;
    return properties;
}

VKAPI_ATTR VkResult VKAPI_CALL ShimGetPhysicalDeviceImageFormatProperties(VkPhysicalDevice device, VkFormat format,
                                                                          VkImageType type, VkImageTiling tiling,
                                                                          VkImageUsageFlags usage,
                                                                          VkImageCreateFlags flags,
                                                                          VkImageFormatProperties* properties)
{
    VulkanShim& shim = VulkanShim::Current();
    if(shim.FindFakeGpu(device) != nullptr)
    {
        *properties = FakeImageFormatProperties();
        return VK_SUCCESS;
    }
    return shim.Next<PFN_vkGetPhysicalDeviceImageFormatProperties>("vkGetPhysicalDeviceImageFormatProperties")(
        device, format, type, tiling, usage, flags, properties);
}

VKAPI_ATTR VkResult VKAPI_CALL ShimCreateDevice(VkPhysicalDevice physicalDevice, const VkDeviceCreateInfo* createInfo,
                                                const VkAllocationCallbacks* allocator, VkDevice* device)
{
    VulkanShim& shim = VulkanShim::Current();
    // The call is recorded whatever the outcome, with the queue counts and priorities as the
    // library asked for them, not as clamped for the driver.
    CreateDeviceCall call;
    const FakeGpu* gpu = shim.FindFakeGpu(physicalDevice);
    if(gpu != nullptr)
    {
        call.gpuName = gpu->name;
    }
    else
    {
        VkPhysicalDeviceProperties properties{};
        shim.Next<PFN_vkGetPhysicalDeviceProperties>("vkGetPhysicalDeviceProperties")(physicalDevice, &properties);
        call.gpuName = properties.deviceName;
    }
    for(uint32_t i = 0; i < createInfo->queueCreateInfoCount; ++i)
    {
        const VkDeviceQueueCreateInfo& request = createInfo->pQueueCreateInfos[i];
        call.queueRequests.emplace_back(request.queueFamilyIndex, request.queueCount);
        // One priority is copied per requested queue, so priorities line up in order with the
        // queueRequests entries.
        call.priorities.insert(call.priorities.end(), request.pQueuePriorities,
                               request.pQueuePriorities + request.queueCount);
    }
    for(uint32_t i = 0; i < createInfo->enabledExtensionCount; ++i)
    {
        call.extensions.emplace_back(createInfo->ppEnabledExtensionNames[i]);
    }

    VkResult result = VK_SUCCESS;
    // An injected failure takes precedence over both the fake and the real path, and no driver
    // device is created in that case.
    if(shim.ConsumeFailure("vkCreateDevice", result))
    {
        call.result = result;
    }
    else if(gpu != nullptr)
    {
        // A fake GPU has no device behind it.
        call.result = gpu->createDeviceResult == VK_SUCCESS ? VK_ERROR_INITIALIZATION_FAILED : gpu->createDeviceResult;
    }
    else
    {
        // The driver is asked for no more queues than it has; the shim answers for the rest.
        uint32_t familyCount = 0;
        const auto getFamilies =
            shim.Next<PFN_vkGetPhysicalDeviceQueueFamilyProperties>("vkGetPhysicalDeviceQueueFamilyProperties");
        // The driver's own family query is used rather than the shim's, so the clamp below sees
        // the real counts and not those raised by SetQueueCount.
        getFamilies(physicalDevice, &familyCount, nullptr);
        std::vector<VkQueueFamilyProperties> families(familyCount);
        getFamilies(physicalDevice, &familyCount, families.data());
        std::vector<VkDeviceQueueCreateInfo> requests(createInfo->pQueueCreateInfos,
                                                      createInfo->pQueueCreateInfos + createInfo->queueCreateInfoCount);
        for(VkDeviceQueueCreateInfo& request : requests)
        {
            // For example, asking for 4 queues of a family that the driver gives 1 sends 1 to the
            // driver and records 1 as that family's driver count. A request for a family index the
            // driver does not have passes through unchanged.
            if(request.queueFamilyIndex < familyCount)
            {
                request.queueCount = std::min(request.queueCount, families[request.queueFamilyIndex].queueCount);
                shim.SetDriverQueueCount(request.queueFamilyIndex, request.queueCount);
            }
        }
        // Only the queue array is swapped in the copy; the caller's structure and its pNext chain
        // are passed on as they are.
        VkDeviceCreateInfo patched = *createInfo;
        patched.pQueueCreateInfos = requests.data();
        call.result = shim.Next<PFN_vkCreateDevice>("vkCreateDevice")(physicalDevice, &patched, allocator, device);
    }
    const VkResult answer = call.result;
    shim.RecordCreateDevice(std::move(call));
    return answer;
}

VKAPI_ATTR void VKAPI_CALL ShimGetDeviceQueue(VkDevice device, uint32_t family, uint32_t index, VkQueue* queue)
{
    VulkanShim& shim = VulkanShim::Current();
    const auto next = shim.Next<PFN_vkGetDeviceQueue>("vkGetDeviceQueue");
    // An index below the driver count is a real queue. When no count was recorded,
    // GetDriverQueueCount returns UINT32_MAX and every index is forwarded.
    if(index < shim.GetDriverQueueCount(family))
    {
        next(device, family, index, queue);
        return;
    }
    VkQueue driverQueue = VK_NULL_HANDLE;
    // A queue past the driver's count is backed by queue 0 of the same family, which is where
    // SubmitToDriver later sends its work.
    next(device, family, 0, &driverQueue);
    *queue = reinterpret_cast<VkQueue>(FakeQueueValue(family, index));
    shim.MapFakeQueue(*queue, driverQueue);
}

VKAPI_ATTR VkResult VKAPI_CALL ShimQueueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits,
                                               VkFence fence)
{
    VulkanShim& shim = VulkanShim::Current();
    // The hook runs before anything is recorded or failed, and it runs on every submission,
    // including one that is then made to fail.
    shim.RunSubmitHook(queue);
    SubmitCall call;
    call.queue = queue;
    call.submitCount = count;
    call.fence = fence;
    // Command buffers from all submit infos are flattened into one list in submit order.
    for(uint32_t i = 0; i < count; ++i)
    {
        call.commandBuffers.insert(call.commandBuffers.end(), submits[i].pCommandBuffers,
                                   submits[i].pCommandBuffers + submits[i].commandBufferCount);
    }
    VkResult result = VK_SUCCESS;
    // An injected failure skips the driver entirely, but the call is still recorded with that
    // result.
    if(!shim.ConsumeFailure("vkQueueSubmit", result))
    {
        result = shim.SubmitToDriver(queue, count, submits, fence);
    }
    call.result = result;
    shim.RecordSubmit(std::move(call));
    return result;
}

VKAPI_ATTR VkResult VKAPI_CALL ShimWaitForFences(VkDevice device, uint32_t count, const VkFence* fences,
                                                 VkBool32 waitAll, uint64_t timeout)
{
    VulkanShim& shim = VulkanShim::Current();
    VkResult failure = VK_SUCCESS;
    // Like the other failure points, a pending injected result is consumed and returned instead of
    // calling the driver.
    if(shim.ConsumeFailure("vkWaitForFences", failure))
    {
        return failure;
    }
    return shim.Next<PFN_vkWaitForFences>("vkWaitForFences")(device, count, fences, waitAll, timeout);
}

VKAPI_ATTR VkResult VKAPI_CALL ShimDeviceWaitIdle(VkDevice device)
{
    VulkanShim& shim = VulkanShim::Current();
    VkResult failure = VK_SUCCESS;
    if(shim.ConsumeFailure("vkDeviceWaitIdle", failure))
    {
        return failure;
    }
    return shim.Next<PFN_vkDeviceWaitIdle>("vkDeviceWaitIdle")(device);
}

struct ShimFunction
{
    const char* name;
    PFN_vkVoidFunction function;
};

// Lookup table for ShimGetInstanceProcAddr. The KHR aliases point to the same entry points as the
// core names because the shim handles both the same way.
const ShimFunction kShimFunctions[] = {
    {"vkEnumerateInstanceVersion", reinterpret_cast<PFN_vkVoidFunction>(&ShimEnumerateInstanceVersion)},
    {"vkEnumeratePhysicalDevices", reinterpret_cast<PFN_vkVoidFunction>(&ShimEnumeratePhysicalDevices)},
    {"vkGetPhysicalDeviceProperties", reinterpret_cast<PFN_vkVoidFunction>(&ShimGetPhysicalDeviceProperties)},
    {"vkGetPhysicalDeviceProperties2", reinterpret_cast<PFN_vkVoidFunction>(&ShimGetPhysicalDeviceProperties2)},
    {"vkGetPhysicalDeviceProperties2KHR", reinterpret_cast<PFN_vkVoidFunction>(&ShimGetPhysicalDeviceProperties2)},
    {"vkGetPhysicalDeviceFeatures2", reinterpret_cast<PFN_vkVoidFunction>(&ShimGetPhysicalDeviceFeatures2)},
    {"vkGetPhysicalDeviceFeatures2KHR", reinterpret_cast<PFN_vkVoidFunction>(&ShimGetPhysicalDeviceFeatures2)},
    {"vkGetPhysicalDeviceQueueFamilyProperties",
     reinterpret_cast<PFN_vkVoidFunction>(&ShimGetPhysicalDeviceQueueFamilyProperties)},
    {"vkGetPhysicalDeviceMemoryProperties",
     reinterpret_cast<PFN_vkVoidFunction>(&ShimGetPhysicalDeviceMemoryProperties)},
    {"vkGetPhysicalDeviceMemoryProperties2",
     reinterpret_cast<PFN_vkVoidFunction>(&ShimGetPhysicalDeviceMemoryProperties2)},
    {"vkGetPhysicalDeviceMemoryProperties2KHR",
     reinterpret_cast<PFN_vkVoidFunction>(&ShimGetPhysicalDeviceMemoryProperties2)},
    {"vkEnumerateDeviceLayerProperties", reinterpret_cast<PFN_vkVoidFunction>(&ShimEnumerateDeviceLayerProperties)},
    {"vkEnumerateDeviceExtensionProperties",
     reinterpret_cast<PFN_vkVoidFunction>(&ShimEnumerateDeviceExtensionProperties)},
    {"vkGetPhysicalDeviceFormatProperties",
     reinterpret_cast<PFN_vkVoidFunction>(&ShimGetPhysicalDeviceFormatProperties)},
    {"vkGetPhysicalDeviceImageFormatProperties",
     reinterpret_cast<PFN_vkVoidFunction>(&ShimGetPhysicalDeviceImageFormatProperties)},
    {"vkCreateDevice", reinterpret_cast<PFN_vkVoidFunction>(&ShimCreateDevice)},
    {"vkGetDeviceQueue", reinterpret_cast<PFN_vkVoidFunction>(&ShimGetDeviceQueue)},
    {"vkQueueSubmit", reinterpret_cast<PFN_vkVoidFunction>(&ShimQueueSubmit)},
    {"vkWaitForFences", reinterpret_cast<PFN_vkVoidFunction>(&ShimWaitForFences)},
    {"vkDeviceWaitIdle", reinterpret_cast<PFN_vkVoidFunction>(&ShimDeviceWaitIdle)},
};

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL ShimGetInstanceProcAddr(VkInstance instance, const char* name)
{
    VulkanShim& shim = VulkanShim::Current();
    // Any non-null instance passed to a lookup is remembered, so that Next can later resolve
    // driver functions for that instance.
    if(instance != VK_NULL_HANDLE)
    {
        shim.SetInstance(instance);
    }
    // The loader answers first, so that the shim offers nothing the loader would not (an instance-level function
    // asked for without an instance, say).
    const PFN_vkVoidFunction loaderFunction = LoaderProcAddr(instance, name);
    // A test override is returned even when the loader knows no function by that name.
    if(const PFN_vkVoidFunction function = shim.FindOverride(name))
    {
        return function;
    }
    if(loaderFunction == nullptr)
    {
        return nullptr;
    }
    // Linear search over the table; a name not in it gets the loader's own pointer.
    for(const ShimFunction& entry : kShimFunctions)
    {
        if(std::strcmp(entry.name, name) == 0)
        {
            return entry.function;
        }
    }
    return loaderFunction;
}

} // namespace

// The defaults give a usable single-queue GPU. There is one family with graphics, compute and
// transfer, one queue, 64 timestamp bits and a 1x1x1 transfer granularity. There is one 1 GiB
// device-local heap, and one memory type on heap 0 that is device-local, host-visible, coherent
// and cached.
FakeGpu::FakeGpu()
{
    queueFamilies.push_back(
        {VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 1, 64, VkExtent3D{1, 1, 1}});
    heaps.push_back({uint64_t(1) << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT});
    memoryTypes.push_back({VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                               VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
                           0});
    limits.maxImageDimension1D = 16384;
    limits.maxImageDimension2D = 16384;
    limits.maxImageArrayLayers = 2048;
    limits.nonCoherentAtomSize = 64;
    limits.bufferImageGranularity = 1;
    limits.timestampPeriod = 1.0f;
    limits.timestampComputeAndGraphics = VK_TRUE;
}

VulkanShim::VulkanShim()
    : m_previous(g_current)
{
    g_current = this;
}

VulkanShim::~VulkanShim()
{
    g_current = m_previous;
}

// Requires a live shim, since g_current is null when none has been constructed.
VulkanShim& VulkanShim::Current()
{
    return *g_current;
}

// The pointer to hand the library in place of vkGetInstanceProcAddr, so that every lookup then
// goes through the shim.
PFN_vkGetInstanceProcAddr VulkanShim::GetInstanceProcAddr()
{
    return &ShimGetInstanceProcAddr;
}

// A later override for the same name replaces the earlier one, and a null function makes
// FindOverride report none.
void VulkanShim::Override(const char* name, PFN_vkVoidFunction function)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_overrides[name] = function;
}

// Replaces any pending failure for the same name. The next count calls of that function return
// result and later calls pass through again, so a count of 0 cancels the failure.
void VulkanShim::FailNext(const std::string& name, VkResult result, uint32_t count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_failures[name] = {result, count};
}

PFN_vkVoidFunction VulkanShim::NextRaw(const char* name) const
{
    // Resolves through the loader with the last instance that ShimGetInstanceProcAddr saw, which
    // is read atomically.
    return LoaderProcAddr(m_instance.load(), name);
}

// Once set, fake GPUs stay enabled for this shim. Replacing the list changes the addresses that
// serve as their handles.
void VulkanShim::SetFakeGpus(std::vector<FakeGpu> gpus, bool keepRealGpus)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_fakeGpus = std::move(gpus);
    m_replacesGpus = true;
    m_keepRealGpus = keepRealGpus;
}

// Raises only what is reported for real GPUs in ShimGetPhysicalDeviceQueueFamilyProperties;
// ShimCreateDevice then turns queues beyond the driver's count into fake ones.
void VulkanShim::SetQueueCount(uint32_t familyIndex, uint32_t count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_queueCounts[familyIndex] = count;
}

// Returns a copy taken under the lock, so the caller can inspect it while submissions keep being
// recorded.
std::vector<SubmitCall> VulkanShim::GetSubmitCalls() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_submitCalls;
}

void VulkanShim::ClearSubmitCalls()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_submitCalls.clear();
}

std::vector<CreateDeviceCall> VulkanShim::GetCreateDeviceCalls() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_createDeviceCalls;
}

// True only for handles that ShimGetDeviceQueue made up because the driver had too few queues.
bool VulkanShim::IsFakeQueue(VkQueue queue) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_fakeQueues.count(queue) != 0;
}

// For example, after FailNext(name, r, 2) the next two calls get r, and the third finds the count
// at 0 and returns false. An exhausted entry stays in the map.
bool VulkanShim::ConsumeFailure(const char* name, VkResult& result)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_failures.find(name);
    if(found == m_failures.end() || found->second.second == 0)
    {
        return false;
    }
    result = found->second.first;
    --found->second.second;
    return true;
}

// Matches by address against the current list; any other handle returns null, and the caller then
// forwards the call to the driver.
const FakeGpu* VulkanShim::FindFakeGpu(VkPhysicalDevice handle) const
{
    for(const FakeGpu& gpu : m_fakeGpus)
    {
        if(reinterpret_cast<const void*>(handle) == static_cast<const void*>(&gpu))
        {
            return &gpu;
        }
    }
    return nullptr;
}

void VulkanShim::RecordSubmit(SubmitCall call)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_submitCalls.push_back(std::move(call));
}

void VulkanShim::RecordCreateDevice(CreateDeviceCall call)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_createDeviceCalls.push_back(std::move(call));
}

PFN_vkVoidFunction VulkanShim::FindOverride(const char* name) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_overrides.find(name);
    return found != m_overrides.end() ? found->second : nullptr;
}

void VulkanShim::SetDriverQueueCount(uint32_t family, uint32_t count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_driverQueueCounts[family] = count;
}

// Returns UINT32_MAX for a family that ShimCreateDevice never clamped, so ShimGetDeviceQueue
// treats every index of that family as a driver queue.
uint32_t VulkanShim::GetDriverQueueCount(uint32_t family) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_driverQueueCounts.find(family);
    return found != m_driverQueueCounts.end() ? found->second : UINT32_MAX;
}

// A later mapping for the same fake handle overwrites the earlier one.
void VulkanShim::MapFakeQueue(VkQueue fake, VkQueue driverQueue)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_fakeQueues[fake] = driverQueue;
}

void VulkanShim::SetSubmitHook(std::function<void(VkQueue)> hook)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_submitHook = std::move(hook);
}

void VulkanShim::SetForwardSubmits(bool forward)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_forwardSubmits = forward;
}

// The hook is copied under the lock and called outside it. std::mutex is not recursive, so a hook
// that calls back into the shim would otherwise deadlock.
void VulkanShim::RunSubmitHook(VkQueue queue)
{
    std::function<void(VkQueue)> hook;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        hook = m_submitHook;
    }
    if(hook)
    {
        hook(queue);
    }
}

VkResult VulkanShim::SubmitToDriver(VkQueue queue, uint32_t count, const VkSubmitInfo* submits, VkFence fence)
{
    VkQueue driverQueue = queue;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // With forwarding off, the call returns while still under m_lock, so nothing reaches the
        // driver and VK_SUCCESS is reported.
        if(!m_forwardSubmits)
        {
            return VK_SUCCESS;
        }
        // A fake queue is swapped for the driver queue it was mapped to; a real queue is passed on
        // as it is.
        auto found = m_fakeQueues.find(queue);
        if(found != m_fakeQueues.end())
        {
            driverQueue = found->second;
        }
    }
    // A shim queue shares the driver's queue with the library's queue 0, whose lock does not cover it: the shim
    // serialises every submission it passes on instead.
    std::lock_guard<std::mutex> guard(m_driverSubmitLock);
    // The driver call is resolved per submission through Next and made while holding only
    // m_driverSubmitLock, so recording and lookups on m_lock are not blocked during it.
    return Next<PFN_vkQueueSubmit>("vkQueueSubmit")(driverQueue, count, submits, fence);
}

} // namespace orle::vulkan_test
