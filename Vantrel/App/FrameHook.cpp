/*
 * Implements the render thread's frame hook. BuildFrameGraph takes the newest snapshot, records a
 * DrawnState of it in m_drawn and adds the passes for it. IsFrameWanted compares a description of
 * the current snapshot with that record to decide whether drawing again would change the picture.
 * m_drawn is written only by BuildFrameGraph and read only by IsFrameWanted, both on the render
 * thread.
 */
#include "App/FrameHook.h"

#include "Core/FlightRecorder.h"
#include "Draw2D/ClearPass.h"
#include "Draw2D/EngineStatsOverlay.h"
#include "Engine/FrameData.h"
#include "Engine/FrameGraphBuilder.h"
#include "Engine/OutputSetup.h"
#include "State/SnapshotSlot.h"
#include "State/StateSnapshot.h"
#include "State/ViewerClock.h"
#include "Views/HotPath/ProgressSpinner.h"
#include "Views/Input/InputEventDispatcher.h"
#include "Views/Input/InputQueue.h"
#include "Views/ViewLoadProgress.h"
#include "Views/VtView.h"
#include "Views/WidgetViewPass.h"

namespace orle
{

namespace
{

// The data server's status while a file is read.
constexpr int32_t kStatusFileReading = 6;

} // namespace

// Sub-states compare by pointer, not by content, so two equal values held in different objects
// still count as a change; the remaining fields compare by value.
bool FrameHook::DrawnState::operator==(const DrawnState& other) const
{
    for(size_t i = 0; i < std::size(subStates); ++i)
    {
        if(subStates[i] != other.subStates[i])
        {
            return false;
        }
    }
    return clockOffset == other.clockOffset && readerSerial == other.readerSerial &&
           nextMetricId == other.nextMetricId && output == other.output && displayScale == other.displayScale;
}

FrameHook::FrameHook(const Members& members)
    : m_members(members)
{
}

StateSnapshot* FrameHook::TakeSnapshot() const
{
    // The render thread runs only while a session is open; between the thread's start and the controller's first
    // publication (and in tests) there may be nothing to take.
    SnapshotSlot* slot = m_members.renderSlot ? m_members.renderSlot() : nullptr;
    return slot != nullptr ? slot->TakeNewest() : nullptr;
}

// Both sides of the comparison are made here, so the slot order is free; a further sub-state needs
// the array size in the header raised.
FrameHook::DrawnState FrameHook::Describe(const StateSnapshot& snapshot) const
{
    DrawnState state;
    state.subStates[0] = snapshot.dataServer;
    state.subStates[1] = snapshot.session;
    state.subStates[2] = snapshot.timeline;
    state.subStates[3] = snapshot.timelineSelection;
    state.subStates[4] = snapshot.hotPath;
    state.subStates[5] = snapshot.hotPathSelection;
    state.clockOffset = snapshot.clockOffset;
    state.readerSerial = snapshot.reader.GetSerial();
    state.nextMetricId = snapshot.nextMetricId;
    state.output = m_members.viewPass.GetOutput();
    // The display scale is part of the record, so a scale change alone asks for a frame.
    state.displayScale = m_displayScale.load();
    return state;
}

void FrameHook::BuildFrameGraph(FrameGraphBuilder& builder, FrameData& frameData)
{
    FlightRecorder& recorder = FlightRecorder::GetProcessRecorder();
    recorder.Record("Building FrameGraph");
    const int64_t now = ViewerClock::Now();
    recorder.Record("Consuming graphics state");
    StateSnapshot* snapshot = TakeSnapshot();
    if(snapshot == nullptr)
    {
        return;
    }
    // These render fields are set before the early returns, so a snapshot that ends up not drawn
    // still holds an empty span, scale 1 and renderReady.
    snapshot->visibleSpan = {0, 0};
    snapshot->pixelScale = 1.0f;
    snapshot->renderReady = true;
    // Recorded before the output check; the output is part of the record, so its later
    // announcement makes the next description differ and asks for a frame.
    m_drawn = Describe(*snapshot);

    // Every view kind other than HotPath draws the timeline view.
    VtView* view =
        snapshot->session->view == ViewKind::HotPath ? m_members.hotPathView.get() : m_members.timelineView.get();
    // Until the timeline's window announced its output there is nowhere to draw.
    if(view == nullptr || !m_members.viewPass.GetOutput().IsValid())
    {
        return;
    }

    snapshot->visibleSpan = snapshot->timeline->GetVisibleSpan(now, snapshot->clockOffset);
    snapshot->pixelScale = m_displayScale.load();

    // A zero width or height only clears, with the view's clear colour and its alpha forced to 1;
    // no input is dispatched then.
    if(snapshot->session->timelineWidth == 0 || snapshot->session->timelineHeight == 0)
    {
        const auto& colour = view->GetClearColour();
        builder.AddPass(
            std::make_unique<ClearPass>(uint64_t(0), ClearPass::Colour{colour[0], colour[1], colour[2], 1.0f}));
        return;
    }
    // While a file is read, the shown view consumes no state and its queued input is not
    // dispatched.
    if(snapshot->dataServer->status == kStatusFileReading)
    {
        m_members.loadProgressView.ConsumeState(*snapshot);
        (void)m_members.viewPass.AddToFrame(builder, frameData, m_members.loadProgressView);
    }
    else
    {
        view->ConsumeState(*snapshot);
        recorder.Record("Dispatching inputs");
        InputEventDispatcher dispatcher(*view);
        (void)dispatcher.DispatchAll(m_members.inputEvents);
        (void)m_members.viewPass.AddToFrame(builder, frameData, *view);
    }
    // The overlay is added only when the frame data holds an OutputSetup, that is, when there is
    // an output to draw it on.
    if(m_members.showStats && m_members.statsOverlay != nullptr && frameData.Get<OutputSetup>() != nullptr)
    {
        (void)builder.AddPass(*m_members.statsOverlay);
    }
}

bool FrameHook::IsFrameWanted()
{
    // A spinner drawn last frame has turned since.
    const bool spinnerTurning = TakeProgressSpinnerDrawn();
    const StateSnapshot* snapshot = TakeSnapshot();
    if(snapshot == nullptr)
    {
        return false;
    }
    // Every case of a first frame (m_drawn empty), a changed description, an open overlay or a
    // turning spinner wants a frame before the output is even checked.
    if(spinnerTurning || m_members.showStats || !m_drawn.has_value() || !(Describe(*snapshot) == *m_drawn))
    {
        return true;
    }
    if(!m_members.viewPass.GetOutput().IsValid())
    {
        return false;
    }
    const bool hasArea = snapshot->session->timelineWidth != 0 && snapshot->session->timelineHeight != 0;
    const bool loading = snapshot->dataServer->status == kStatusFileReading;
    if(!hasArea || loading)
    {
        // Input waits until the load has ended; a view without area shows only its background.
        return false;
    }
    // A paused timeline and the hot-path view redraw only for queued input; a running timeline
    // moves with the clock each frame.
    const bool followsClock = snapshot->session->view == ViewKind::Timeline && !snapshot->timeline->paused;
    return followsClock || !m_members.inputEvents.IsEmpty();
}

} // namespace orle
