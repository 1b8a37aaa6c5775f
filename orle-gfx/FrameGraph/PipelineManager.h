#pragma once

#include "Core/File.h"
#include "Core/RecursiveLock.h"
#include "Core/String.h"
#include "Engine/EnginePipelineManager.h"
#include "Engine/ResourceHandles.h"
#include "FrameGraph/GraphicsPipelineKey.h"
#include "FrameGraph/PipelineStatistics.h"
#include "Vulkan/SpecializationConstants.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace orle
{

class EngineShaderManager;
class GfxTaskProcessor;
class ShaderManager;
class ShaderProgram;
class VulkanDevice;
class VulkanHardwareBuffer;
class VulkanPipeline;
class VulkanPipelineCache;
class VulkanRenderPass;

// The engine's single owner of Vulkan render passes and graphics pipelines. A pass about to draw asks for the
// render pass of its layout and the pipeline of its GraphicsPipelineKey; the manager returns the object it made for
// an equal description before (the first one made, when several are equal), or makes one and keeps it. Nothing is
// evicted: every render pass and pipeline lives until the manager goes, so the pointers it hands out stay valid as
// long as the manager. It also owns the driver's pipeline cache, loaded from a file by SetupCaching and written back
// at destruction, keeps the creation counts and times for the engine's statistics text, and, when given a
// preload-configuration file, describes every pipeline it created in that file at destruction.
//
// Owns the render passes, the pipelines with their keys (and through them a handle of each program), the pipeline
// cache and the lookup index. Points to the device and the shader manager, which must outlive it (the destructor
// still asks the shader manager for program names).
//
// Threads: passes may record on several threads at once, so every operation takes its lock. The manager lock
// (recursive: pipeline creation asks for the render pass under it) guards the render passes, the graphics
// pipelines, their index and creation times, the cache pointer and the preload file; creation happens under it, so
// two threads asking for the same new key get the same pipeline. The compute and ray-tracing locks guard their own
// lists. Lock order: manager, compute, ray tracing, then the shader manager's locks, which are taken one at a time
// under the manager lock and never the other way round.
//
// Lookup: the pipelines are kept in creation order and indexed by their keys' hashes; a request hashes nothing (the
// key carries its hash), finds the pipelines of that hash and takes the first one, in creation order, whose key is
// equal. Render passes are few and are scanned in creation order.
class PipelineManager final : public EnginePipelineManager
{
public:
    // A cached graphics pipeline with the key it was made for.
    struct GraphicsEntry
    {
        GraphicsPipelineKey key;
        std::unique_ptr<VulkanPipeline> pipeline;
    };

    // Nothing in the viewer creates compute or ray-tracing pipelines yet; their lists exist so that the statistics
    // and the order of destruction already cover them.
    struct ComputeEntry
    {
        ProgramHandle program;
        SpecializationConstants constants;
        std::unique_ptr<VulkanPipeline> pipeline;
    };

    struct RayTracingEntry
    {
        ProgramHandle program;
        SpecializationConstants constants;
        std::unique_ptr<VulkanPipeline> pipeline;
        std::unique_ptr<VulkanHardwareBuffer> shaderBindingTable;
    };

    // Empty lists, no pipeline cache, no preload-configuration file.
    PipelineManager(VulkanDevice& device, ShaderManager& shaderManager);
    // Saves the pipeline cache when there is one, writes the preload configuration when a file is set, destroys the
    // pipelines (ray tracing, compute, graphics) and the render passes, then the cache. No other thread may use the
    // manager any more, and no GPU work that uses its objects may still be running.
    ~PipelineManager() override;

    PipelineManager(const PipelineManager&) = delete;
    PipelineManager& operator=(const PipelineManager&) = delete;

    // The engine's factory of the pipeline manager (EngineComponentFactories::createPipelineManager). The shader
    // manager must be the shader layer's ShaderManager, in which programs are looked up; another one is refused with
    // the error "orle::PipelineManager::CreateForEngine: The shader manager is not a ShaderManager, pipelines could
    // not find their programs." and null. The task processor is not used.
    [[nodiscard]] static std::unique_ptr<EnginePipelineManager>
    CreateForEngine(VulkanDevice& device, EngineShaderManager& shaderManager, GfxTaskProcessor& taskProcessor);

    // Creates the pipeline cache on the file, loading the file's contents when it exists, inside a log section
    // "Setting up PipelineManager caching.". Refuses, with an error and false, a directory path ("...cacheFile must
    // not be a directory.") and a second set-up ("...caching was already set up.", the first cache stays). Ends
    // with "Successfully set up PipelineManager caching." or the error "Failed setting up PipelineManager caching,
    // cache creation failed.". Without a cache, pipelines are still created, only without cached data.
    [[nodiscard]] bool SetupCaching(const String& cacheFile) override;

    // The kept render pass of an equal layout, else a new one that is kept from now on; null when the device layer
    // could not create it (it logged why; nothing is kept, and the next request tries again).
    [[nodiscard]] const VulkanRenderPass* GetOrCreateRenderPass(const RenderPassLayout& layout) override;

    // The kept pipeline of an equal key, else a new one made from the key's program (looked up in the shader
    // manager), constants, streams and state, for the render pass of its layout, with the pipeline cache when there
    // is one. Null, with nothing kept, when the render pass cannot be made (no message here), when the shader
    // manager does not hold the program ("Cannot create graphics pipeline, shader program is not present in
    // ShaderManager.", every time it is asked for) or one of its modules ("Cannot create graphics pipeline, shader
    // module is not present in ShaderManager."), or when the driver refuses the pipeline (the builder logged why).
    // The caller keeps its key; the manager stores a copy.
    [[nodiscard]] const VulkanPipeline* CreateGraphicsPipeline(const GraphicsPipelineKey& key);

    [[nodiscard]] PipelineStatistics GetStatistics() const;
    // PipelineStatistics::ToString.
    [[nodiscard]] String GetStatisticsText() override;

    // The file the destructor describes the created pipelines in; an empty file (the default) writes nothing.
    void SetPreloadConfigurationFile(const File& file);

    // Writes the preload configuration of every graphics pipeline created so far to the preload-configuration file,
    // in a log section "Saving <n> graphics pipeline preload configurations."; pipelines whose program the shader
    // manager cannot name (superseded by a reload) are left out. Does nothing without a file. The destructor calls
    // it, after saving the cache; a write failure is only logged (by File::WriteAllBytes).
    void SavePreloadConfigurations();

    // Null until SetupCaching succeeded.
    [[nodiscard]] const VulkanPipelineCache* GetPipelineCache() const;
    [[nodiscard]] ShaderManager& GetShaderManager() const { return *m_shaderManager; }

private:
    // Builds and creates the pipeline of a key that has none yet. The caller holds the manager lock.
    [[nodiscard]] std::unique_ptr<VulkanPipeline> BuildGraphicsPipeline(const GraphicsPipelineKey& key,
                                                                        const ShaderProgram& program,
                                                                        const VulkanRenderPass& renderPass);

    VulkanDevice* m_device;                       // not owned
    ShaderManager* m_shaderManager;               // not owned
    std::unique_ptr<VulkanPipelineCache> m_cache; // destroyed last
    mutable RecursiveLock m_lock{"PipelineManager"};
    // Guarded by m_lock, as is m_cache once other threads use the manager.
    File m_preloadConfigurationFile;
    std::vector<std::unique_ptr<VulkanRenderPass>> m_renderPasses;
    std::vector<GraphicsEntry> m_graphicsPipelines;
    // Key hash -> indices into m_graphicsPipelines, ascending (creation order).
    std::unordered_map<uint64_t, std::vector<uint32_t>> m_graphicsIndex;
    PipelineStatistics::CreationTimes m_graphicsTimes;
    mutable RecursiveLock m_computeLock{"PipelineManager::Compute"};
    std::vector<ComputeEntry> m_computePipelines; // guarded by m_computeLock
    PipelineStatistics::CreationTimes m_computeTimes;
    mutable RecursiveLock m_rayTracingLock{"PipelineManager::RayTracing"};
    std::vector<RayTracingEntry> m_rayTracingPipelines; // guarded by m_rayTracingLock
    PipelineStatistics::CreationTimes m_rayTracingTimes;
};

} // namespace orle
