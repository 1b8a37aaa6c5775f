#pragma once

#include "Support/RenderPassKeeper.h"

#include "Core/String.h"
#include "Engine/EnginePipelineManager.h"

#include <memory>
#include <vector>

namespace orle
{
class EngineShaderManager;
class GfxTaskProcessor;
class VulkanDevice;
class VulkanPipelineCache;
class VulkanRenderPass;
} // namespace orle

namespace orle::engine_test
{

// Stands in for the pipeline layer's manager in the engine's tests. It creates no pipelines, but what the engine
// relies on is real: the driver's pipeline cache on a file, set up with the same messages and refusals as the real
// manager and written back when the double is destroyed, and one real render pass per distinct layout for the frame
// contexts' framebuffers.
//
// Owns the cache and the render passes; points to the device and the shader manager, which outlive it. Render
// passes may be asked for from any recording thread (under the lock); SetupCaching runs once after construction and
// the destructor after every other use.
class PipelineManagerDouble final : public EnginePipelineManager
{
public:
    PipelineManagerDouble(VulkanDevice& device, EngineShaderManager& shaders, GfxTaskProcessor& tasks);
    // Saves the cache when there is one, then destroys the render passes and the cache.
    ~PipelineManagerDouble() override;

    PipelineManagerDouble(const PipelineManagerDouble&) = delete;
    PipelineManagerDouble& operator=(const PipelineManagerDouble&) = delete;

    [[nodiscard]] bool SetupCaching(const String& cacheFile) override;

    [[nodiscard]] const VulkanRenderPass* GetOrCreateRenderPass(const RenderPassLayout& layout) override;

    // "Graphic Pipeline Count: 0\nCompute Pipeline Count: 0\nRTX Pipeline Count: 0".
    [[nodiscard]] String GetStatisticsText() override;

    [[nodiscard]] EngineShaderManager& GetShaderManager() const { return *m_shaders; }
    [[nodiscard]] bool HasCache() const { return m_cache != nullptr; }
    [[nodiscard]] size_t GetRenderPassCount() const { return m_renderPasses->GetCount(); }

private:
    VulkanDevice* m_device;         // not owned
    EngineShaderManager* m_shaders; // not owned; kept because the real manager looks programs up in it
    std::unique_ptr<VulkanPipelineCache> m_cache;
    std::unique_ptr<RenderPassKeeper> m_renderPasses; // destroyed before the cache
};

} // namespace orle::engine_test
