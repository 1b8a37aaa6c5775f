/*
 * Gathers what one GPU offers, always through the owning VulkanInstance's dispatch table, so that
 * instance must outlive the record. The constructor reads queue families and memory properties and
 * picks graphics, compute and transfer family indices. Device layers, extensions, properties and
 * features are loaded later by separate calls. EnumerateExtensions must run before QueryProperties
 * and QueryFeatures, since those link extension structures only when HasExtension finds the name
 * in the list it fills. Feature support, vertex formats, depth-stencil format and present family
 * are asked of the driver afresh on each call.
 */
#include "Vulkan/VulkanPhysicalDevice.h"

#include "Core/LogScope.h"
#include "Vulkan/VertexAttributeType.h"
#include "Vulkan/VulkanEnumeration.h"
#include "Vulkan/VulkanInstance.h"

#include <cstring>

namespace orle
{

namespace
{

// The queue bits as plain integers, so they can be tested against queueFlags converted with
// uint32_t.
constexpr uint32_t kGraphicsBit = VK_QUEUE_GRAPHICS_BIT;
constexpr uint32_t kComputeBit = VK_QUEUE_COMPUTE_BIT;
constexpr uint32_t kTransferBit = VK_QUEUE_TRANSFER_BIT;

// Picks the name field at compile time: layer entries carry layerName, every other type is read as
// extension properties.
template <typename T>
void LogExtensionsOrLayers(Logger& logger, const char* sectionTitle, const char* entryPrefix,
                           const std::vector<T>& list)
{
    // The title and the trailing "):" wrap the count, e.g. "Supported Layers (3):".
    LogScope section(logger, LogLevel::INFO, sectionTitle, uint64_t(list.size()), "):");
    for(size_t i = 0; i < list.size(); ++i)
    {
        if constexpr(std::is_same_v<T, vk::LayerProperties>)
        {
            logger.Log(LogLevel::INFO, entryPrefix, uint64_t(i), ": ", list[i].layerName.data(),
                       " (version: ", list[i].specVersion, ")");
        }
        else
        {
            logger.Log(LogLevel::INFO, entryPrefix, uint64_t(i), ": ", list[i].extensionName.data(),
                       " (version: ", list[i].specVersion, ")");
        }
    }
}

// Every VkBool32 member of a feature structure, which follow its sType and pNext.
template <typename Visitor>
void ForEachFeatureFlag(vk::BaseInStructure& structure, size_t size, Visitor&& visitor)
{
    // Steps over sType and pNext, then one VkBool32 at a time; the loop never reads a partial
    // member. On a 64-bit build the header is 16 bytes, so a 24-byte structure yields offsets 16
    // and 20. Every member after the header must be a VkBool32.
    const size_t first = sizeof(vk::BaseInStructure);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&structure);
    for(size_t offset = first; offset + sizeof(VkBool32) <= size; offset += sizeof(VkBool32))
    {
        visitor(offset, *reinterpret_cast<VkBool32*>(bytes + offset));
    }
}

} // namespace

VulkanPhysicalDevice::VulkanPhysicalDevice(const VulkanInstance& instance, VkPhysicalDevice handle)
    : m_instance(&instance)
    , m_handle(handle)
{
    const VulkanDispatch& dispatch = instance.GetDispatch();
    uint32_t familyCount = 0;
    // First call gets the count only, second fills the storage.
    dispatch.vkGetPhysicalDeviceQueueFamilyProperties(handle, &familyCount, nullptr);
    m_queueFamilies.resize(familyCount);
    dispatch.vkGetPhysicalDeviceQueueFamilyProperties(
        handle, &familyCount, reinterpret_cast<VkQueueFamilyProperties*>(m_queueFamilies.data()));
    // The second call writes back how many entries it filled, so the vector is trimmed to that.
    m_queueFamilies.resize(familyCount);
    dispatch.vkGetPhysicalDeviceMemoryProperties(
        handle, reinterpret_cast<VkPhysicalDeviceMemoryProperties*>(&m_memoryProperties));
    // Indices are fixed here, from the families as read at construction.
    FindQueueFamilyIndices(m_queueFamilies, m_graphicsFamilyIndex, m_computeFamilyIndex, m_transferFamilyIndex);
}

const VulkanDispatch& VulkanPhysicalDevice::GetDispatch() const
{
    return m_instance->GetDispatch();
}

// Example, families [0: G|C|T, 1: C|T, 2: T]: graphics = compute = 0; transfer is set to 1, then
// replaced by the dedicated family 2. With only [0: G|C|T], the fallback gives transfer = 0.
void VulkanPhysicalDevice::FindQueueFamilyIndices(const std::vector<vk::QueueFamilyProperties>& families,
                                                  std::optional<uint32_t>& graphics, std::optional<uint32_t>& compute,
                                                  std::optional<uint32_t>& transfer)
{
    // Outputs are cleared first, so a role no family fills comes back empty rather than keeping
    // the caller's old value.
    graphics.reset();
    compute.reset();
    transfer.reset();
    for(uint32_t i = 0; i < uint32_t(families.size()); ++i)
    {
        // A family with no queues can never provide one.
        if(families[i].queueCount == 0)
        {
            continue;
        }
        const uint32_t flags = uint32_t(families[i].queueFlags);
        // Only a family with both bits counts, and each one overwrites, so the last such family
        // wins; a graphics-only family sets nothing.
        if((flags & kGraphicsBit) && (flags & kComputeBit))
        {
            graphics = i;
            compute = i;
        }
        // A non-graphics transfer family that also does compute is kept only until any dedicated
        // one appears.
        if(!(flags & kGraphicsBit) && (flags & kTransferBit))
        {
            if(!(flags & kComputeBit))
            {
                transfer = i; // a dedicated transfer family: the last one wins
            }
            else if(!transfer)
            {
                transfer = i;
            }
        }
    }
    // Falls back to the lowest-index family whose transfer bit is set, which may be the graphics
    // family.
    if(!transfer)
    {
        for(uint32_t i = 0; i < uint32_t(families.size()); ++i)
        {
            if(families[i].queueCount > 0 && (uint32_t(families[i].queueFlags) & kTransferBit))
            {
                transfer = i;
                break;
            }
        }
    }
}

void VulkanPhysicalDevice::LogQueueFamilies() const
{
    Logger& logger = Logger::GetInstance();
    LogScope section(logger, LogLevel::INFO, "Supported queue families:");
    for(const vk::QueueFamilyProperties& family : m_queueFamilies)
    {
        logger.Log(LogLevel::INFO, "-", family.queueCount, "x ", vk::to_string(family.queueFlags),
                   " timestampValidBits = ", family.timestampValidBits);
    }
}

bool VulkanPhysicalDevice::EnumerateLayers()
{
    Logger& logger = Logger::GetInstance();
    LogScope section(logger, LogLevel::INFO, "Enumerating device layers");
    const VulkanDispatch& dispatch = GetDispatch();
    // The lambda follows Vulkan's count-then-fill calling form.
    const VkResult result = EnumerateVulkanList(m_layers,
                                                [this, &dispatch](uint32_t* count, vk::LayerProperties* data) {
                                                    return dispatch.vkEnumerateDeviceLayerProperties(
                                                        m_handle, count, reinterpret_cast<VkLayerProperties*>(data));
                                                });
    // On failure the VkResult text is logged and false returned; nothing is listed.
    if(result != VK_SUCCESS)
    {
        section.EndWithMessage(LogLevel::ERRR, "Enumeration failed, error: ", VulkanResultText(result));
        return false;
    }
    if(m_layers.empty())
    {
        logger.Log(LogLevel::INFO, "Device has no supported layers");
    }
    else
    {
        LogExtensionsOrLayers(logger, "Supported Layers (", "Layer ", m_layers);
    }
    section.EndWithMessage(LogLevel::INFO, "Device layer enumeration completed");
    return true;
}

bool VulkanPhysicalDevice::EnumerateExtensions()
{
    Logger& logger = Logger::GetInstance();
    LogScope section(logger, LogLevel::INFO, "Enumerating device extensions");
    const VulkanDispatch& dispatch = GetDispatch();
    const VkResult result =
        EnumerateVulkanList(m_extensions,
                            [this, &dispatch](uint32_t* count, vk::ExtensionProperties* data)
                            {
                                // A null layer name lists the extensions of the implementation and
                                // its implicitly enabled layers, not those of explicit layers.
                                return dispatch.vkEnumerateDeviceExtensionProperties(
                                    m_handle, nullptr, count, reinterpret_cast<VkExtensionProperties*>(data));
                            });
    if(result != VK_SUCCESS)
    {
        section.EndWithMessage(LogLevel::ERRR, "Enumeration failed, error: ", VulkanResultText(result));
        return false;
    }
    if(m_extensions.empty())
    {
        logger.Log(LogLevel::INFO, "Device has no supported extensions");
    }
    else
    {
        LogExtensionsOrLayers(logger, "Supported Extensions (", "Extension ", m_extensions);
    }
    section.EndWithMessage(LogLevel::INFO, "Device extension enumeration completed");
    return true;
}

// Linear exact-name search; false for every name until EnumerateExtensions has succeeded.
bool VulkanPhysicalDevice::HasExtension(const char* name) const
{
    for(const vk::ExtensionProperties& extension : m_extensions)
    {
        if(std::strcmp(extension.extensionName.data(), name) == 0)
        {
            return true;
        }
    }
    return false;
}

void VulkanPhysicalDevice::QueryProperties()
{
    LogScope section(Logger::GetInstance(), LogLevel::INFO, "Querying properties");
    // The structures are linked for this one query only: a record is moved around and must not keep pointers into
    // itself.
    m_properties.pNext = &m_idProperties;
    m_idProperties.pNext = &m_maintenance3Properties;
    m_maintenance3Properties.pNext = &m_depthStencilResolveProperties;
    m_depthStencilResolveProperties.pNext = &m_subgroupProperties;
    // tail holds the last linked pNext, so each optional structure is appended after the previous
    // one. With neither extension listed, the chain ends at the subgroup properties.
    void** tail = &m_subgroupProperties.pNext;
    if(HasExtension("VK_KHR_acceleration_structure"))
    {
        *tail = &m_accelerationStructureProperties;
        tail = &m_accelerationStructureProperties.pNext;
    }
    if(HasExtension("VK_KHR_ray_tracing_pipeline"))
    {
        *tail = &m_rayTracingPipelineProperties;
        tail = &m_rayTracingPipelineProperties.pNext;
    }
    *tail = nullptr;
    GetDispatch().vkGetPhysicalDeviceProperties2(m_handle,
                                                 reinterpret_cast<VkPhysicalDeviceProperties2*>(&m_properties));
    // All pNext fields are cleared, the two optional ones too. A structure that was not linked
    // keeps its earlier contents.
    m_properties.pNext = nullptr;
    m_idProperties.pNext = nullptr;
    m_maintenance3Properties.pNext = nullptr;
    m_depthStencilResolveProperties.pNext = nullptr;
    m_subgroupProperties.pNext = nullptr;
    m_accelerationStructureProperties.pNext = nullptr;
    m_rayTracingPipelineProperties.pNext = nullptr;
}

void VulkanPhysicalDevice::QueryFeatures()
{
    LogScope section(Logger::GetInstance(), LogLevel::INFO, "Querying features");
    // The host-query-reset structure is filled only when the device lists the extension; otherwise
    // it keeps its earlier contents.
    m_features.pNext = HasExtension("VK_EXT_host_query_reset") ? &m_hostQueryResetFeatures : nullptr;
    m_hostQueryResetFeatures.pNext = nullptr;
    GetDispatch().vkGetPhysicalDeviceFeatures2(m_handle, reinterpret_cast<VkPhysicalDeviceFeatures2*>(&m_features));
    m_features.pNext = nullptr;
}

bool VulkanPhysicalDevice::SupportsAllVertexAttributeTypes() const
{
    // Every attribute type from 0 up to the count is mapped to its format; the first one unusable
    // as vertex-buffer data rejects the device.
    for(uint32_t type = 0; type < kVertexAttributeTypeCount; ++type)
    {
        VkFormatProperties properties{};
        GetDispatch().vkGetPhysicalDeviceFormatProperties(
            m_handle, VkFormat(VertexAttributeTypeToVkFormat(VertexAttributeType(type))), &properties);
        if(!(properties.bufferFeatures & VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT))
        {
            return false;
        }
    }
    return true;
}

// The chain is taken by value, so the driver overwrites this copy and not the caller's.
bool VulkanPhysicalDevice::SupportsFeatures(AnonymousStructureChain<vk::PhysicalDeviceFeatures2> chain) const
{
    // What was asked for, structure by structure, before the driver overwrites the chain with what it supports.
    std::vector<std::vector<uint8_t>> wanted;
    chain.ForEachStructWithSize(
        [&wanted](vk::BaseInStructure& structure, size_t size)
        {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&structure);
            wanted.emplace_back(bytes, bytes + size);
        });
    // From here the chain holds what the device supports, no longer what was asked.
    vk::PhysicalDeviceFeatures2* head = chain.Link();
    GetDispatch().vkGetPhysicalDeviceFeatures2(m_handle, reinterpret_cast<VkPhysicalDeviceFeatures2*>(head));

    bool supported = true;
    size_t index = 0;
    chain.ForEachStructWithSize(
        [&](vk::BaseInStructure& structure, size_t size)
        {
            // Relies on ForEachStructWithSize visiting the structures in the same order both
            // times.
            const std::vector<uint8_t>& asked = wanted[index++];
            // Only requested flags matter: a flag asked as VK_FALSE is never checked, so an empty
            // request returns true. Example: asking robustBufferAccess = VK_TRUE and getting
            // VK_FALSE gives false. All flags are visited; there is no early exit.
            ForEachFeatureFlag(structure, std::min(size, asked.size()),
                               [&](size_t offset, VkBool32 answer)
                               {
                                   VkBool32 wantedFlag = VK_FALSE;
                                   // Copies the saved bytes instead of casting into the byte
                                   // vector.
                                   std::memcpy(&wantedFlag, asked.data() + offset, sizeof(wantedFlag));
                                   if(wantedFlag == VK_TRUE && answer != VK_TRUE)
                                   {
                                       supported = false;
                                   }
                               });
        });
    return supported;
}

ImageFormat VulkanPhysicalDevice::ChooseDepthStencilFormat(const ImageFormat& colorFormat) const
{
    // Candidates are tried in this order; the first that fits wins.
    static constexpr vk::Format kCandidates[] = {vk::Format::eD24UnormS8Uint, vk::Format::eD32SfloatS8Uint};
    for(const vk::Format candidate : kCandidates)
    {
        VkImageFormatProperties properties{};
        // Only 1D color formats ask for a 1D image; every other type is queried as 2D.
        const VkResult result = GetDispatch().vkGetPhysicalDeviceImageFormatProperties(
            m_handle, VkFormat(candidate), colorFormat.type == ImageType::Type1D ? VK_IMAGE_TYPE_1D : VK_IMAGE_TYPE_2D,
            VK_IMAGE_TILING_OPTIMAL, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 0, &properties);
        // A candidate the driver rejects for this usage and tiling is skipped.
        if(result != VK_SUCCESS)
        {
            continue;
        }
        // Every limit must cover the color format: extent, mip levels, array layers and memory
        // size.
        if(properties.maxExtent.width >= colorFormat.width && properties.maxExtent.height >= colorFormat.height &&
           properties.maxExtent.depth >= colorFormat.depth &&
           properties.maxMipLevels >= colorFormat.GetNumMipLevels() &&
           properties.maxArrayLayers >= colorFormat.layers &&
           properties.maxResourceSize >= colorFormat.GetMemorySize(true, false))
        {
            // Keeps every other field of the color format and replaces only the format.
            ImageFormat depthFormat = colorFormat;
            depthFormat.format = candidate;
            return depthFormat;
        }
    }
    Logger::GetInstance().Log(LogLevel::ERRR, "Failed choosing depth-stencil format matching color format ",
                              colorFormat.ToString());
    // With no candidate accepted, D16Unorm is returned without a format query.
    ImageFormat fallback = colorFormat;
    fallback.format = vk::Format::eD16Unorm;
    return fallback;
}

std::optional<uint32_t> VulkanPhysicalDevice::FindPresentQueueFamily(VkSurfaceKHR surface) const
{
    Logger& logger = Logger::GetInstance();
    // Returns the lowest-index family with queues that can present to the surface. Example: family
    // 0 says no and family 1 says yes, so the result is 1.
    for(uint32_t i = 0; i < uint32_t(m_queueFamilies.size()); ++i)
    {
        if(m_queueFamilies[i].queueCount == 0)
        {
            continue;
        }
        VkBool32 supported = VK_FALSE;
        const VkResult result = GetDispatch().vkGetPhysicalDeviceSurfaceSupportKHR(m_handle, i, surface, &supported);
        // A failed query for one family is logged and skipped; it does not end the search.
        if(result != VK_SUCCESS)
        {
            logger.Log(LogLevel::WARN, "Failed querying surface present support, error: ", VulkanResultText(result));
            continue;
        }
        if(supported == VK_TRUE)
        {
            return i;
        }
    }
    logger.Log(LogLevel::WARN, "Could not find present queue for surface, no suitable queues found.");
    return std::nullopt;
}

} // namespace orle
