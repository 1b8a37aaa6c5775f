#pragma once

#include "App/RenderThread.h"
#include "Draw2D/ClearPass.h"
#include "Engine/RenderStrategy.h"

namespace orle::vulkan_view_demo
{

// The demo's frame: every output of the frame cleared to one colour, so that a screenshot shows exactly where the
// engine drew. It also wants every frame, so that the render thread draws continuously (at its frame-rate cap) and
// the view's moves, its destruction and the program's end all happen while frames render. A plain object without
// state besides its colour; called on the render thread.
class ClearStrategy final : public RenderStrategy, public FrameDemand
{
public:
    explicit ClearStrategy(const ClearPass::Colour& colour)
        : m_colour(colour)
    {
    }

    void BuildFrameGraph(FrameGraphBuilder& builder, FrameData& frameData) override;
    bool IsFrameWanted() override { return true; }

private:
    ClearPass::Colour m_colour;
};

} // namespace orle::vulkan_view_demo
