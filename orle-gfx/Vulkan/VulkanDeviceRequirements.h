#pragma once

#include "Core/Assert.h"
#include "Vulkan/AnonymousStructureChain.h"
#include "Vulkan/VulkanHpp.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{

// What the program needs from a GPU: queue capabilities, device layers and extensions, and device features, each
// split into required items (a GPU without them is not used) and optional ones (used when the chosen GPU has
// them). The application and the engine fill one object before a device is chosen; device choice checks the
// required items, and opening the device strips the optional items the GPU lacks, then builds the enabled lists
// and the enabled feature chain from what remains.
//
// Features are kept as two chains of feature structures, the core features in each chain's head. An optional
// feature structure is bound to the optional extension that provides it, so that it goes when its extension goes.
// Every feature member is a 32-bit boolean, so features are merged by OR-ing and stripped by AND-ing the member
// bytes (the sType and pNext of a structure are left as they are).
//
// Owns its names and chains; a plain value, copied freely (the opened device keeps its own copy). Used by one
// thread at a time.
class VulkanDeviceRequirements
{
public:
    using FeatureChain = AnonymousStructureChain<vk::PhysicalDeviceFeatures2>;

    // An optional feature structure and the optional extension that provides it.
    struct FeatureBinding
    {
        std::string extension;
        vk::StructureType type;
    };

    // ORs queue capability bits (graphics 1, compute 2, transfer 4) into the required ones.
    void AddRequiredQueueFlags(uint32_t flags);
    [[nodiscard]] uint32_t GetRequiredQueueFlags() const { return m_requiredQueueFlags; }

    // A name is listed once; a required name is never also optional (requiring it removes it from the optional
    // list, and asking for a required name as optional changes nothing).
    void AddRequiredLayer(const std::string& name);
    void AddOptionalLayer(const std::string& name);
    void AddRequiredExtension(const std::string& name);
    void AddOptionalExtension(const std::string& name);

    // ORs the core features into the head of the required or the optional chain.
    void AddRequiredFeatures(const vk::PhysicalDeviceFeatures& features);
    void AddOptionalFeatures(const vk::PhysicalDeviceFeatures& features);

    // ORs the members into the required structure of T's type, or adds the structure when there is none yet (a
    // structure with its pNext set is refused with the chain's warning).
    template <typename T>
    void AddRequiredFeatureStruct(const T& structure)
    {
        if(T* present = m_requiredFeatures.GetStruct<T>())
        {
            OrMembers(present, &structure, sizeof(T));
            return;
        }
        (void)m_requiredFeatures.AddStruct(structure);
    }

    // As AddRequiredFeatureStruct for the optional chain, binding the structure to the extension that provides it.
    // One structure type bound to two different extensions is a programming error.
    template <typename T>
    void AddOptionalFeatureStruct(const std::string& extension, const T& structure)
    {
        if(T* present = m_optionalFeatures.GetStruct<T>())
        {
            RequireSameBinding(extension, T::structureType);
            OrMembers(present, &structure, sizeof(T));
            return;
        }
        if(m_optionalFeatures.AddStruct(structure))
        {
            m_optionalFeatureBindings.push_back({extension, T::structureType});
        }
    }

    // Removes the optional layers and extensions the device does not list (compared by name), keeping the order
    // of the others, then the optional feature structures whose extension is no longer enabled.
    void StripUnsupportedOptional(const std::vector<vk::LayerProperties>& layers,
                                  const std::vector<vk::ExtensionProperties>& extensions);

    // ANDs each optional feature structure with the structure of the same sType in supported (the device's
    // answer for a copy of the optional chain); a structure without a counterpart stays as it is.
    void StripUnsupportedOptionalFeatures(const FeatureChain& supported);

    // Whether every member set in features is set in the required or the optional chain. Asked on the
    // requirements a device was opened with, it tells whether a Vulkan 1.2 feature is enabled on that device.
    [[nodiscard]] bool IsEnabled(const vk::PhysicalDeviceVulkan12Features& features) const;

    // Whether the extension is among the required or the optional extensions.
    [[nodiscard]] bool IsExtensionEnabled(std::string_view name) const;

    // The required names, then the optional ones, each in the order they were added. The pointers stay valid
    // while this object is unchanged.
    [[nodiscard]] std::vector<const char*> GetEnabledLayerNames() const;
    [[nodiscard]] std::vector<const char*> GetEnabledExtensionNames() const;

    // A copy of the required chain with the optional structures OR-ed into their counterparts, and the optional
    // structures without a counterpart appended (as anonymous structures).
    [[nodiscard]] FeatureChain BuildEnabledFeaturesChain() const;

    [[nodiscard]] const std::vector<std::string>& GetRequiredLayers() const { return m_requiredLayers; }
    [[nodiscard]] const std::vector<std::string>& GetOptionalLayers() const { return m_optionalLayers; }
    [[nodiscard]] const std::vector<std::string>& GetRequiredExtensions() const { return m_requiredExtensions; }
    [[nodiscard]] const std::vector<std::string>& GetOptionalExtensions() const { return m_optionalExtensions; }
    [[nodiscard]] FeatureChain& GetRequiredFeatures() { return m_requiredFeatures; }
    [[nodiscard]] const FeatureChain& GetRequiredFeatures() const { return m_requiredFeatures; }
    [[nodiscard]] FeatureChain& GetOptionalFeatures() { return m_optionalFeatures; }
    [[nodiscard]] const FeatureChain& GetOptionalFeatures() const { return m_optionalFeatures; }
    [[nodiscard]] const std::vector<FeatureBinding>& GetOptionalFeatureBindings() const
    {
        return m_optionalFeatureBindings;
    }

private:
    // The member bytes of the first size bytes of two structures (everything after sType and pNext).
    static void OrMembers(void* target, const void* source, size_t size);
    static void AndMembers(void* target, const void* source, size_t size);

    void RequireSameBinding(const std::string& extension, vk::StructureType type) const;

    uint32_t m_requiredQueueFlags = 0;
    std::vector<std::string> m_requiredLayers;
    std::vector<std::string> m_optionalLayers;
    std::vector<std::string> m_requiredExtensions;
    std::vector<std::string> m_optionalExtensions;
    FeatureChain m_requiredFeatures;
    FeatureChain m_optionalFeatures;
    std::vector<FeatureBinding> m_optionalFeatureBindings;
};

} // namespace orle
