#pragma once

#include "Views/HotPath/TimespanSelector.h"
#include "Views/VtView.h"

#include <cstdint>
#include <optional>

namespace orle
{

// The hot-path view: for each activity-channel row of the metric list, the channel's call tree aggregated over the
// analysed window, drawn as a flame graph (HotPathRowDrawing), under a TimespanSelector strip that shows the whole
// data range and lets the user drag the window. A row whose tree is missing shows "Loading..."; a row whose tree was
// built for an older window keeps its bars and shows "Updating..." until the new tree arrives.
//
// The widgets act on the hot path's own axis: a click with the select tool selects the node under it at once, the
// wheel and the zoom tool zoom the window, the pan tool and the middle button drag it and scroll the rows. While the
// timeline is live (and for the measure tool) there are no widgets; the selector's handles still drag, which pauses
// the timeline.
//
// Owns the selector and its widgets; points to its owner's sink (not owned). Render thread only: each frame it
// consumes the newest snapshot, then that frame's input, then draws.
class ViewHotPath final : public VtView
{
public:
    explicit ViewHotPath(EventSink* owner);
    ~ViewHotPath() override;

    // A primary-button press on the selector's handles or span starts dragging it; any other press goes to the
    // widgets.
    void OnButtonPressed(int32_t button, const InputState& state) override;
    // A move while the selector is dragged is the selector's; others go to the widgets.
    void OnPointerMoved(const PointerDelta& delta, const InputState& state) override;
    // The primary-button release that ends a selector drag is the selector's; others go to the widgets.
    void OnButtonReleased(int32_t button, const InputState& state) override;
    // Box select, zoom and pan gestures become hot-path actions while the snapshot holds a computed hot path;
    // without one they are ignored.
    void HandleWidgetEvent(const Event& event, const InputState& state) override;
    // Background, rows, the selector strip, then the widgets.
    void Render(PassProcessorGfx& processor, FrameData& frameData) override;
    // Keeps the snapshot, installs the widgets for its tool when the timeline's pause or the tool changed, and lays
    // the selector out for the view's current size.
    void ConsumeState(const StateSnapshot& snapshot) override;

    [[nodiscard]] const TimespanSelector& GetSelector() const { return m_selector; }

private:
    // Present while the timeline is paused: then the active tool.
    using WidgetKey = std::optional<int32_t>;

    void InstallWidgets(const WidgetKey& key);
    // Gives the selector a strip width × height pixels (at most) and the snapshot's range and window.
    void LayOutSelector(int32_t width, int32_t height);
    // The pixel scale the snapshot was drawn with, or 1 before the render thread filled it in.
    [[nodiscard]] float GetPixelScale() const;
    void DrawRows(PassProcessorGfx& processor);
    void DrawChannelRow(PassProcessorGfx& processor, uint16_t channelId, int32_t rowTop, int32_t stripHeight);

    // What a row without a current tree shows: "Loading..." while it has none, "Updating..." over the bars of a tree
    // built for another window.
    enum class Banner
    {
        Loading,
        Updating,
    };
    // The banner's spinner and text in the theme's secondary colour, placed in the processor's viewport (the row);
    // underStrip is how many of the row's top lines lie under the selector strip.
    static void DrawBanner(PassProcessorGfx& processor, Banner banner, int32_t underStrip);

    TimespanSelector m_selector;
    WidgetKey m_widgetKey;
    // Where a pan drag started: the pointer's y, the time under the pointer on the hot-path axis, the scroll offset.
    float m_panAnchorY = 0.0f;
    int64_t m_panAnchorTime = 0;
    int32_t m_panAnchorScroll = 0;
    bool m_panning = false;
};

} // namespace orle
