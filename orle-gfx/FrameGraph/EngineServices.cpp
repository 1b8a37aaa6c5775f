/*
 * Fills a services record from the engine's getters: one pointer per manager, plus the engine
 * itself.
 */
#include "FrameGraph/EngineServices.h"

#include "Engine/GraphicsEngine.h"
#include "FrameGraph/PipelineManager.h"
#include "Shaders/ShaderManager.h"

namespace orle
{

EngineServices EngineServices::FromEngine(GraphicsEngine& engine)
{
    EngineServices services;
    services.syncManager = engine.GetSyncManager();
    // A failed dynamic_cast leaves the pointer null instead of failing the call, and the pipeline
    // manager below behaves the same way.
    services.shaderManager = dynamic_cast<ShaderManager*>(engine.GetShaderManager());
    services.pipelineManager = dynamic_cast<PipelineManager*>(engine.GetPipelineManager());
    services.imageManager = engine.GetImageManager();
    services.bufferManager = engine.GetBufferManager();
    services.transferManager = engine.GetTransferManager();
    services.engine = &engine;
    return services;
}

} // namespace orle
