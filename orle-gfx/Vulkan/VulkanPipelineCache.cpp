/*
 * Keeps a driver pipeline cache whose contents persist in one file. Create reads the file, if
 * present, as the cache's initial data and creates the VkPipelineCache. Save later asks the driver
 * for the cache bytes and writes them over the same path. A null handle marks a cache that was
 * never created, and the destructor skips it.
 */
#include "Vulkan/VulkanPipelineCache.h"

#include "Core/File.h"
#include "Core/LogScope.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanEnumeration.h"

#include <optional>
#include <vector>

namespace orle
{

VulkanPipelineCache::VulkanPipelineCache(const VulkanDevice& device, const String& path)
    : m_device(&device)
    , m_path(path)
{
}

VulkanPipelineCache::~VulkanPipelineCache()
{
    if(m_handle != VK_NULL_HANDLE)
    {
        m_device->GetDispatch().vkDestroyPipelineCache(m_device->GetHandle(), m_handle, nullptr);
    }
}

std::unique_ptr<VulkanPipelineCache> VulkanPipelineCache::Create(const VulkanDevice& device, const String& path)
{
    Logger& logger = Logger::GetInstance();
    LogScope scope(logger, LogLevel::INFO, "Creating VulkanPipelineCache for file '", path, "'.");
    const File file(path);
    std::vector<uint8_t> data;
    if(file.Exists())
    {
        // A file that cannot be read is reported by the reader and gives an empty cache.
        std::optional<std::vector<uint8_t>> bytes = file.ReadAllBytes();
        if(bytes)
        {
            data = std::move(*bytes);
        }
    }
    else
    {
        logger.Log(LogLevel::WARN, "Cache file doesn't exist, no information will be loaded. (This is expected on "
                                   "first run or driver/gpu change)");
    }

    std::unique_ptr<VulkanPipelineCache> cache(new VulkanPipelineCache(device, path));
    VkPipelineCacheCreateInfo createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
    createInfo.initialDataSize = data.size();
    // Empty data passes size 0 and a null pointer, so the driver starts an empty cache.
    createInfo.pInitialData = data.empty() ? nullptr : data.data();
    const VkResult result =
        device.GetDispatch().vkCreatePipelineCache(device.GetHandle(), &createInfo, nullptr, &cache->m_handle);
    if(result != VK_SUCCESS)
    {
        // Cleared so that the destructor, which runs when the unique_ptr is dropped on return,
        // does not destroy a handle that was never made.
        cache->m_handle = VK_NULL_HANDLE;
        logger.Log(LogLevel::ERRR, "VulkanPipelineCache creation failed. Error: ", VulkanResultText(result));
        return nullptr;
    }
    logger.Log(LogLevel::INFO, "VulkanPipelineCache creation successful.");
    return cache;
}

bool VulkanPipelineCache::Save()
{
    Logger& logger = Logger::GetInstance();
    LogScope scope(logger, LogLevel::INFO, "Saving VulkanPipelineCache to '", m_path, "'.");
    const VulkanDispatch& dispatch = m_device->GetDispatch();
    std::vector<uint8_t> data;
    VkResult result = VK_SUCCESS;
    // Two-call pattern: the first call gets the size and the second fills the buffer.
    // VK_INCOMPLETE means the buffer held less than the whole cache, so the loop asks for the size
    // again and retries.
    do
    {
        size_t size = 0;
        result = dispatch.vkGetPipelineCacheData(m_device->GetHandle(), m_handle, &size, nullptr);
        if(result != VK_SUCCESS)
        {
            break;
        }
        data.resize(size);
        if(size == 0)
        {
            break;
        }
        result = dispatch.vkGetPipelineCacheData(m_device->GetHandle(), m_handle, &size, data.data());
        // Trims the buffer to the number of bytes the driver actually wrote.
        data.resize(size);
    } while(result == VK_INCOMPLETE);
    if(result != VK_SUCCESS)
    {
        scope.EndWithMessage(LogLevel::ERRR,
                             "Saving failed, could not get cached data. Error: ", VulkanResultText(result));
        return false;
    }
    const File file(m_path);
    // Deleting the old file keeps the next Create from loading data that no longer matches the
    // cache; the delete's result is ignored.
    if(data.empty())
    {
        if(file.Exists())
        {
            (void)file.DeleteFile();
        }
        scope.EndWithMessage(LogLevel::INFO, "No cached data is available, nothing to save.");
        return true;
    }
    if(!file.WriteAllBytes(data.data(), data.size()))
    {
        return false;
    }
    scope.EndWithMessage(LogLevel::INFO, "Successfully saved ", uint64_t(data.size()), " bytes of cached data.");
    return true;
}

} // namespace orle
