/*
 * Builds the engine's component factories from the test doubles: each factory is a lambda the
 * engine calls to make one component, and the frame-graph factory hands every graph it makes the
 * shared control and the next context index.
 */
#include "Support/EngineDoubles.h"

#include "Support/ClearingFrameGraph.h"
#include "Support/PipelineManagerDouble.h"
#include "Support/ShaderManagerDouble.h"

#include <cstddef>

namespace orle::engine_test
{

EngineComponentFactories MakeDoubleFactories(ClearingFrameGraphControl& control, std::vector<std::string>* collectLog)
{
    EngineComponentFactories factories;
    factories.createShaderManager = [collectLog](VulkanDevice& device, GraphicsEngine& engine, ImageManager& images)
    {
        auto shaders = std::make_unique<ShaderManagerDouble>(device, engine, images);
        // A null log is passed on as it is, and Collect then appends nothing.
        shaders->SetCollectLog(collectLog);
        return std::unique_ptr<EngineShaderManager>(std::move(shaders));
    };
    factories.createPipelineManager = [](VulkanDevice& device, EngineShaderManager& shaders, GfxTaskProcessor& tasks)
    {
        return std::unique_ptr<EnginePipelineManager>(std::make_unique<PipelineManagerDouble>(device, shaders, tasks));
    };
    // Each copy of the factories numbers its own graphs, so an engine made from a fresh copy starts again at 0.
    factories.createFrameGraph = [&control, nextIndex = size_t(0)](VulkanDevice& device, FrameContext& frameContext,
                                                                   GraphicsEngine& /*engine*/,
                                                                   GfxTaskProcessor& /*tasks*/) mutable
    {
        // The index is read before the increment, so the first graph made gets 0 and the second
        // gets 1.
        return std::unique_ptr<EngineFrameGraph>(
            std::make_unique<ClearingFrameGraph>(device, frameContext, control, nextIndex++));
    };
    return factories;
}

} // namespace orle::engine_test
