#pragma once

#include "Vulkan/VulkanHpp.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace orle
{

// A count per descriptor type: what a descriptor set needs, what a pool holds or has handed out. The twelve types
// are Vulkan's descriptor types 0 to 10 in their own order, then acceleration structures:
//
//   index  0 sampler                  4 uniform texel buffer    8 dynamic uniform buffer
//          1 combined image sampler   5 storage texel buffer    9 dynamic storage buffer
//          2 sampled image            6 uniform buffer         10 input attachment
//          3 storage image            7 storage buffer         11 acceleration structure
//
// A plain value, copied freely between the shader layouts, the descriptor pools and their caches.
struct DescriptorTypeCounts
{
    static constexpr uint32_t kTypeCount = 12;

    // The Vulkan descriptor type counted at an index below kTypeCount.
    [[nodiscard]] static vk::DescriptorType GetDescriptorType(uint32_t index);
    // The index that counts a Vulkan descriptor type; none for the types that are not counted (inline uniform
    // blocks, mutable descriptors and the like).
    [[nodiscard]] static std::optional<uint32_t> GetIndex(vk::DescriptorType type);

    [[nodiscard]] uint32_t& operator[](uint32_t index) { return counts[index]; }
    [[nodiscard]] uint32_t operator[](uint32_t index) const { return counts[index]; }

    DescriptorTypeCounts& operator+=(const DescriptorTypeCounts& other);
    bool operator==(const DescriptorTypeCounts& other) const = default;

    // True when `used` plus `needed` stays within these counts for every type.
    [[nodiscard]] bool CanHold(const DescriptorTypeCounts& used, const DescriptorTypeCounts& needed) const;

    // One pool size per type with a non-zero count, in index order.
    [[nodiscard]] std::vector<VkDescriptorPoolSize> ToPoolSizes() const;

    std::array<uint32_t, kTypeCount> counts{};
};

} // namespace orle
