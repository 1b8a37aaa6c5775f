#pragma once

#include "Engine/ResourceHandles.h"
#include "Shaders/ShaderProgramInfo.h"
#include "Shaders/ShaderReflection.h"
#include "Vulkan/DescriptorSetLayoutInfo.h"
#include "Vulkan/DescriptorTypeCounts.h"
#include "Vulkan/VulkanHpp.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orle
{

class ShaderManager;
class VulkanDevice;
class VulkanDeviceRequirements;

// A linked shader program as the rest of the engine consumes it: the modules of its stages, what they declare
// (their reflection merged), one descriptor-set layout per set index with the descriptor counts a set of it needs,
// and its push-constant range. Creation checks that the engine can bind what the program declares: set indices
// without gaps, layouts the device supports, and one push-constant block of at most 128 bytes without unused holes.
//
// Owns its set layouts (destroyed with it), a handle of each of its modules (so the modules outlive it) and the
// immutable samplers its bindings point to (copies of the image manager's sampler handles); points to the device.
// Created by the shader manager on the thread that asks for the program and immutable afterwards, so any thread may
// read it while it holds a handle of it; the manager destroys it on reclaim or with itself.
class ShaderProgram
{
public:
    // The most descriptors a variable-sized last binding is given; the device's limits may lower it further.
    static constexpr uint32_t kMaxVariableDescriptorCount = 512;
    // The push-constant space every Vulkan device offers, and so all a program may use.
    static constexpr uint32_t kMaxPushConstantBytes = 128;

    // The layout of one descriptor set of the program.
    struct SetLayout
    {
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        // How many descriptors of each type a set of this layout holds.
        DescriptorTypeCounts descriptorCounts;
        // Present when the set's last binding has a variable descriptor count: the most descriptors it may hold.
        std::optional<uint64_t> variableDescriptorCount;

        // What the per-frame descriptor pools need to allocate a set of this layout (the variable-sized binding at
        // its largest).
        [[nodiscard]] DescriptorSetLayoutInfo GetAllocationInfo() const;
    };

    // One module of a program being created: its name (only for messages) and its handle.
    struct ModuleReference
    {
        std::string_view name;
        ModuleHandle handle;
    };

    using BindingList = std::vector<VkDescriptorSetLayoutBinding>;

    // Links the modules, in the order of the program definition, into a program, with the immutable samplers of the
    // definition taken from the manager's image manager; the variable-sized bindings depend on the device's enabled
    // features. Null after logging why; nothing of a failed program is left behind.
    [[nodiscard]] static std::unique_ptr<ShaderProgram>
    Create(const VulkanDevice& device, const ShaderManager& manager, std::span<const ModuleReference> modules,
           std::span<const ShaderProgramInfo::ImmutableSampler> immutableSamplers);

    // As above, with the features the layouts may use taken from `features` instead of the device's own
    // requirements; they must not claim a feature the device lacks.
    [[nodiscard]] static std::unique_ptr<ShaderProgram>
    Create(const VulkanDevice& device, const ShaderManager& manager, std::span<const ModuleReference> modules,
           std::span<const ShaderProgramInfo::ImmutableSampler> immutableSamplers,
           const VulkanDeviceRequirements& features);

    // The number of descriptors a variable-sized binding of the type gets: kMaxVariableDescriptorCount, lowered to
    // the device's maximum for a variable binding of this layout and to its per-stage limit for the type (samplers
    // and combined image samplers, uniform buffers, storage buffers, sampled images, storage images; other types
    // have no per-stage limit here).
    [[nodiscard]] static uint32_t LimitVariableDescriptorCount(VkDescriptorType type, uint32_t supportedMaximum,
                                                               const vk::PhysicalDeviceLimits& limits);

    ~ShaderProgram();

    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    [[nodiscard]] const VulkanDevice& GetDevice() const { return *m_device; }
    [[nodiscard]] const ShaderReflection& GetReflection() const { return m_reflection; }
    // In the order of the program definition.
    [[nodiscard]] const std::vector<ModuleHandle>& GetModules() const { return m_modules; }
    // One list per set index from 0, each sorted by binding number.
    [[nodiscard]] const std::vector<BindingList>& GetBindings() const { return m_bindings; }
    // One per set index from 0.
    [[nodiscard]] const std::vector<SetLayout>& GetSetLayouts() const { return m_setLayouts; }
    // None or one range, over all stages.
    [[nodiscard]] const std::vector<VkPushConstantRange>& GetPushConstantRanges() const { return m_pushConstantRanges; }

private:
    explicit ShaderProgram(const VulkanDevice& device);

    // Takes a handle of the module and merges its SPIR-V into the reflection; false after logging when the module is
    // not in the manager's table or its SPIR-V cannot be read.
    [[nodiscard]] bool AddModule(const ShaderManager& manager, const ModuleReference& module);
    // Binding records from the reflection, immutable samplers included, and the merged push-constant ranges. False
    // after the image manager logged a sampler state it has no sampler for.
    [[nodiscard]] bool BuildBindings(const ShaderManager& manager,
                                     std::span<const ShaderProgramInfo::ImmutableSampler> immutableSamplers);
    // The record of the binding in the set, appended zeroed (with its number) when the set has none yet; sets up to
    // this one are added empty.
    [[nodiscard]] VkDescriptorSetLayoutBinding& GetOrAddBinding(uint32_t set, uint32_t binding);
    // Appends `count` copies of the sampler to the immutable samplers and points the binding at the first of them.
    void AddImmutableSamplers(VkDescriptorSetLayoutBinding& binding, VkSampler sampler, uint32_t count);
    [[nodiscard]] bool CreateSetLayouts(const VulkanDeviceRequirements& features);
    // At most kMaxPushConstantBytes and a single range.
    [[nodiscard]] bool CheckPushConstantRanges();

    const VulkanDevice* m_device; // not owned
    ShaderReflection m_reflection;
    std::vector<ModuleHandle> m_modules;
    // The bindings' immutable-sampler pointers point into this array.
    std::vector<VkSampler> m_immutableSamplers;
    std::vector<BindingList> m_bindings;
    std::vector<SetLayout> m_setLayouts;
    std::vector<VkPushConstantRange> m_pushConstantRanges;
};

} // namespace orle
