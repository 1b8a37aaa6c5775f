/*
 * Wraps a Vulkan descriptor pool and keeps its own count of the sets and descriptors handed out,
 * so callers can ask HasRoomFor before AllocateDescriptorSet instead of waiting for an allocation
 * to fail. The counts grow with each successful allocation and return to zero only through Reset,
 * which returns every set to the pool at once. Sets may be freed one by one only when the pool was
 * created with DescriptorSetFree::Individually.
 */
#include "Vulkan/VulkanDescriptorPool.h"

#include "Core/Logger.h"
#include "Vulkan/VulkanDevice.h"

#include <vector>

namespace orle
{

std::unique_ptr<VulkanDescriptorPool> VulkanDescriptorPool::Create(const VulkanDevice& device,
                                                                   const DescriptorTypeCounts& capacity,
                                                                   DescriptorSetFree setFree)
{
    // The pool's size per descriptor type comes from the same capacity that HasRoomFor checks
    // against, so the two agree.
    const std::vector<VkDescriptorPoolSize> poolSizes = capacity.ToPoolSizes();
    const VkDescriptorPoolCreateFlags flags =
        setFree == DescriptorSetFree::Individually ? VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT : 0;
    const VkDescriptorPoolCreateInfo createInfo{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
        .flags = flags,
        .maxSets = kMaxSets,
        .poolSizeCount = uint32_t(poolSizes.size()),
        .pPoolSizes = poolSizes.data(),
    };

    // Built before creation, so the driver writes the handle into the member the destructor
    // destroys; the capacity is kept for HasRoomFor.
    std::unique_ptr<VulkanDescriptorPool> pool(new VulkanDescriptorPool(device, capacity));
    const VkResult result =
        device.GetDispatch().vkCreateDescriptorPool(device.GetHandle(), &createInfo, nullptr, &pool->m_handle);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed creating VulkanDescriptorPool with creation flags ",
                                  vk::to_string(vk::DescriptorPoolCreateFlags(flags)),
                                  ", error: ", vk::to_string(vk::Result(result)));
        return nullptr;
    }
    return pool;
}

VulkanDescriptorPool::VulkanDescriptorPool(const VulkanDevice& device, const DescriptorTypeCounts& capacity)
    : m_device(&device)
    , m_capacity(capacity)
{
}

VulkanDescriptorPool::~VulkanDescriptorPool()
{
    if(m_handle != VK_NULL_HANDLE)
    {
        m_device->GetDispatch().vkDestroyDescriptorPool(m_device->GetHandle(), m_handle, nullptr);
    }
}

bool VulkanDescriptorPool::HasRoomFor(const DescriptorTypeCounts& needs) const
{
    // Both limits must hold: fewer than kMaxSets sets so far, and a capacity that accepts the
    // needs on top of the counts already used.
    return m_setCount < kMaxSets && m_capacity.CanHold(m_used, needs);
}

std::unique_ptr<VulkanDescriptorSet> VulkanDescriptorPool::AllocateDescriptorSet(const DescriptorSetLayoutInfo& info)
{
    const VkDescriptorSetVariableDescriptorCountAllocateInfo variableCount{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO,
        .descriptorSetCount = 1,
        .pDescriptorCounts = &info.variableCount,
    };
    // The variable-descriptor-count struct is chained only when the layout has a variable-sized
    // binding, which then gets info.variableCount descriptors.
    const VkDescriptorSetAllocateInfo allocateInfo{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
        .pNext = info.hasVariableCount ? &variableCount : nullptr,
        .descriptorPool = m_handle,
        .descriptorSetCount = 1,
        .pSetLayouts = &info.layout,
    };

    VkDescriptorSet handle = VK_NULL_HANDLE;
    const VkResult result =
        m_device->GetDispatch().vkAllocateDescriptorSets(m_device->GetHandle(), &allocateInfo, &handle);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR,
                                  "Failed creating descriptor set, error: ", vk::to_string(vk::Result(result)));
        return nullptr;
    }
    // Counts are added only after a successful allocation, so a failure leaves HasRoomFor's view
    // unchanged.
    m_used += info.counts;
    ++m_setCount;
    return std::make_unique<VulkanDescriptorSet>(*m_device, handle);
}

bool VulkanDescriptorPool::Reset()
{
    const VkResult result = m_device->GetDispatch().vkResetDescriptorPool(m_device->GetHandle(), m_handle, 0);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR,
                                  "Failed resetting VulkanDescriptorPool, error: ", vk::to_string(vk::Result(result)));
        return false;
    }
    // The counts are cleared only after the driver reset succeeds; a failed reset keeps them.
    m_used = DescriptorTypeCounts{};
    m_setCount = 0;
    return true;
}

} // namespace orle
