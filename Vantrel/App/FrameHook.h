#pragma once

#include "App/RenderThread.h"
#include "Engine/Outputs/GfxOutputID.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orle
{

class EngineStatsOverlay;
class FrameData;
class FrameGraphBuilder;
class InputQueue;
class SnapshotSlot;
class ViewLoadProgress;
class VtView;
class WidgetViewPass;
struct StateSnapshot;

// The application's side of each frame, on the render thread: takes the newest session state from the state
// controller, fills in the render fields the views read (visible span, pixel scale), feeds the queued input to the
// shown view and adds the frame's passes: only a clear of the first output while the timeline has no area, the
// load-progress view while a file loads (input then stays queued), else the shown view; the statistics overlay on
// top when it is switched on. Nothing is drawn before the timeline's output has been announced.
//
// It also keeps the render thread idle while nothing changes (FrameDemand): a frame is wanted for a session state
// that differs from the one last drawn, queued input, a live timeline (it follows the clock), the statistics overlay
// and a turning spinner; changes of the outputs themselves the render thread sees on its own.
//
// Points to the application's members (not owned; they outlive the render thread, which alone calls this object
// while it runs). The statistics switch and the display scale are read without a lock.
class FrameHook final : public FrameDemand
{
public:
    struct Members
    {
        // The state controller's render slot, null while there is none.
        std::function<SnapshotSlot*()> renderSlot;
        InputQueue& inputEvents;
        WidgetViewPass& viewPass;
        ViewLoadProgress& loadProgressView;
        const std::unique_ptr<VtView>& timelineView;
        const std::unique_ptr<VtView>& hotPathView;
        const std::unique_ptr<EngineStatsOverlay>& statsOverlay;
        // The configuration's statistics switch.
        const bool& showStats;
    };

    explicit FrameHook(const Members& members);

    // The main window's display scale (1 until it exists). Any thread.
    void SetDisplayScale(float scale) { m_displayScale.store(scale); }

    // The frame's passes. Render thread.
    void BuildFrameGraph(FrameGraphBuilder& builder, FrameData& frameData);

    // Whether the next frame would show something new. Render thread.
    bool IsFrameWanted() override;

private:
    // What decides the picture of a frame, kept for the frame drawn last. It holds the sub-states of that frame's
    // snapshot, so a later change of any of them (copied on write while they are shared) shows as a new pointer.
    struct DrawnState
    {
        std::shared_ptr<const void> subStates[6];
        int64_t clockOffset = 0;
        uint64_t readerSerial = 0;
        int32_t nextMetricId = 0;
        GfxOutputID output;
        float displayScale = 0.0f;

        [[nodiscard]] bool operator==(const DrawnState& other) const;
    };

    [[nodiscard]] DrawnState Describe(const StateSnapshot& snapshot) const;
    [[nodiscard]] StateSnapshot* TakeSnapshot() const;

    Members m_members;
    std::atomic<float> m_displayScale{1.0f};
    std::optional<DrawnState> m_drawn;
};

} // namespace orle
