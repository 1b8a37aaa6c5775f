/*
 * Wraps one VkFence through the device's dispatch table. Create makes it with no flags, Wait
 * blocks on it and Reset clears it, and each logs and reports any Vulkan error. The object holds a
 * non-owning pointer to the device, and the destructor destroys the fence through it, so the
 * device must outlive the fence.
 */
#include "Vulkan/VulkanFence.h"

#include "Core/Logger.h"
#include "Vulkan/VulkanDevice.h"

#include <cstdint>

namespace orle
{

std::unique_ptr<VulkanFence> VulkanFence::Create(const VulkanDevice& device)
{
    // With no flags the fence starts unsignalled, so the first Wait returns only once a submission
    // has signalled it.
    const VkFenceCreateInfo createInfo{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};

    std::unique_ptr<VulkanFence> fence(new VulkanFence(device));
    const VkResult result =
        device.GetDispatch().vkCreateFence(device.GetHandle(), &createInfo, nullptr, &fence->m_handle);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed creating fence with creation flags ",
                                  vk::to_string(vk::FenceCreateFlags(createInfo.flags)),
                                  ", error: ", vk::to_string(vk::Result(result)));
        return nullptr;
    }
    return fence;
}

VulkanFence::VulkanFence(const VulkanDevice& device)
    : m_device(&device)
{
}

VulkanFence::~VulkanFence()
{
    if(m_handle != VK_NULL_HANDLE)
    {
        m_device->GetDispatch().vkDestroyFence(m_device->GetHandle(), m_handle, nullptr);
    }
}

bool VulkanFence::Wait() const
{
    // Waits on this single fence with the largest timeout. Any result other than success is
    // treated as a failure.
    const VkResult result =
        m_device->GetDispatch().vkWaitForFences(m_device->GetHandle(), 1, &m_handle, VK_TRUE, UINT64_MAX);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(
            LogLevel::ERRR, "Failed waiting for fence with no timeout, error: ", vk::to_string(vk::Result(result)));
        return false;
    }
    return true;
}

bool VulkanFence::Reset() const
{
    // Resets only this one fence; a failure leaves the caller unable to rely on its state.
    const VkResult result = m_device->GetDispatch().vkResetFences(m_device->GetHandle(), 1, &m_handle);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed resetting fence, error: ", vk::to_string(vk::Result(result)));
        return false;
    }
    return true;
}

} // namespace orle
