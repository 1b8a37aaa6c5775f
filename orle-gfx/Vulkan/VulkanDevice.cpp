/*
 * Opens a VkDevice on a chosen GPU and answers the device's queries. Open first strips the
 * optional requirements the GPU lacks. It then passes the remaining names, the enabled feature
 * chain and one queue request per family to vkCreateDevice. After that it builds one
 * VulkanQueueFamily per family in index order, and last the memory allocator, which needs the
 * device handle. The destructor tears down in reverse: allocator, queue families, then the handle.
 */
#include "Vulkan/VulkanDevice.h"

#include "Core/LogScope.h"
#include "Vulkan/VulkanEnumeration.h"
#include "Vulkan/VulkanInstance.h"
#include "Vulkan/VulkanPhysicalDevice.h"
#include "Vulkan/VulkanVersion.h"

#include <algorithm>

namespace orle
{

namespace
{

// Every queue is created with the same priority; the device asks for at most two queues of a family.
constexpr uint32_t kMaxQueuesPerFamily = 2;
constexpr float kQueuePriorities[kMaxQueuesPerFamily] = {0.5f, 0.5f};

} // namespace

VulkanDevice::VulkanDevice(const VulkanPhysicalDevice& physicalDevice, VulkanDeviceRequirements&& requirements)
    : m_physicalDevice(&physicalDevice)
    , m_requirements(std::move(requirements))
{
}

VulkanDevice::~VulkanDevice()
{
    // The allocator goes first, while the device handle it was created with still exists.
    m_allocator.reset();
    // Each family stops its submit thread and submits what was still posted before its queues go away.
    for(std::unique_ptr<VulkanQueueFamily>& family : m_queueFamilies)
    {
        family.reset();
    }
    m_queueFamilies.clear();
    // Open clears the handle after a failed vkCreateDevice, so destroying that discarded device
    // skips vkDestroyDevice.
    if(m_handle != VK_NULL_HANDLE)
    {
        GetDispatch().vkDestroyDevice(m_handle, nullptr);
        m_handle = VK_NULL_HANDLE;
    }
}

const VulkanDispatch& VulkanDevice::GetDispatch() const
{
    return m_physicalDevice->GetDispatch();
}

std::unique_ptr<VulkanDevice> VulkanDevice::Open(const VulkanPhysicalDevice& physicalDevice,
                                                 VulkanDeviceRequirements requirements)
{
    Logger& logger = Logger::GetInstance();
    LogScope section(logger, LogLevel::INFO, "Trying to open Vulkan device handle to device \"",
                     physicalDevice.GetDeviceName(), "\"");
    const VulkanDispatch& dispatch = physicalDevice.GetDispatch();

    // Layers and extensions are stripped first because that also drops the optional feature
    // structures bound to a removed extension, so the feature query below only carries structures
    // of extensions the GPU lists.
    requirements.StripUnsupportedOptional(physicalDevice.GetLayers(), physicalDevice.GetExtensions());
    {
        // The driver fills a copy of the optional chain with what the GPU supports; AND-ing the
        // optional chain with that answer clears each optional feature the GPU lacks.
        VulkanDeviceRequirements::FeatureChain supported = requirements.GetOptionalFeatures();
        vk::PhysicalDeviceFeatures2* head = supported.Link();
        dispatch.vkGetPhysicalDeviceFeatures2(physicalDevice.GetHandle(),
                                              reinterpret_cast<VkPhysicalDeviceFeatures2*>(head));
        requirements.StripUnsupportedOptionalFeatures(supported);
    }

    // From here on the requirements live in the device, and the name pointers point into its
    // strings. Those strings, like the feature chain and the queue requests, stay alive across the
    // vkCreateDevice call below.
    std::unique_ptr<VulkanDevice> device(new VulkanDevice(physicalDevice, std::move(requirements)));
    const std::vector<const char*> layerNames = device->m_requirements.GetEnabledLayerNames();
    const std::vector<const char*> extensionNames = device->m_requirements.GetEnabledExtensionNames();
    VulkanDeviceRequirements::FeatureChain enabledFeatures = device->m_requirements.BuildEnabledFeaturesChain();

    const std::vector<vk::QueueFamilyProperties>& families = physicalDevice.GetQueueFamilies();
    std::vector<VkDeviceQueueCreateInfo> queueRequests(families.size());
    for(uint32_t i = 0; i < uint32_t(families.size()); ++i)
    {
        VkDeviceQueueCreateInfo& request = queueRequests[i];
        request.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        request.queueFamilyIndex = i;
        // Every family gets a request, capped at two queues: a family of 16 queues asks for 2 and
        // a family of 1 asks for 1, so kQueuePriorities has an entry for each requested queue.
        request.queueCount = std::min(families[i].queueCount, kMaxQueuesPerFamily);
        request.pQueuePriorities = kQueuePriorities;
    }

    VkDeviceCreateInfo createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    createInfo.pNext = enabledFeatures.Link();
    createInfo.queueCreateInfoCount = uint32_t(queueRequests.size());
    createInfo.pQueueCreateInfos = queueRequests.data();
    createInfo.enabledLayerCount = uint32_t(layerNames.size());
    createInfo.ppEnabledLayerNames = layerNames.data();
    createInfo.enabledExtensionCount = uint32_t(extensionNames.size());
    createInfo.ppEnabledExtensionNames = extensionNames.data();
    const VkResult result =
        dispatch.vkCreateDevice(physicalDevice.GetHandle(), &createInfo, nullptr, &device->m_handle);
    if(result != VK_SUCCESS)
    {
        device->m_handle = VK_NULL_HANDLE;
        section.EndWithMessage(LogLevel::ERRR, "Handle open failed, error: ", VulkanResultText(result));
        return nullptr;
    }

    // Families are pushed in family index order, so m_queueFamilies[i] is family i, which the
    // Get...QueueFamily lookups rely on.
    for(const VkDeviceQueueCreateInfo& request : queueRequests)
    {
        device->m_queueFamilies.push_back(
            std::make_unique<VulkanQueueFamily>(*device, request.queueFamilyIndex, request.queueCount));
    }

    // On failure the returned nullptr destroys the device, whose destructor stops the families
    // already made and destroys the handle.
    device->m_allocator = CreateAllocator(*device);
    if(!device->m_allocator)
    {
        section.EndWithMessage(LogLevel::ERRR, "Opening device failed, cannot create an allocator for it.");
        return nullptr;
    }
    section.EndWithMessage(LogLevel::INFO, "Successfully opened device handle");
    return device;
}

std::unique_ptr<GpuAllocator> VulkanDevice::CreateAllocator(const VulkanDevice& device)
{
    Logger& logger = Logger::GetInstance();
    LogScope section(logger, LogLevel::INFO, "Creating VulkanMemoryAllocator");
    const VulkanPhysicalDevice& physicalDevice = device.GetPhysicalDevice();

    GpuAllocatorCreateInfo info;
    // The allocator options follow what the device has enabled after stripping, not what was asked
    // for.
    if(device.IsExtensionEnabled("VK_EXT_memory_budget"))
    {
        info.flags |= kGpuAllocatorMemoryBudget;
    }
    if(device.IsBufferDeviceAddressEnabled())
    {
        info.flags |= kGpuAllocatorBufferDeviceAddress;
    }
    info.dispatch = &device.GetDispatch();
    info.instance = physicalDevice.GetInstance().GetHandle();
    info.physicalDevice = physicalDevice.GetHandle();
    info.device = device.GetHandle();
    info.apiVersion = PackVulkanVersion(VulkanApiVersion);
    info.memoryProperties = physicalDevice.GetMemoryProperties();
    info.nonCoherentAtomSize = physicalDevice.GetLimits().nonCoherentAtomSize;
    info.bufferImageGranularity = physicalDevice.GetLimits().bufferImageGranularity;

    std::unique_ptr<GpuAllocator> allocator = GpuAllocator::Create(info);
    if(!allocator)
    {
        section.EndWithMessage(LogLevel::ERRR, "Failed creating VulkanMemoryAllocator");
        return nullptr;
    }
    section.EndWithMessage(LogLevel::INFO, "Successfully created VulkanMemoryAllocator");
    return allocator;
}

bool VulkanDevice::WaitIdle()
{
    for(const std::unique_ptr<VulkanQueueFamily>& family : m_queueFamilies)
    {
        for(uint32_t i = 0; i < family->GetQueueCount(); ++i)
        {
            // While every queue lock is held, a submit on any queue waits until the device is
            // idle.
            family->GetQueue(i).GetLock().Lock();
        }
    }
    // The result is inspected only after all locks are released, so the failure path leaves no
    // queue locked.
    const VkResult result = GetDispatch().vkDeviceWaitIdle(m_handle);
    for(const std::unique_ptr<VulkanQueueFamily>& family : m_queueFamilies)
    {
        for(uint32_t i = 0; i < family->GetQueueCount(); ++i)
        {
            family->GetQueue(i).GetLock().Unlock();
        }
    }
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::VulkanDevice::WaitIdle"),
                                  "Waiting for the device to become idle failed, error: ", VulkanResultText(result));
        return false;
    }
    return true;
}

VulkanQueueFamily* VulkanDevice::GetTransferQueueFamily() const
{
    const std::optional<uint32_t> index = m_physicalDevice->GetTransferFamilyIndex();
    // The index comes from the GPU record. The answer is null when the GPU has no such family or
    // when no family was created at that index.
    if(!index || *index >= m_queueFamilies.size())
    {
        return nullptr;
    }
    return m_queueFamilies[*index].get();
}

VulkanQueueFamily* VulkanDevice::GetGraphicsQueueFamily() const
{
    const std::optional<uint32_t> index = m_physicalDevice->GetGraphicsFamilyIndex();
    if(!index || *index >= m_queueFamilies.size())
    {
        return nullptr;
    }
    return m_queueFamilies[*index].get();
}

vk::PhysicalDeviceMemoryBudgetPropertiesEXT VulkanDevice::GetMemoryBudget() const
{
    vk::PhysicalDeviceMemoryBudgetPropertiesEXT budget;
    // Without the extension, the default-constructed budget is returned unfilled.
    if(IsExtensionEnabled("VK_EXT_memory_budget"))
    {
        vk::PhysicalDeviceMemoryProperties2 properties;
        properties.pNext = &budget;
        // The driver writes the budget through the pNext of properties, whose chain holds only
        // budget.
        GetDispatch().vkGetPhysicalDeviceMemoryProperties2(
            m_physicalDevice->GetHandle(), reinterpret_cast<VkPhysicalDeviceMemoryProperties2*>(&properties));
        budget.pNext = nullptr;
    }
    return budget;
}

bool VulkanDevice::IsExtensionEnabled(std::string_view name) const
{
    return m_requirements.IsExtensionEnabled(name);
}

bool VulkanDevice::IsBufferDeviceAddressEnabled() const
{
    // Only bufferDeviceAddress is set, so IsEnabled answers for that single member; the default
    // sType and null pNext are what IsEnabled expects.
    vk::PhysicalDeviceVulkan12Features features;
    features.bufferDeviceAddress = VK_TRUE;
    return m_requirements.IsEnabled(features);
}

bool VulkanDevice::CheckAllocationSize(const char* className, uint64_t requestedSize, uint64_t allocationSize) const
{
    const uint64_t maximum = m_physicalDevice->GetMaxAllocationSize();
    // The limit applies to allocationSize, while the log shows requestedSize. With a limit of
    // 1024, an allocationSize of 1024 passes and 1025 fails.
    if(allocationSize <= maximum)
    {
        return true;
    }
    Logger::GetInstance().Log(LogLevel::ERRR, "Cannot allocate ", className, " at size ", requestedSize,
                              ". Maximum supported size is ", maximum, ".");
    return false;
}

} // namespace orle
