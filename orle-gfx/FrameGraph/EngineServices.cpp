#include "FrameGraph/EngineServices.h"

#include "Engine/GraphicsEngine.h"
#include "Shaders/ShaderManager.h"

namespace orle
{

EngineServices EngineServices::FromEngine(GraphicsEngine& engine)
{
    EngineServices services;
    services.syncManager = engine.GetSyncManager();
    services.shaderManager = dynamic_cast<ShaderManager*>(engine.GetShaderManager());
    services.pipelineManager = engine.GetPipelineManager();
    services.imageManager = engine.GetImageManager();
    services.bufferManager = engine.GetBufferManager();
    services.transferManager = engine.GetTransferManager();
    services.engine = &engine;
    return services;
}

} // namespace orle
