/*
 * Implements the pipeline-manager double. The constructor makes the render-pass keeper at once,
 * and SetupCaching may later add a pipeline cache on a file. Render-pass lookups go straight to
 * the keeper, and the destructor saves the cache before tearing both down.
 */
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
    , m_renderPasses(std::make_unique<RenderPassKeeper>(device))
{
}

PipelineManagerDouble::~PipelineManagerDouble()
{
    if(m_cache)
    {
        // Save logs its own failure; a cache that could not be written only costs the next start its warm-up.
        (void)m_cache->Save();
    }
    // The order is explicit: render passes first, then the cache, as the header's field comment
    // asks.
    m_renderPasses.reset();
    m_cache.reset();
}

bool PipelineManagerDouble::SetupCaching(const String& cacheFile)
{
    Logger& logger = Logger::GetInstance();
    LogScope scope(logger, LogLevel::INFO, "Setting up PipelineManager caching.");
    // A directory path is refused before the already-set-up check, so it gets its own message even
    // on a second call.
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
    // Create gives null on failure, which ends the scope with an error and leaves m_cache empty,
    // so a later call may try again.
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
    return m_renderPasses->GetOrCreateRenderPass(layout);
}

String PipelineManagerDouble::GetStatisticsText()
{
    return "Graphic Pipeline Count: 0\nCompute Pipeline Count: 0\nRTX Pipeline Count: 0";
}

} // namespace orle::engine_test
