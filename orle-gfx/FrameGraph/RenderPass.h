#pragma once

namespace orle
{

class FrameData;
class PassBuilder;
class PassProcessor;
class PassProcessorCompute;
class PassProcessorGfx;

// One pass of a frame: the interface the application's passes implement. A pass declares the images it renders into
// in Setup, which the frame graph runs while the pass is added (FrameGraph::AddPass), and records commands in the
// three recording hooks, which the pass's render task runs when the frame executes: PreRender on the task's command
// buffer before the Vulkan render pass begins, Render inside it, PostRender after it has ended. Setup only declares
// and the hooks only record.
//
// A pass added through FrameGraphBuilder::AddPass belongs to the frame graph of that frame, which deletes it at the
// end of the frame; one added by reference stays its caller's and must live until that frame's
// FrameGraph::WaitForCompletion. All hooks run on the render thread (the engine's task processor runs each task at
// once); a pass's hooks never run at the same time as its set-up.
class RenderPass
{
public:
    virtual ~RenderPass() = default;

    // Declares the pass's output attachments for this frame through the builder; the frame's outputs are found in
    // the frame data (FrameData::Get<OutputSetup>).
    virtual void Setup(PassBuilder& builder, FrameData& frameData) = 0;
    virtual void PreRender(PassProcessor& /*processor*/, FrameData& /*frameData*/) {}
    // Records the pass's drawing inside the Vulkan render pass of its attachments.
    virtual void Render(PassProcessorGfx& processor, FrameData& frameData) = 0;
    // What a compute pass records in place of Render; the frame graph makes no compute passes yet.
    virtual void RenderCompute(PassProcessorCompute& /*processor*/, FrameData& /*frameData*/) {}
    virtual void PostRender(PassProcessor& /*processor*/, FrameData& /*frameData*/) {}

    // For log lines and the graph dump.
    [[nodiscard]] virtual const char* GetName() const { return "Unnamed Render Pass"; }

protected:
    RenderPass() = default;
    RenderPass(const RenderPass&) = default;
    RenderPass& operator=(const RenderPass&) = default;
};

} // namespace orle
