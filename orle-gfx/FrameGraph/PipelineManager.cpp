/*
 * Keeps the render passes and graphics pipelines that passes ask for, creating each one on first
 * request and finding it again by comparing layouts or keys. CreateGraphicsPipeline looks in the
 * hash index first. On a miss it gets the render pass through GetOrCreateRenderPass, finds the
 * program, and hands both to BuildGraphicsPipeline, which feeds the program's modules, set layouts
 * and push constants plus the key's streams and state into the builder. All of this runs under the
 * recursive manager lock. The destructor saves the driver cache and writes the preload
 * configuration before it frees anything.
 */
#include "FrameGraph/PipelineManager.h"

#include "Core/ApplicationInfo.h"
#include "Core/LogScope.h"
#include "Core/Logger.h"
#include "Core/ProcessTimeBase.h"
#include "FrameGraph/PipelinePreloadConfiguration.h"
#include "Shaders/ShaderManager.h"
#include "Shaders/ShaderProgram.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanGraphicsPipelineBuilder.h"
#include "Vulkan/VulkanHardwareBuffer.h"
#include "Vulkan/VulkanPhysicalDevice.h"
#include "Vulkan/VulkanPipeline.h"
#include "Vulkan/VulkanPipelineCache.h"
#include "Vulkan/VulkanRenderPass.h"
#include "Vulkan/VulkanShaderModule.h"
#include "Vulkan/VulkanVersion.h"

#include <algorithm>
#include <optional>
#include <string>

namespace orle
{

PipelineManager::PipelineManager(VulkanDevice& device, ShaderManager& shaderManager)
    : m_device(&device)
    , m_shaderManager(&shaderManager)
{
}

PipelineManager::~PipelineManager()
{
    if(m_cache)
    {
        // Save logs its own failure; a cache that could not be written only costs the next start its warm-up.
        (void)m_cache->Save();
    }
    // The preload configuration reads the keys of m_graphicsPipelines, so it has to be written
    // before those entries are cleared below.
    SavePreloadConfigurations();
    // Pipelines go first, ray tracing, compute and then graphics, and the render passes they were
    // built for go after them.
    m_rayTracingPipelines.clear();
    m_computePipelines.clear();
    m_graphicsIndex.clear();
    m_graphicsPipelines.clear();
    m_renderPasses.clear();
    // The locks go with the members, then the cache, which is declared before them.
}

std::unique_ptr<EnginePipelineManager> PipelineManager::CreateForEngine(VulkanDevice& device,
                                                                        EngineShaderManager& shaderManager,
                                                                        GfxTaskProcessor& /*taskProcessor*/)
{
    // Only the shader layer's ShaderManager offers the FindProgram, FindModule and GetProgramName
    // lookups this class relies on.
    auto* shaders = dynamic_cast<ShaderManager*>(&shaderManager);
    if(shaders == nullptr)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::PipelineManager::CreateForEngine"),
                                  "The shader manager is not a ShaderManager, pipelines could not find their "
                                  "programs.");
        return nullptr;
    }
    return std::make_unique<PipelineManager>(device, *shaders);
}

bool PipelineManager::SetupCaching(const String& cacheFile)
{
    Logger& logger = Logger::GetInstance();
    LogScope scope(logger, LogLevel::INFO, "Setting up PipelineManager caching.");
    // The path is checked before the lock is taken, so a directory is refused without touching any
    // state.
    if(File(cacheFile).IsDirectoryPath())
    {
        logger.Log(LogLevel::ERRR, "Failed setting up PipelineManager caching, cacheFile must not be a directory.");
        return false;
    }
    // The check for an existing cache and its creation happen under one lock, so two concurrent
    // set-ups cannot both create a cache.
    ScopedRecursiveLock lock(&m_lock);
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

const VulkanRenderPass* PipelineManager::GetOrCreateRenderPass(const RenderPassLayout& layout)
{
    ScopedRecursiveLock lock(&m_lock);
    // This is a linear scan that returns the first render pass of an equal layout. A failed
    // creation stores nothing, so the next request for that layout tries again.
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

const VulkanPipeline* PipelineManager::CreateGraphicsPipeline(const GraphicsPipelineKey& key)
{
    ScopedRecursiveLock lock(&m_lock);
    // The key carries its hash, so only the bucket is searched. Full equality then separates keys
    // that share a hash, for example two keys whose states differ but whose hashes collide, which
    // both sit in the bucket in creation order.
    const auto bucket = m_graphicsIndex.find(key.GetHash());
    if(bucket != m_graphicsIndex.end())
    {
        for(const uint32_t index : bucket->second)
        {
            if(m_graphicsPipelines[index].key == key)
            {
                return m_graphicsPipelines[index].pipeline.get();
            }
        }
    }

    // This re-enters the manager lock, which is recursive, so the render pass is found or made
    // within the same critical section.
    const VulkanRenderPass* renderPass = GetOrCreateRenderPass(key.GetLayout());
    if(renderPass == nullptr)
    {
        return nullptr;
    }
    // The key holds a handle of the program, so a program found here stays until the pipeline is made.
    const ShaderProgram* program = m_shaderManager->FindProgram(key.GetProgram());
    if(program == nullptr)
    {
        Logger::GetInstance().Log(LogLevel::ERRR,
                                  "Cannot create graphics pipeline, shader program is not present in ShaderManager.");
        return nullptr;
    }

    // The time covers building, creation and storing, as the statistics report it.
    const int64_t start = ProcessTimeBase::NowNanoseconds();
    // A failed build stores nothing and records no time, so only successful creations count in the
    // statistics.
    std::unique_ptr<VulkanPipeline> pipeline = BuildGraphicsPipeline(key, *program, *renderPass);
    if(!pipeline)
    {
        return nullptr;
    }
    // The size is taken before push_back, so it is the new entry's position; with three pipelines
    // kept, the new one gets index 3.
    const uint32_t index = uint32_t(m_graphicsPipelines.size());
    m_graphicsPipelines.push_back({key, std::move(pipeline)});
    // Appending keeps each bucket in ascending index order, which is what makes the lookup above
    // find the earliest equal key first.
    m_graphicsIndex[key.GetHash()].push_back(index);
    m_graphicsTimes.Add(ProcessTimeBase::NowNanoseconds() - start);
    return m_graphicsPipelines.back().pipeline.get();
}

std::unique_ptr<VulkanPipeline> PipelineManager::BuildGraphicsPipeline(const GraphicsPipelineKey& key,
                                                                       const ShaderProgram& program,
                                                                       const VulkanRenderPass& renderPass)
{
    VulkanGraphicsPipelineBuilder builder(*m_device);
    builder.SetSpecializationConstants(key.GetConstants());
    // Every module must resolve before anything is created; one missing module abandons the whole
    // pipeline.
    for(const ModuleHandle& moduleHandle : program.GetModules())
    {
        const VulkanShaderModule* module = m_shaderManager->FindModule(moduleHandle);
        if(module == nullptr)
        {
            Logger::GetInstance().Log(
                LogLevel::ERRR, "Cannot create graphics pipeline, shader module is not present in ShaderManager.");
            return nullptr;
        }
        // A second module for one stage is refused with a warning, and Create then fails with its reason.
        (void)builder.SetShader(module->GetStage(), module->GetHandle());
    }
    for(const ShaderProgram::SetLayout& setLayout : program.GetSetLayouts())
    {
        builder.GetDescriptorSetLayouts().push_back(setLayout.layout);
    }
    // The push-constant ranges are copied whole from the program, replacing whatever the builder
    // held.
    builder.GetPushConstantRanges() = program.GetPushConstantRanges();
    for(const VertexStreamFormat& stream : key.GetStreams())
    {
        builder.AddVertexStream(stream);
    }
    const RenderPassLayout& layout = renderPass.GetLayout();
    // The state is set for as many colour attachments as the render pass layout has.
    builder.SetRenderState(key.GetState(), uint32_t(layout.colorAttachments.size()));
    builder.SetSampleCount(layout.numMultiSamples);
    // A null cache pointer is passed when SetupCaching never succeeded.
    return builder.Create(renderPass, m_cache.get());
}

PipelineStatistics PipelineManager::GetStatistics() const
{
    ScopedRecursiveLock lock(&m_lock);
    // The locks are taken in the manager, compute, ray-tracing order, which matches the documented
    // lock order.
    ScopedRecursiveLock computeLock(&m_computeLock);
    ScopedRecursiveLock rayTracingLock(&m_rayTracingLock);
    PipelineStatistics statistics;
    statistics.graphics = PipelineStatistics::Kind::Summarise(m_graphicsPipelines.size(), m_graphicsTimes);
    statistics.compute = PipelineStatistics::Kind::Summarise(m_computePipelines.size(), m_computeTimes);
    statistics.rayTracing = PipelineStatistics::Kind::Summarise(m_rayTracingPipelines.size(), m_rayTracingTimes);
    return statistics;
}

String PipelineManager::GetStatisticsText()
{
    return GetStatistics().ToString();
}

void PipelineManager::SetPreloadConfigurationFile(const File& file)
{
    ScopedRecursiveLock lock(&m_lock);
    m_preloadConfigurationFile = file;
}

void PipelineManager::SavePreloadConfigurations()
{
    ScopedRecursiveLock lock(&m_lock);
    // An empty path means no file was set, and nothing is written or logged.
    if(m_preloadConfigurationFile.GetPath().empty())
    {
        return;
    }
    Logger& logger = Logger::GetInstance();
    LogScope scope(logger, LogLevel::INFO, "Saving ", uint64_t(m_graphicsPipelines.size()),
                   " graphics pipeline preload configurations.");

    // The device and driver UUIDs are copied into the configuration so it records which device and
    // driver the pipelines were made on.
    const vk::PhysicalDeviceIDProperties& ids = m_device->GetPhysicalDevice().GetIDProperties();
    PipelinePreloadConfiguration::UUID deviceUUID{};
    PipelinePreloadConfiguration::UUID driverUUID{};
    std::copy(ids.deviceUUID.begin(), ids.deviceUUID.end(), deviceUUID.begin());
    std::copy(ids.driverUUID.begin(), ids.driverUUID.end(), driverUUID.begin());
    std::optional<Version> applicationVersion;
    // The application version is filled in only when a current ApplicationInfo exists; otherwise
    // it stays empty.
    if(const ApplicationInfo* application = ApplicationInfo::GetCurrent())
    {
        applicationVersion = application->version;
    }
    PipelinePreloadConfiguration configuration(deviceUUID, driverUUID, EngineVersion, applicationVersion);

    for(const GraphicsEntry& entry : m_graphicsPipelines)
    {
        // A program a reload has superseded has no name any more, and a name is what a preload would ask for.
        const std::optional<std::string> name = m_shaderManager->GetProgramName(entry.key.GetProgram());
        if(name)
        {
            configuration.AddGraphicsPipeline(*name, entry.key);
        }
    }

    const String text = configuration.ToText();
    // WriteAllBytes logs its failure as a warning; the run's pipelines are only described, nothing depends on it.
    (void)m_preloadConfigurationFile.WriteAllBytes(text.data(), text.size());
}

const VulkanPipelineCache* PipelineManager::GetPipelineCache() const
{
    ScopedRecursiveLock lock(&m_lock);
    // The pointer is read under the lock because SetupCaching may set it from another thread.
    return m_cache.get();
}

} // namespace orle
