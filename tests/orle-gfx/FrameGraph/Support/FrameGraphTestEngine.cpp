/*
 * Wraps the test engine's factory so that it builds the real shader manager, pipeline manager and
 * frame graph, then runs the caller's own adjustment.
 */
#include "Support/FrameGraphTestEngine.h"

#include "FrameGraph/FrameGraph.h"
#include "FrameGraph/PipelineManager.h"
#include "Shaders/ShaderManager.h"

namespace orle::framegraph_test
{

std::unique_ptr<engine_test::TestEngine> CreateFrameGraphTestEngine(engine_test::TestEngineOptions options)
{
    // The caller's adjustment is moved out before adjustFactories is replaced, so the new lambda
    // can run it last and the caller's choice wins.
    std::function<void(EngineComponentFactories&)> callerAdjustment = std::move(options.adjustFactories);
    options.adjustFactories = [callerAdjustment](EngineComponentFactories& factories)
    {
        factories.createShaderManager = &ShaderManager::CreateForEngine;
        factories.createPipelineManager = &PipelineManager::CreateForEngine;
        factories.createFrameGraph = &FrameGraph::CreateForEngine;
        if(callerAdjustment)
        {
            callerAdjustment(factories);
        }
    };
    return engine_test::TestEngine::Create(options);
}

} // namespace orle::framegraph_test
