#include "Support/PipelineManagerDouble.h"

#include "Core/File.h"
#include "Core/LogScope.h"
#include "Vulkan/RenderPassLayout.h"
#include "Vulkan/VulkanPipelineCache.h"
#include "Vulkan/VulkanRenderPass.h"

#include <mutex>

namespace orle::engine_test
{

PipelineManagerDouble::PipelineManagerDouble(VulkanDevice& device, EngineShaderManager& shaders,
                                             GfxTaskProcessor& /*tasks*/)
    : m_device(&device)
    , m_shaders(&shaders)
{
}

PipelineManagerDouble::~PipelineManagerDouble()
{
    if(m_cache)
    {
        // Save logs its own failure; a cache that could not be written only costs the next start its warm-up.
        (void)m_cache->Save();
    }
    m_renderPasses.clear();
    m_cache.reset();
}

bool PipelineManagerDouble::SetupCaching(const String& cacheFile)
{
    Logger& logger = Logger::GetInstance();
    LogScope scope(logger, LogLevel::INFO, "Setting up PipelineManager caching.");
    if(File(cacheFile).IsDirectoryPath())
    {
        logger.Log(LogLevel::ERRR, "Failed setting up PipelineManager caching, cacheFile must not be a directory.");
        return false;
    }
    if(m_cache)
    {
        logger.Log(LogLevel::ERRR, "Failed setting up PipelineManager caching, caching was already set up.");
        return false;
    }
    m_cache = VulkanPipelineCache::Create(*m_device, cacheFile);
    if(!m_cache)
    {
        scope.EndWithMessage(LogLevel::ERRR, "Failed setting up PipelineManager caching, cache creation failed.");
        return false;
    }
    scope.EndWithMessage(LogLevel::INFO, "Successfully set up PipelineManager caching.");
    return true;
}

const VulkanRenderPass* PipelineManagerDouble::GetOrCreateRenderPass(const RenderPassLayout& layout)
{
    std::lock_guard<RecursiveLock> guard(m_lock);
    for(const std::unique_ptr<VulkanRenderPass>& renderPass : m_renderPasses)
    {
        if(renderPass->GetLayout() == layout)
        {
            return renderPass.get();
        }
    }
    std::unique_ptr<VulkanRenderPass> renderPass = VulkanRenderPass::Create(*m_device, layout);
    if(!renderPass)
    {
        return nullptr;
    }
    m_renderPasses.push_back(std::move(renderPass));
    return m_renderPasses.back().get();
}

String PipelineManagerDouble::GetStatisticsText()
{
    return "Graphic Pipeline Count: 0\nCompute Pipeline Count: 0\nRTX Pipeline Count: 0";
}

size_t PipelineManagerDouble::GetRenderPassCount()
{
    std::lock_guard<RecursiveLock> guard(m_lock);
    return m_renderPasses.size();
}

} // namespace orle::engine_test
