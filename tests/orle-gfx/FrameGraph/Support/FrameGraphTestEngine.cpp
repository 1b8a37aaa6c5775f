#include "Support/FrameGraphTestEngine.h"

#include "FrameGraph/FrameGraph.h"

namespace orle::framegraph_test
{

std::unique_ptr<engine_test::TestEngine> CreateFrameGraphTestEngine(engine_test::TestEngineOptions options)
{
    std::function<void(EngineComponentFactories&)> callerAdjustment = std::move(options.adjustFactories);
    options.adjustFactories = [callerAdjustment](EngineComponentFactories& factories)
    {
        if(callerAdjustment)
        {
            callerAdjustment(factories);
        }
        factories.createFrameGraph = &FrameGraph::CreateForEngine;
    };
    return engine_test::TestEngine::Create(options);
}

} // namespace orle::framegraph_test
