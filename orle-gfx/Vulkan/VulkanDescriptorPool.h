#pragma once

#include "Vulkan/DescriptorSetLayoutInfo.h"
#include "Vulkan/DescriptorTypeCounts.h"
#include "Vulkan/VulkanDescriptorSet.h"
#include "Vulkan/VulkanHpp.h"

#include <cstdint>
#include <memory>

namespace orle
{

class VulkanDevice;

// Whether the sets of a descriptor pool go away only all together, when the pool is reset or destroyed, or may also
// be freed one by one.
enum class DescriptorSetFree : uint8_t
{
    WithPool,
    Individually,
};

// One VkDescriptorPool of at most kMaxSets sets, with its capacity per descriptor type and the bookkeeping of what it
// has handed out, which VulkanDescriptorPoolCache reads to decide whether a set still fits. Owns the pool, which it
// destroys together with every set allocated from it; points to the device. Vulkan lets one thread at a time
// allocate from a pool, so a pool belongs to one thread (the cache keeps a list per thread).
class VulkanDescriptorPool
{
public:
    static constexpr uint32_t kMaxSets = 256;

    // None after a logged failure.
    [[nodiscard]] static std::unique_ptr<VulkanDescriptorPool>
    Create(const VulkanDevice& device, const DescriptorTypeCounts& capacity, DescriptorSetFree setFree);
    ~VulkanDescriptorPool();

    VulkanDescriptorPool(const VulkanDescriptorPool&) = delete;
    VulkanDescriptorPool& operator=(const VulkanDescriptorPool&) = delete;

    // True when a set with these needs fits in what the pool has not handed out yet, in descriptors and in sets.
    [[nodiscard]] bool HasRoomFor(const DescriptorTypeCounts& needs) const;

    // Allocates one set and counts its needs as handed out. The caller checks beforehand that the set fits
    // (HasRoomFor); the driver may still refuse, which is logged and leaves the bookkeeping unchanged.
    [[nodiscard]] std::unique_ptr<VulkanDescriptorSet> AllocateDescriptorSet(const DescriptorSetLayoutInfo& info);

    // Returns every set to the pool (the set objects handed out must not be used any more) and clears the
    // bookkeeping. False after a logged failure.
    [[nodiscard]] bool Reset();

    [[nodiscard]] const VulkanDevice& GetDevice() const { return *m_device; }
    [[nodiscard]] VkDescriptorPool GetHandle() const { return m_handle; }
    [[nodiscard]] const DescriptorTypeCounts& GetCapacity() const { return m_capacity; }
    [[nodiscard]] const DescriptorTypeCounts& GetUsed() const { return m_used; }
    [[nodiscard]] uint32_t GetMaxSets() const { return kMaxSets; }
    [[nodiscard]] uint32_t GetSetCount() const { return m_setCount; }

private:
    VulkanDescriptorPool(const VulkanDevice& device, const DescriptorTypeCounts& capacity);

    const VulkanDevice* m_device; // not owned
    VkDescriptorPool m_handle = VK_NULL_HANDLE;
    DescriptorTypeCounts m_capacity;
    DescriptorTypeCounts m_used;
    uint32_t m_setCount = 0;
};

} // namespace orle
