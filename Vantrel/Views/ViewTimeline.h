#pragma once

#include "Engine/ResourceHandles.h"
#include "Engine/VertexHandle.h"
#include "FrameGraph/PassProcessorGfx.h"
#include "State/WidgetKind.h"
#include "Views/FlowMarkerDrawing.h"
#include "Views/VtView.h"
#include "Views/Widgets/WidgetEventPan.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace orle
{

class Canvas2D;
class GraphicsEngine;

// The session's timeline: the time bar across the top over the band of time that holds data, the activity and
// counters rows below it, the flows and markers over them, and the widgets of the active tool on top. Each gesture of a
// widget becomes an action posted to the owner (a box selects, the wheel and the zoom tool zoom about the pointer, a
// pan drag keeps the time and row under the pointer); the view changes no state itself and sees the result in a later
// snapshot.
//
// The tool's widgets are rebuilt only when the paused flag or the active tool changes, so a drag survives the frames
// it spans. While the timeline follows the live data only the wheel zooms.
//
// Owns its widgets (through WidgetView), its copy of the snapshot (VtView), the line-fade image the counter lines
// shade with, the vertex buffer of the flow curves' parameter (handles of the engine's managers) and the flow and
// marker overlays (FlowMarkerDrawing, with the flow list it keeps between frames); points to its owner (not owned).
// Render thread only. Made once by the application's graphics start-up (Create).
class ViewTimeline final : public VtView
{
public:
    // The line-fade image's texels, top to bottom: a symmetric brightness profile across a line's width.
    static constexpr std::array<uint8_t, 5> kLineFadeTexels{46, 162, 255, 162, 46};
    // The flow curves' parameter runs from 0 to 1 over this many vertices.
    static constexpr uint32_t kFlowCurveVertices = 32;

    // The view with its line-fade image and flow-curve vertices uploaded (waiting for both uploads); null after a
    // logged error when either upload fails, in which case the view is destroyed.
    [[nodiscard]] static std::unique_ptr<ViewTimeline> Create(GraphicsEngine& engine, EventSink* owner);

    // A view without GPU resources; Create uploads them. Its clear colour is the theme's Layer0, each of red, green
    // and blue darkened by 0.3 (byte / 1.3, truncated).
    explicit ViewTimeline(EventSink* owner);
    ~ViewTimeline() override;

    // Takes the snapshot, then replaces the widgets when the paused flag or the active tool differs from the ones
    // they were built for.
    void ConsumeState(const StateSnapshot& snapshot) override;
    // Hands the movement to the widgets, then remembers the pointer position.
    void OnPointerMoved(const PointerDelta& delta, const InputState& state) override;
    // Box selections, zooms and pan steps become actions for the owner; anything else is ignored.
    void HandleWidgetEvent(const Event& event, const InputState& state) override;
    // The clear colour outside the data band, the data band, the activity and counters rows, the time bar, the
    // flows and the markers with their tooltips (each when the timeline state shows them) and the widgets, in that
    // order.
    void Render(PassProcessorGfx& processor, FrameData& frameData) override;

    // The clear colour for a Layer0 of layer0 (ARGB).
    [[nodiscard]] static Colour MakeClearColour(uint32_t layer0);

    [[nodiscard]] const ImageHandle& GetLineFadeImage() const { return m_lineFade; }
    [[nodiscard]] const VertexHandle& GetFlowCurveVertices() const { return m_flowCurve; }
    // The last pointer position OnPointerMoved saw, in output pixels.
    [[nodiscard]] std::array<float, 2> GetPointerPosition() const { return {m_pointerX, m_pointerY}; }

private:
    // Which widget set is installed: nothing built yet, a live timeline (no tool), or a paused one with its tool.
    struct WidgetKey
    {
        std::optional<WidgetKind> tool;

        bool operator==(const WidgetKey&) const = default;
    };

    // Where a pan drag began: the pointer's y, the time under the pointer and the metric list's scroll offset.
    struct PanAnchor
    {
        float y = 0.0f;
        int64_t time = 0;
        int32_t scroll = 0;
        bool panning = false;
    };

    // Installs the widgets of the key, after removing the old ones.
    void InstallWidgets(const WidgetKey& key);

    // The time under a view x, on the timeline state's span (not the render thread's visible span): widget events
    // are read against the state the actions will change.
    [[nodiscard]] int64_t TimeAt(float x) const;
    // The metric list's content y under a view y.
    [[nodiscard]] int32_t ContentYAt(float y) const;
    // The pixel scale the widget events are converted with: the snapshot's once the render thread has set it.
    [[nodiscard]] float GetEventScale() const;

    void PostZoom(float x, float factor) const;
    void PostSelection(float x0, float y0, float x1, float y1) const;
    void HandlePan(WidgetEventPan::Phase phase, float x, float y);

    // Fills the band of the visible span that the reader holds data for with Layer0, over the pass.
    void DrawDataBand(Canvas2D& canvas, const PassProcessorGfx::Rectangle& pass) const;
    // The time bar: a Layer1 strip of the theme's bar height across the pass with the ticks and their labels.
    void DrawTimeBar(Canvas2D& canvas, const PassProcessorGfx::Rectangle& pass) const;
    void DrawTimeBarTicks(Canvas2D& canvas, const PassProcessorGfx::Rectangle& bar) const;

    ImageHandle m_lineFade;
    VertexHandle m_flowCurve;
    float m_pointerX = 0.0f;
    float m_pointerY = 0.0f;
    std::optional<WidgetKey> m_widgetKey; // empty until the first snapshot
    PanAnchor m_pan;
    FlowMarkerDrawing m_flowsAndMarkers;
};

} // namespace orle
