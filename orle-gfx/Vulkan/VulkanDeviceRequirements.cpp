/*
 * Merges and strips device requirements. Names are kept in required and optional lists. Features
 * are kept in two chains of structures whose member bytes are OR-ed when merged and AND-ed when
 * stripped, with sType and pNext left untouched so the chains stay linked. Opening a device calls
 * StripUnsupportedOptional, then StripUnsupportedOptionalFeatures with the driver's answer, then
 * BuildEnabledFeaturesChain; IsEnabled and IsExtensionEnabled read the result afterwards.
 */
#include "Vulkan/VulkanDeviceRequirements.h"

#include "Vulkan/RequirementNames.h"

#include <algorithm>
#include <cstring>

namespace orle
{
namespace
{

using namespace requirement_names;

// Applies a byte operation to the members of two structures over the bytes both have; the header (sType, pNext)
// is left alone, so a linked structure keeps its place in its list.
template <typename Operation>
void CombineMembers(void* target, const void* source, size_t size, Operation operation)
{
    uint8_t* targetBytes = static_cast<uint8_t*>(target);
    const uint8_t* sourceBytes = static_cast<const uint8_t*>(source);
    // Combining starts after sType, its padding and pNext, which is byte 16 with 64-bit pointers;
    // for a 24-byte structure, bytes 16 to 23 are combined.
    for(size_t byte = sizeof(vk::BaseInStructure); byte < size; ++byte)
    {
        targetBytes[byte] = operation(targetBytes[byte], sourceBytes[byte]);
    }
}

// The core features are 55 consecutive 32-bit booleans.
void OrCoreFeatures(vk::PhysicalDeviceFeatures& target, const vk::PhysicalDeviceFeatures& source)
{
    static_assert(sizeof(vk::PhysicalDeviceFeatures) == 55 * sizeof(vk::Bool32));
    vk::Bool32 targetMembers[55];
    vk::Bool32 sourceMembers[55];
    // The members are copied out and back as 32-bit values so that each OR acts on a whole
    // boolean. A 1 OR-ed with 0 stays 1, so features are only ever added.
    std::memcpy(targetMembers, &target, sizeof(targetMembers));
    std::memcpy(sourceMembers, &source, sizeof(sourceMembers));
    for(size_t member = 0; member < 55; ++member)
    {
        targetMembers[member] |= sourceMembers[member];
    }
    std::memcpy(static_cast<void*>(&target), targetMembers, sizeof(targetMembers));
}

} // namespace

void VulkanDeviceRequirements::AddRequiredQueueFlags(uint32_t flags)
{
    // Adding the same bits twice changes nothing, and bits are never removed.
    m_requiredQueueFlags |= flags;
}

void VulkanDeviceRequirements::AddRequiredLayer(const std::string& name)
{
    AddRequired(m_requiredLayers, m_optionalLayers, name);
}

void VulkanDeviceRequirements::AddOptionalLayer(const std::string& name)
{
    AddOptional(m_requiredLayers, m_optionalLayers, name);
}

void VulkanDeviceRequirements::AddRequiredExtension(const std::string& name)
{
    AddRequired(m_requiredExtensions, m_optionalExtensions, name);
}

void VulkanDeviceRequirements::AddOptionalExtension(const std::string& name)
{
    AddOptional(m_requiredExtensions, m_optionalExtensions, name);
}

void VulkanDeviceRequirements::AddRequiredFeatures(const vk::PhysicalDeviceFeatures& features)
{
    OrCoreFeatures(m_requiredFeatures.GetHead().features, features);
}

void VulkanDeviceRequirements::AddOptionalFeatures(const vk::PhysicalDeviceFeatures& features)
{
    OrCoreFeatures(m_optionalFeatures.GetHead().features, features);
}

void VulkanDeviceRequirements::StripUnsupportedOptional(const std::vector<vk::LayerProperties>& layers,
                                                        const std::vector<vk::ExtensionProperties>& extensions)
{
    KeepSupported<vk::LayerProperties>(
        m_optionalLayers, layers, [](const vk::LayerProperties& properties) { return GetName(properties.layerName); });
    KeepSupported<vk::ExtensionProperties>(m_optionalExtensions, extensions,
                                           [](const vk::ExtensionProperties& properties)
                                           { return GetName(properties.extensionName); });

    // A structure stays while its extension is enabled: still optional, or made required since it was bound (a
    // required extension is one the chosen device has).
    for(size_t binding = m_optionalFeatureBindings.size(); binding-- > 0;)
    {
        // The walk runs from the last binding down, so erasing entry i leaves entries 0 to i-1
        // where they were; with three bindings it visits 2, 1, 0.
        const FeatureBinding& entry = m_optionalFeatureBindings[binding];
        if(!IsExtensionEnabled(entry.extension))
        {
            (void)m_optionalFeatures.RemoveStruct(entry.type);
            // The binding goes together with its structure, so each remaining binding names a
            // structure still in the optional chain.
            m_optionalFeatureBindings.erase(m_optionalFeatureBindings.begin() + ptrdiff_t(binding));
        }
    }
}

void VulkanDeviceRequirements::StripUnsupportedOptionalFeatures(const FeatureChain& supported)
{
    m_optionalFeatures.ForEachStructWithSize(
        [&](vk::BaseInStructure& structure, size_t size)
        {
            const auto counterpart = supported.FindStruct(structure.sType);
            if(counterpart.structure != nullptr)
            {
                // Only the bytes both structures have are AND-ed; when the device's structure is
                // shorter, the members beyond it keep their requested values.
                AndMembers(&structure, counterpart.structure, std::min(size, counterpart.size));
            }
        });
}

bool VulkanDeviceRequirements::IsEnabled(const vk::PhysicalDeviceVulkan12Features& features) const
{
    // The structure starts with its own sType, a null pNext and every member false; the OR below
    // sets whatever either chain enables.
    vk::PhysicalDeviceVulkan12Features enabled;
    for(const FeatureChain* chain : {&m_requiredFeatures, &m_optionalFeatures})
    {
        const auto held = chain->FindStruct(vk::PhysicalDeviceVulkan12Features::structureType);
        if(held.structure != nullptr)
        {
            // The size is capped, so a shorter stored structure leaves the remaining members
            // false.
            OrMembers(&enabled, held.structure, std::min(held.size, sizeof(enabled)));
        }
    }
    // Every member of the argument must survive the AND with what is enabled, its sType and pNext included. The
    // padding after sType and at the end is not compared, since nothing defines its bytes.
    if(features.sType != enabled.sType || features.pNext != nullptr)
    {
        return false;
    }
    // Byte by byte, every bit set in the argument must also be set in enabled. Asking for
    // bufferDeviceAddress with VK_TRUE (a low byte of 1) against 0 gives 1 & 0 = 0, which is not
    // 1, so the answer is false.
    constexpr size_t kFirstMember = offsetof(VkPhysicalDeviceVulkan12Features, samplerMirrorClampToEdge);
    constexpr size_t kEndOfMembers =
        offsetof(VkPhysicalDeviceVulkan12Features, subgroupBroadcastDynamicId) + sizeof(VkBool32);
    const uint8_t* asked = reinterpret_cast<const uint8_t*>(&features);
    const uint8_t* available = reinterpret_cast<const uint8_t*>(&enabled);
    for(size_t byte = kFirstMember; byte < kEndOfMembers; ++byte)
    {
        if((asked[byte] & available[byte]) != asked[byte])
        {
            return false;
        }
    }
    return true;
}

bool VulkanDeviceRequirements::IsExtensionEnabled(std::string_view name) const
{
    return Contains(m_requiredExtensions, name) || Contains(m_optionalExtensions, name);
}

std::vector<const char*> VulkanDeviceRequirements::GetEnabledLayerNames() const
{
    return GetNames(m_requiredLayers, m_optionalLayers);
}

std::vector<const char*> VulkanDeviceRequirements::GetEnabledExtensionNames() const
{
    return GetNames(m_requiredExtensions, m_optionalExtensions);
}

VulkanDeviceRequirements::FeatureChain VulkanDeviceRequirements::BuildEnabledFeaturesChain() const
{
    // The chain starts from the required chain, so every required member stays enabled; the
    // optional members can only add to it.
    FeatureChain enabled = m_requiredFeatures;
    enabled.ForEachStructWithSize(
        [&](vk::BaseInStructure& structure, size_t size)
        {
            const auto optional = m_optionalFeatures.FindStruct(structure.sType);
            if(optional.structure != nullptr)
            {
                OrMembers(&structure, optional.structure, std::min(size, optional.size));
            }
        });
    // The structures to append are collected first: adding to the chain while visiting it would extend the list
    // being walked.
    std::vector<std::pair<const vk::BaseInStructure*, size_t>> missing;
    m_optionalFeatures.ForEachStructWithSize(
        [&](const vk::BaseInStructure& structure, size_t size)
        {
            // A structure present in both chains was already merged above and is not appended
            // again.
            if(enabled.FindStruct(structure.sType).structure == nullptr)
            {
                missing.emplace_back(&structure, size);
            }
        });
    for(const auto& [structure, size] : missing)
    {
        (void)enabled.AddStruct(structure, size);
    }
    return enabled;
}

void VulkanDeviceRequirements::OrMembers(void* target, const void* source, size_t size)
{
    // The OR of two bytes is an int, so it is cast back to a byte.
    CombineMembers(target, source, size, [](uint8_t a, uint8_t b) { return uint8_t(a | b); });
}

void VulkanDeviceRequirements::AndMembers(void* target, const void* source, size_t size)
{
    CombineMembers(target, source, size, [](uint8_t a, uint8_t b) { return uint8_t(a & b); });
}

void VulkanDeviceRequirements::RequireSameBinding(const std::string& extension, vk::StructureType type) const
{
    for(const FeatureBinding& binding : m_optionalFeatureBindings)
    {
        // Every existing binding of this type must name the same extension, so binding one type to
        // a second extension trips this check.
        Require(binding.type != type || binding.extension == extension,
                "orle::VulkanDeviceRequirements::AddOptionalFeatureStruct: one feature structure type is bound to "
                "two different extensions");
    }
}

} // namespace orle
