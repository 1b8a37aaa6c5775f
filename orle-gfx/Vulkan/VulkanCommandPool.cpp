/*
 * Creates, resets and destroys one Vulkan command pool for a queue family; the flags chosen at
 * creation decide whether its command buffers can be reset one at a time.
 */
#include "Vulkan/VulkanCommandPool.h"

#include "Core/Logger.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanQueueFamily.h"

namespace orle
{

std::unique_ptr<VulkanCommandPool> VulkanCommandPool::Create(const VulkanDevice& device, VulkanQueueFamily& family,
                                                             CommandBufferReset reset)
{
    // Transient is always set. The individual-reset flag is added only for
    // CommandBufferReset::Individually, so with WithPool only Reset returns the buffers to the
    // initial state.
    VkCommandPoolCreateFlags flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    if(reset == CommandBufferReset::Individually)
    {
        flags |= VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    }
    const VkCommandPoolCreateInfo createInfo{
        .sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
        .flags = flags,
        .queueFamilyIndex = family.GetFamilyIndex(),
    };

    // Built before creation, so the driver writes the handle straight into the member that the
    // destructor destroys.
    std::unique_ptr<VulkanCommandPool> pool(new VulkanCommandPool(device, family));
    const VkResult result =
        device.GetDispatch().vkCreateCommandPool(device.GetHandle(), &createInfo, nullptr, &pool->m_handle);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed creating VulkanCommandPool with creation flags ",
                                  vk::to_string(vk::CommandPoolCreateFlags(flags)),
                                  ", error: ", vk::to_string(vk::Result(result)));
        return nullptr;
    }
    return pool;
}

VulkanCommandPool::VulkanCommandPool(const VulkanDevice& device, VulkanQueueFamily& family)
    : m_device(&device)
    , m_family(&family)
{
}

VulkanCommandPool::~VulkanCommandPool()
{
    if(m_handle != VK_NULL_HANDLE)
    {
        m_device->GetDispatch().vkDestroyCommandPool(m_device->GetHandle(), m_handle, nullptr);
    }
}

bool VulkanCommandPool::Reset()
{
    // Flags of 0 keep the pool's memory for reuse instead of releasing it to the system; every
    // buffer allocated from the pool goes back to the initial state.
    const VkResult result = m_device->GetDispatch().vkResetCommandPool(m_device->GetHandle(), m_handle, 0);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR,
                                  "Failed resetting VulkanCommandPool, error: ", vk::to_string(vk::Result(result)));
        return false;
    }
    return true;
}

} // namespace orle
