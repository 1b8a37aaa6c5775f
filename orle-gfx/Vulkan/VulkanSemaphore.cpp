/*
 * Creates and destroys one binary VkSemaphore through the device's dispatch table. Create builds
 * the object before the Vulkan call, so a failed call leaves only the destructor's null check to
 * run.
 */
#include "Vulkan/VulkanSemaphore.h"

#include "Core/Logger.h"
#include "Vulkan/VulkanDevice.h"

namespace orle
{

std::unique_ptr<VulkanSemaphore> VulkanSemaphore::Create(const VulkanDevice& device)
{
    // No flags and no chained structure, so the driver makes a plain binary semaphore.
    const VkSemaphoreCreateInfo createInfo{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};

    std::unique_ptr<VulkanSemaphore> semaphore(new VulkanSemaphore(device));
    const VkResult result =
        device.GetDispatch().vkCreateSemaphore(device.GetHandle(), &createInfo, nullptr, &semaphore->m_handle);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR,
                                  "Failed creating semaphore, error: ", vk::to_string(vk::Result(result)));
        return nullptr;
    }
    return semaphore;
}

VulkanSemaphore::VulkanSemaphore(const VulkanDevice& device)
    : m_device(&device)
{
}

VulkanSemaphore::~VulkanSemaphore()
{
    // The handle stays null when the object is never filled in.
    if(m_handle != VK_NULL_HANDLE)
    {
        m_device->GetDispatch().vkDestroySemaphore(m_device->GetHandle(), m_handle, nullptr);
    }
}

} // namespace orle
