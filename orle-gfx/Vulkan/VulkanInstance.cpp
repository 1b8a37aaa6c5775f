/*
 * Creates the Vulkan instance, records the layers, extensions and GPUs it can use, and opens
 * logical devices on the most suitable GPU. Create runs a fixed sequence: it builds the dispatch
 * table from vkGetInstanceProcAddr, enumerates layers and extensions, creates the instance handle,
 * loads the instance-level entry points and then builds the GPU list; any failure returns null.
 * OpenDevice filters the recorded GPUs against the caller's requirements plus a base set, orders
 * the survivors with ComparePhysicalDevices and keeps the first VulkanDevice that opens. Opened
 * devices live in m_devices and are found and erased by ID; the destructor clears them before the
 * instance handle goes.
 */
#include "Vulkan/VulkanInstance.h"

#include "Core/LogScope.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanEnumeration.h"
#include "Vulkan/VulkanVersion.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace orle
{

namespace
{

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// Logs a list as "<entry><position>: <name> (version: <spec version>)" lines in a nested section.
template <typename T>
void LogEntryList(Logger& logger, const char* sectionTitle, const char* entryPrefix, const std::vector<T>& list)
{
    // The title ends with the count, so a list of three reads "Supported Extensions (3):",
    // followed by lines such as "Extension 0: <name> (version: <n>)".
    LogScope section(logger, LogLevel::INFO, sectionTitle, uint64_t(list.size()), "):");
    for(size_t i = 0; i < list.size(); ++i)
    {
        logger.Log(LogLevel::INFO, entryPrefix, uint64_t(i), ": ", list[i].extensionName.data(),
                   " (version: ", list[i].specVersion, ")");
    }
}

uint64_t DeviceLocalMemory(const VulkanPhysicalDevice& device)
{
    const vk::PhysicalDeviceMemoryProperties& memory = device.GetMemoryProperties();
    uint64_t total = 0;
    // Sums every heap flagged device-local, so an 8 GiB device-local heap plus a 16 GiB host heap
    // gives 8 GiB. ComparePhysicalDevices uses this only as its last tie-breaker.
    for(uint32_t i = 0; i < memory.memoryHeapCount; ++i)
    {
        if(memory.memoryHeaps[i].flags & vk::MemoryHeapFlagBits::eDeviceLocal)
        {
            total += memory.memoryHeaps[i].size;
        }
    }
    return total;
}

bool HasMarkedName(const VulkanPhysicalDevice& device)
{
    // The name is lower-cased first, so the three marker substrings match in any case. A match
    // ranks the GPU ahead of unmarked ones among GPUs that are all discrete or all not.
    const String name = String(device.GetDeviceName()).ToLowerCase();
    return name.find("rtx") != std::string::npos || name.find("gtx") != std::string::npos ||
           name.find("quadro") != std::string::npos;
}

} // namespace

VulkanInstance::VulkanInstance(PFN_vkGetInstanceProcAddr getInstanceProcAddr)
{
    // No instance handle exists yet, so only global-level entry points can be loaded here; Create
    // loads the instance-level ones after the handle is made.
    m_dispatch.init(getInstanceProcAddr);
}

VulkanInstance::~VulkanInstance()
{
    // Devices are destroyed first, since a VkDevice must not outlive the instance its GPU came
    // from; the callback then still sees a live instance handle.
    m_devices.Clear();
    if(m_beforeDestroy)
    {
        m_beforeDestroy(*this);
    }
    if(m_instance != VK_NULL_HANDLE)
    {
        m_dispatch.vkDestroyInstance(m_instance, nullptr);
        m_instance = VK_NULL_HANDLE;
    }
}

std::unique_ptr<VulkanInstance> VulkanInstance::Create(const ApplicationInfo& application,
                                                       VulkanInstanceRequirements requirements,
                                                       const VulkanInstanceOptions& options)
{
    Logger& logger = Logger::GetInstance();
    LogScope section(logger, LogLevel::INFO, "Creating new VulkanInstance");

    const PFN_vkGetInstanceProcAddr getInstanceProcAddr =
        options.getInstanceProcAddr != nullptr ? options.getInstanceProcAddr : &vkGetInstanceProcAddr;
    std::unique_ptr<VulkanInstance> instance(new VulkanInstance(getInstanceProcAddr));
    instance->m_beforeDestroy = options.beforeDestroy;

    uint32_t version = 0;
    // A 1.0 loader lacks vkEnumerateInstanceVersion, so a null pointer is treated like a failed
    // query; either way only a warning is logged and creation continues.
    const VkResult versionResult = instance->m_dispatch.vkEnumerateInstanceVersion != nullptr
                                       ? instance->m_dispatch.vkEnumerateInstanceVersion(&version)
                                       : VK_ERROR_INITIALIZATION_FAILED;
    if(versionResult != VK_SUCCESS)
    {
        logger.Log(LogLevel::WARN, "Failed querying supported vulkan version, most likely the driver is outdated or "
                                   "doesn't support Vulkan at all.");
    }
    else
    {
        logger.Log(LogLevel::INFO, "The current system supports Vulkan ", VulkanVersionMajor(version), ".",
                   VulkanVersionMinor(version), ".");
    }

    // Both lists must succeed. They are moved into the instance before CreateInstanceHandle, which
    // passes this object to StripUnsupportedOptional.
    std::optional<std::vector<VulkanLayer>> layers = instance->EnumerateInstanceLayers(logger);
    if(!layers)
    {
        section.EndWithMessage(LogLevel::ERRR, "VulkanInstance creation failed, layer enumeration failed but is needed "
                                               "to determine which features to use.");
        return nullptr;
    }
    std::optional<std::vector<vk::ExtensionProperties>> extensions = instance->EnumerateInstanceExtensions(logger);
    if(!extensions)
    {
        section.EndWithMessage(LogLevel::ERRR, "VulkanInstance creation failed, instance extension enumeration "
                                               "failed. Does the driver support Vulkan?");
        return nullptr;
    }
    instance->m_layers = std::move(*layers);
    instance->m_extensions = std::move(*extensions);

    if(!instance->CreateInstanceHandle(application, requirements, options))
    {
        section.EndWithMessage(LogLevel::ERRR, "VulkanInstance creation failed, we need a valid instance handle.");
        return nullptr;
    }

    logger.Log(LogLevel::INFO, "Initializing extension pointers");
    // This must follow the handle's creation, since it loads the instance-level entry points that
    // EnumeratePhysicalDevices calls.
    instance->m_dispatch.init(vk::Instance(instance->m_instance));

    std::optional<std::vector<VulkanPhysicalDevice>> physicalDevices = instance->EnumeratePhysicalDevices();
    if(!physicalDevices)
    {
        section.EndWithMessage(LogLevel::ERRR, "VulkanInstance creation failed, failure enumerating physical devices.");
        return nullptr;
    }
    // The list holds only GPUs that passed the version and enumeration checks; it can be empty,
    // and Create still succeeds.
    instance->m_physicalDevices = std::move(*physicalDevices);
    section.EndWithMessage(LogLevel::INFO, "Successfully created VulkanInstance");
    return instance;
}

std::optional<std::vector<VulkanLayer>> VulkanInstance::EnumerateInstanceLayers(Logger& logger)
{
    LogScope section(logger, LogLevel::INFO, "Enumerating instance layers");
    std::vector<vk::LayerProperties> properties;
    // EnumerateVulkanList fills the vector through the callback; the casts rely on the Vulkan-Hpp
    // types sharing the layout of their C counterparts.
    const VkResult result = EnumerateVulkanList(
        properties, [this](uint32_t* count, vk::LayerProperties* data)
        { return m_dispatch.vkEnumerateInstanceLayerProperties(count, reinterpret_cast<VkLayerProperties*>(data)); });
    if(result != VK_SUCCESS)
    {
        section.EndWithMessage(LogLevel::ERRR, "Enumeration failed, error: ", VulkanResultText(result));
        return std::nullopt;
    }

    std::vector<VulkanLayer> layers;
    layers.reserve(properties.size());
    if(properties.empty())
    {
        logger.Log(LogLevel::INFO, "No supported layers were found");
    }
    else
    {
        LogScope list(logger, LogLevel::INFO, "Supported Layers (", uint64_t(properties.size()), "):");
        for(size_t i = 0; i < properties.size(); ++i)
        {
            VulkanLayer layer{properties[i], {}};
            LogScope entry(logger, LogLevel::INFO, "Layer ", uint64_t(i), ": ", layer.properties.layerName.data(),
                           " (version: ", layer.properties.specVersion, ")");
            logger.Log(LogLevel::INFO, layer.properties.description.data());
            // A single layer whose extensions cannot be listed fails the whole enumeration, and
            // with it Create.
            if(!EnumerateLayerExtensions(layer, logger))
            {
                return std::nullopt;
            }
            layers.push_back(std::move(layer));
        }
    }
    section.EndWithMessage(LogLevel::INFO, "Instance layer enumeration completed");
    return layers;
}

bool VulkanInstance::EnumerateLayerExtensions(VulkanLayer& layer, Logger& logger)
{
    LogScope section(logger, LogLevel::INFO, "Enumerating layer extensions");
    const char* layerName = layer.properties.layerName.data();
    const VkResult result =
        EnumerateVulkanList(layer.extensions,
                            [this, layerName](uint32_t* count, vk::ExtensionProperties* data)
                            {
                                // Querying with the layer's name lists only the extensions that
                                // this layer provides.
                                return m_dispatch.vkEnumerateInstanceExtensionProperties(
                                    layerName, count, reinterpret_cast<VkExtensionProperties*>(data));
                            });
    if(result != VK_SUCCESS)
    {
        section.EndWithMessage(LogLevel::ERRR, "Enumeration failed");
        return false;
    }
    if(layer.extensions.empty())
    {
        logger.Log(LogLevel::INFO, "Layer has no supported extensions");
    }
    else
    {
        LogEntryList(logger, "Supported Extensions (", "Extension ", layer.extensions);
    }
    section.EndWithMessage(LogLevel::INFO, "Layer extension enumeration completed");
    return true;
}

std::optional<std::vector<vk::ExtensionProperties>> VulkanInstance::EnumerateInstanceExtensions(Logger& logger)
{
    LogScope section(logger, LogLevel::INFO, "Enumerating instance extensions");
    std::vector<vk::ExtensionProperties> extensions;
    const VkResult result = EnumerateVulkanList(extensions,
                                                [this](uint32_t* count, vk::ExtensionProperties* data)
                                                {
                                                    // A null layer name asks for the extensions of the
                                                    // implementation and of implicitly enabled layers.
                                                    return m_dispatch.vkEnumerateInstanceExtensionProperties(
                                                        nullptr, count, reinterpret_cast<VkExtensionProperties*>(data));
                                                });
    if(result != VK_SUCCESS)
    {
        section.EndWithMessage(LogLevel::ERRR, "Enumeration failed");
        return std::nullopt;
    }
    if(extensions.empty())
    {
        logger.Log(LogLevel::INFO, "No instance extensions are supported");
    }
    else
    {
        LogEntryList(logger, "Supported Extensions (", "Extension ", extensions);
    }
    section.EndWithMessage(LogLevel::INFO, "Instance extension enumeration completed");
    return extensions;
}

bool VulkanInstance::CreateInstanceHandle(const ApplicationInfo& application, VulkanInstanceRequirements& requirements,
                                          const VulkanInstanceOptions& options)
{
    Logger& logger = Logger::GetInstance();
    // For vendor "a" and product "b" the name is "a_b"; the string lives until vkCreateInstance
    // returns, which is as long as its pointer is used.
    const std::string applicationName = application.vendor + "_" + application.product;

    VkApplicationInfo applicationInfo{};
    applicationInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    applicationInfo.pApplicationName = applicationName.c_str();
    applicationInfo.applicationVersion = PackVulkanVersion(application.version);
    applicationInfo.pEngineName = kEngineName;
    applicationInfo.engineVersion = PackVulkanVersion(EngineVersion);
    applicationInfo.apiVersion = PackVulkanVersion(VulkanApiVersion);

    // This runs before the names are read, so the enabled lists reflect whatever
    // StripUnsupportedOptional changes in the requirements.
    requirements.StripUnsupportedOptional(*this);
    const std::vector<const char*> layerNames = requirements.GetEnabledLayerNames();
    const std::vector<const char*> extensionNames = requirements.GetEnabledExtensionNames();

    // Synchronisation and GPU-assisted validation whenever the validation layer is on. A layer that predates the
    // settings structure ignores it (and the validation layer of Debian 12 reports its type as unknown).
    const VkBool32 enabled = VK_TRUE;
    const VulkanLayerSetting validationSettings[] = {
        {kValidationLayer, "validate_sync", kLayerSettingTypeBool32, 1, &enabled},
        {kValidationLayer, "gpuav_enable", kLayerSettingTypeBool32, 1, &enabled},
    };
    VulkanLayerSettingsCreateInfo layerSettings{};
    layerSettings.sType = kStructureTypeLayerSettingsCreateInfo;
    // The caller's chain hangs after the settings structure, which is always chained; with
    // validation off it carries no settings.
    layerSettings.pNext = options.createInfoNext;
    if(requirements.IsLayerEnabled(kValidationLayer))
    {
        layerSettings.settingCount = 2;
        layerSettings.settings = validationSettings;
    }

    VkInstanceCreateInfo createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    createInfo.pNext = &layerSettings;
    createInfo.pApplicationInfo = &applicationInfo;
    createInfo.enabledLayerCount = uint32_t(layerNames.size());
    createInfo.ppEnabledLayerNames = layerNames.data();
    createInfo.enabledExtensionCount = uint32_t(extensionNames.size());
    createInfo.ppEnabledExtensionNames = extensionNames.data();

    const VkResult result = m_dispatch.vkCreateInstance(&createInfo, nullptr, &m_instance);
    if(result != VK_SUCCESS)
    {
        // Reset so the destructor skips vkDestroyInstance for a handle that was never created.
        m_instance = VK_NULL_HANDLE;
        logger.Log(LogLevel::ERRR, "Failed fetching instance handle, error: ", VulkanResultText(result));
        return false;
    }
    logger.Log(LogLevel::INFO, "Successfully retreived instance handle for application '", application.product, "'");
    // Kept only on success, moved out of the copy Create received by value.
    m_requirements = std::move(requirements);
    return true;
}

std::optional<std::vector<VulkanPhysicalDevice>> VulkanInstance::EnumeratePhysicalDevices()
{
    Logger& logger = Logger::GetInstance();
    LogScope section(logger, LogLevel::INFO, "Enumerating physical devices");
    std::vector<VkPhysicalDevice> handles;
    const VkResult result =
        EnumerateVulkanList(handles, [this](uint32_t* count, VkPhysicalDevice* data)
                            { return m_dispatch.vkEnumeratePhysicalDevices(m_instance, count, data); });
    if(result != VK_SUCCESS)
    {
        section.EndWithMessage(LogLevel::ERRR, "Enumeration failed, error: ", VulkanResultText(result));
        return std::nullopt;
    }

    std::vector<VulkanPhysicalDevice> devices;
    if(!handles.empty())
    {
        LogScope found(logger, LogLevel::INFO, "Found Devices (", uint64_t(handles.size()), "):");
        for(size_t i = 0; i < handles.size(); ++i)
        {
            VkPhysicalDeviceProperties properties{};
            // Only the core properties are read before the version filter, so skipped GPUs never
            // get a VulkanPhysicalDevice.
            m_dispatch.vkGetPhysicalDeviceProperties(handles[i], &properties);
            LogScope gpu(logger, LogLevel::INFO, "Device ", uint64_t(i), ": ", properties.deviceName,
                         " (driver version: ", properties.driverVersion, ")");
            const uint32_t major = VulkanVersionMajor(properties.apiVersion);
            const uint32_t minor = VulkanVersionMinor(properties.apiVersion);
            logger.Log(LogLevel::INFO, "Max api version: ", major, ".", minor, ".",
                       VulkanVersionPatch(properties.apiVersion));
            // Only 1.x GPUs with a minor version of 1 or more are kept: 1.3 passes, while 1.0 and
            // 2.0 are skipped. A GPU that fails here or below is logged and skipped; the
            // enumeration itself still succeeds.
            if(major > 1)
            {
                logger.Log(LogLevel::WARN,
                           "Device skipped, core api version too high, backward compatibility cannot be guaranteed.");
                continue;
            }
            if(major < 1 || minor == 0)
            {
                logger.Log(LogLevel::WARN, "Device skipped, minimum required feature level is Vulkan 1.1");
                continue;
            }
            // The device is built and queried before it is moved into the list, so a GPU whose
            // layers or extensions cannot be enumerated leaves no entry.
            VulkanPhysicalDevice device(*this, handles[i]);
            device.LogQueueFamilies();
            if(!device.EnumerateLayers())
            {
                logger.Log(LogLevel::WARN, "Device skipped, enumerating layers failed.");
                continue;
            }
            if(!device.EnumerateExtensions())
            {
                logger.Log(LogLevel::WARN, "Device skipped, enumerating extensions failed.");
                continue;
            }
            device.QueryProperties();
            device.QueryFeatures();
            devices.push_back(std::move(device));
        }
    }
    section.EndWithMessage(LogLevel::INFO, "Physical device enumeration completed");
    return devices;
}

void VulkanInstance::AddBaseDeviceRequirements(VulkanDeviceRequirements& requirements)
{
    // Optional entries play no part in OpenDevice's filtering, which checks only required layers,
    // extensions and features.
    requirements.AddOptionalExtension("VK_EXT_memory_budget");
    vk::PhysicalDeviceFeatures statistics;
    statistics.pipelineStatisticsQuery = VK_TRUE;
    requirements.AddOptionalFeatures(statistics);
    // Sharing memory, semaphores and fences with other APIs of this platform through file descriptors.
    requirements.AddOptionalExtension("VK_KHR_external_memory_fd");
    requirements.AddOptionalExtension("VK_KHR_external_semaphore_fd");
    requirements.AddOptionalExtension("VK_KHR_external_fence_fd");

    // If the caller already required Vulkan 1.2 features, the three flags are set in that struct
    // so its other fields stay; otherwise a new struct with just these three is added. They are
    // required, so a GPU without them is filtered out.
    if(auto* vulkan12 = requirements.GetRequiredFeatures().GetStruct<vk::PhysicalDeviceVulkan12Features>())
    {
        vulkan12->descriptorIndexing = VK_TRUE;
        vulkan12->runtimeDescriptorArray = VK_TRUE;
        vulkan12->hostQueryReset = VK_TRUE;
    }
    else
    {
        vk::PhysicalDeviceVulkan12Features features;
        features.descriptorIndexing = VK_TRUE;
        features.runtimeDescriptorArray = VK_TRUE;
        features.hostQueryReset = VK_TRUE;
        (void)requirements.GetRequiredFeatures().AddStruct(features);
    }
}

VulkanDeviceID VulkanInstance::OpenDevice(VulkanDeviceRequirements requirements)
{
    Logger& logger = Logger::GetInstance();
    LogScope section(logger, LogLevel::INFO, "Opening Vulkan device supporting queues( ",
                     vk::to_string(vk::QueueFlags(requirements.GetRequiredQueueFlags())), " )");
    // Applied to the by-value copy, so the caller's requirements are left unchanged.
    AddBaseDeviceRequirements(requirements);

    std::vector<const VulkanPhysicalDevice*> candidates;
    for(const VulkanPhysicalDevice& device : m_physicalDevices)
    {
        const char* name = device.GetDeviceName();
        uint32_t familyFlags = 0;
        // Flags are OR-ed over all families that have queues, so the required flags may be spread
        // across families: graphics in one family and compute in another satisfies a request for
        // both.
        for(const vk::QueueFamilyProperties& family : device.GetQueueFamilies())
        {
            if(family.queueCount > 0)
            {
                familyFlags |= uint32_t(family.queueFlags);
            }
        }
        if((familyFlags & requirements.GetRequiredQueueFlags()) != requirements.GetRequiredQueueFlags())
        {
            logger.Log(LogLevel::WARN, "Not allowing '", name,
                       "' to be opened because it does not support all required queue families.");
            continue;
        }
        if(!device.SupportsAllVertexAttributeTypes())
        {
            logger.Log(LogLevel::WARN, "Not allowing '", name,
                       "' to be opened because it does not support all required vertex attribute types.");
            continue;
        }

        // Sets keep the missing names sorted and free of duplicates, so each is logged once, and
        // every missing item is reported before the GPU is skipped.
        std::set<std::string> missingLayers;
        for(const std::string& layer : requirements.GetRequiredLayers())
        {
            const bool present = std::any_of(device.GetLayers().begin(), device.GetLayers().end(),
                                             [&layer](const vk::LayerProperties& properties)
                                             { return std::strcmp(properties.layerName.data(), layer.c_str()) == 0; });
            if(!present)
            {
                missingLayers.insert(layer);
            }
        }
        std::set<std::string> missingExtensions;
        for(const std::string& extension : requirements.GetRequiredExtensions())
        {
            if(!device.HasExtension(extension.c_str()))
            {
                missingExtensions.insert(extension);
            }
        }
        if(!missingLayers.empty() || !missingExtensions.empty())
        {
            LogScope missing(logger, LogLevel::WARN, "Not allowing '", name,
                             "' to be opened due to missing functionality:");
            for(const std::string& layer : missingLayers)
            {
                logger.Log(LogLevel::WARN, "-Layer '", layer, "' is missing.");
            }
            for(const std::string& extension : missingExtensions)
            {
                logger.Log(LogLevel::WARN, "-Extension '", extension, "' is missing.");
            }
            continue;
        }
        if(!device.SupportsFeatures(requirements.GetRequiredFeatures()))
        {
            logger.Log(LogLevel::WARN, "Not allowing '", name,
                       "' to be opened because it does not support all required features.");
            continue;
        }
        // Pointers into m_physicalDevices stay valid here, since that vector is not changed while
        // OpenDevice runs.
        candidates.push_back(&device);
    }

    std::sort(candidates.begin(), candidates.end(),
              [](const VulkanPhysicalDevice* a, const VulkanPhysicalDevice* b)
              { return ComparePhysicalDevices(*a, *b); });
    if(candidates.empty())
    {
        section.EndWithMessage(LogLevel::ERRR, "Cannot open Vulkan device because no suitable device is available. "
                                               "Please make sure you meet the minimum system requirements.");
        // A default-constructed ID signals failure, both here and after every candidate failed to
        // open.
        return {};
    }

    // Candidates are tried best first. A GPU that passed the filters can still fail
    // VulkanDevice::Open, and then the next one is tried.
    for(const VulkanPhysicalDevice* candidate : candidates)
    {
        std::unique_ptr<VulkanDevice> device = VulkanDevice::Open(*candidate, requirements);
        if(device)
        {
            // From here on m_devices owns the device; callers keep only the ID for FindDevice and
            // EraseDevice.
            const VulkanDeviceID id = m_devices.Insert(std::move(device));
            section.EndWithMessage(LogLevel::INFO, "Vulkan device was successfully found and opened");
            return id;
        }
        logger.Log(LogLevel::WARN, "Opening device '", candidate->GetDeviceName(), "' failed, trying next device.");
    }
    section.EndWithMessage(LogLevel::WARN, "Could not open Vulkan device, no suitable device could be opened.");
    return {};
}

VulkanDevice* VulkanInstance::FindDevice(const VulkanDeviceID& id) const
{
    return m_devices.Find(id);
}

bool VulkanInstance::EraseDevice(const VulkanDeviceID& id)
{
    return m_devices.Erase(id);
}

// Gives std::sort a strict ordering: discrete GPUs first, then GPUs with a marked name, then more
// device-local memory. For example, a discrete GPU with 4 GiB comes before an integrated one with
// 8 GiB, and between two marked discrete GPUs the 12 GiB one comes first. When all three keys are
// equal, neither comes first.
bool ComparePhysicalDevices(const VulkanPhysicalDevice& a, const VulkanPhysicalDevice& b)
{
    const bool aDiscrete = a.GetProperties().properties.deviceType == vk::PhysicalDeviceType::eDiscreteGpu;
    const bool bDiscrete = b.GetProperties().properties.deviceType == vk::PhysicalDeviceType::eDiscreteGpu;
    if(aDiscrete != bDiscrete)
    {
        return aDiscrete;
    }
    const bool aMarked = HasMarkedName(a);
    const bool bMarked = HasMarkedName(b);
    if(aMarked != bMarked)
    {
        return aMarked;
    }
    return DeviceLocalMemory(a) > DeviceLocalMemory(b);
}

} // namespace orle
