#pragma once

#include "Support/HeadlessVulkanContext.h"

#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanCommandPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orle::vulkan_test
{

// Empty, recorded command buffers of one family, each submitted at most once, so that every submission a queue test
// makes is one the driver and the validation layer accept.
class RecordedCommandBuffers
{
public:
    RecordedCommandBuffers(const VulkanDevice& device, VulkanQueueFamily& family)
        : m_pool(VulkanCommandPool::Create(device, family, CommandBufferReset::WithPool))
    {
    }

    const VulkanCommandBuffer* Next()
    {
        if(!m_pool)
        {
            ADD_FAILURE() << "no command pool";
            return nullptr;
        }
        std::unique_ptr<VulkanCommandBuffer> buffer = VulkanCommandBuffer::Create(*m_pool);
        if(!buffer || !buffer->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) || !buffer->End())
        {
            ADD_FAILURE() << "could not record a command buffer";
            return nullptr;
        }
        m_buffers.push_back(std::move(buffer));
        return m_buffers.back().get();
    }

private:
    std::unique_ptr<VulkanCommandPool> m_pool;
    std::vector<std::unique_ptr<VulkanCommandBuffer>> m_buffers; // destroyed before the pool
};

} // namespace orle::vulkan_test
