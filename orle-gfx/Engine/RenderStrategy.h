#pragma once

namespace orle
{

class FrameData;
class FrameGraphBuilder;

// The application's hooks into the engine's frame step, called on the render thread in this order: BeginFrame
// (before the context's previous frame is waited for, so the frame data still holds that frame's values),
// BuildFrameGraph (adds the frame's passes), BeforeCompile, AfterExecute (whatever compiling and executing gave),
// EndFrame. A frame without outputs calls only BeginFrame and EndFrame. Never deleted through this interface, which
// has no virtual destructor: implementations are final classes.
class RenderStrategy
{
public:
    virtual void BeginFrame(FrameData& /*frameData*/) {}
    virtual void BuildFrameGraph(FrameGraphBuilder& builder, FrameData& frameData) = 0;
    virtual void BeforeCompile(FrameData& /*frameData*/) {}
    virtual void AfterExecute(FrameData& /*frameData*/) {}
    virtual void EndFrame(FrameData& /*frameData*/) {}

protected:
    RenderStrategy() = default;
    ~RenderStrategy() = default;
    RenderStrategy(const RenderStrategy&) = default;
    RenderStrategy& operator=(const RenderStrategy&) = default;
};

} // namespace orle
