/*
 * Maps between the twelve counted descriptor types and their indices through one table. Adds
 * counts type by type, checks whether a pool's remaining room takes a set's needs, and turns
 * counts into the pool sizes vkCreateDescriptorPool takes.
 */
#include "Vulkan/DescriptorTypeCounts.h"

namespace orle
{

namespace
{

// The eleven core types are numbered 0 to 10 by Vulkan itself; only acceleration structures need a table entry.
constexpr std::array<VkDescriptorType, DescriptorTypeCounts::kTypeCount> kDescriptorTypes{
    VK_DESCRIPTOR_TYPE_SAMPLER,
    VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
    VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
    VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
    VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER,
    VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER,
    VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
    VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
    VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC,
    VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC,
    VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT,
    VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR,
};

} // namespace

vk::DescriptorType DescriptorTypeCounts::GetDescriptorType(uint32_t index)
{
    // The index must be below kTypeCount, because the table is read without a check.
    return vk::DescriptorType(kDescriptorTypes[index]);
}

std::optional<uint32_t> DescriptorTypeCounts::GetIndex(vk::DescriptorType type)
{
    // A linear search over twelve entries. A type outside the table, such as an inline uniform
    // block, falls through to nullopt.
    for(uint32_t index = 0; index < kTypeCount; ++index)
    {
        if(kDescriptorTypes[index] == VkDescriptorType(type))
        {
            return index;
        }
    }
    return std::nullopt;
}

DescriptorTypeCounts& DescriptorTypeCounts::operator+=(const DescriptorTypeCounts& other)
{
    for(uint32_t index = 0; index < kTypeCount; ++index)
    {
        counts[index] += other.counts[index];
    }
    return *this;
}

bool DescriptorTypeCounts::CanHold(const DescriptorTypeCounts& used, const DescriptorTypeCounts& needed) const
{
    for(uint32_t index = 0; index < kTypeCount; ++index)
    {
        // Summed in 64 bits, so that a huge need cannot wrap around and seem to fit.
        if(uint64_t(used.counts[index]) + needed.counts[index] > counts[index])
        {
            // Example: capacity 10, used 7, needed 4 gives 11, which exceeds 10, so false. With
            // needed 3 the sum is exactly 10, which still fits.
            return false;
        }
    }
    return true;
}

std::vector<VkDescriptorPoolSize> DescriptorTypeCounts::ToPoolSizes() const
{
    std::vector<VkDescriptorPoolSize> poolSizes;
    for(uint32_t index = 0; index < kTypeCount; ++index)
    {
        // Vulkan requires each pool size's descriptorCount to be above zero, so types with nothing
        // counted are left out.
        if(counts[index] != 0)
        {
            poolSizes.push_back({kDescriptorTypes[index], counts[index]});
        }
    }
    return poolSizes;
}

} // namespace orle
