#pragma once

#include "App/RenderThread.h"
#include "Draw2D/ClearPass.h"
#include "Engine/Outputs/GfxOutputID.h"
#include "Engine/RenderStrategy.h"

#include <mutex>

namespace orle::panels_showcase
{

// The showcase's frame: the timeline's output, and only that one, cleared to one colour, so that a screenshot shows
// exactly where the engine drew into the session view. Which output is the timeline's comes from the timeline
// component's announcement (SetTarget, on the GUI thread); until then frames render nothing. It wants every frame,
// so that the render thread draws continuously at its frame-rate cap.
//
// Owns its colour and the target id behind a mutex, which the GUI thread holds to set it and the render thread to
// read it once per frame.
class TimelineClearStrategy final : public RenderStrategy, public FrameDemand
{
public:
    explicit TimelineClearStrategy(const ClearPass::Colour& colour)
        : m_colour(colour)
    {
    }

    // The output to clear; an empty id stops the clearing. GUI thread.
    void SetTarget(const GfxOutputID& id);

    // Render thread.
    void BuildFrameGraph(FrameGraphBuilder& builder, FrameData& frameData) override;
    bool IsFrameWanted() override { return true; }

private:
    [[nodiscard]] GfxOutputID GetTarget() const;

    ClearPass::Colour m_colour;
    mutable std::mutex m_targetLock;
    GfxOutputID m_target; // guarded by m_targetLock
};

} // namespace orle::panels_showcase
