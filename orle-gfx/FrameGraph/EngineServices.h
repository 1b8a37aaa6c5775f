#pragma once

namespace orle
{

class BufferManager;
class GraphicsEngine;
class ImageManager;
class PipelineManager;
class ShaderManager;
class SyncManager;
class TransferManager;

// The engine's managers that a frame graph, its render tasks and the pass processors reach: seven pointers, copied
// unchanged from the graph into every task and processor, so that recording code never goes through the engine. The
// shader and pipeline managers are the upper layers' own classes, which the engine only knows through its
// interfaces. Points to all of them; owns nothing. A plain value, read by the render thread and any recording
// thread; the managers guard themselves.
struct EngineServices
{
    SyncManager* syncManager = nullptr;
    // Null when the engine's shader manager is not the shader layer's (the engine tests' double).
    ShaderManager* shaderManager = nullptr;
    // Null when the engine's pipeline manager is not the pipeline layer's (the engine tests' double): render passes
    // and pipelines then cannot be had, and passes record no drawing.
    PipelineManager* pipelineManager = nullptr;
    ImageManager* imageManager = nullptr;
    BufferManager* bufferManager = nullptr;
    TransferManager* transferManager = nullptr;
    GraphicsEngine* engine = nullptr;

    // The managers of an engine whose managers have been made (the frame graphs are made after them).
    [[nodiscard]] static EngineServices FromEngine(GraphicsEngine& engine);
};

} // namespace orle
