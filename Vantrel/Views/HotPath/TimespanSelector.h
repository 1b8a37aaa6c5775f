#pragma once

#include "Data/Store/Timespan.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace orle
{

class EventSink;
class PassProcessorGfx;

// The strip at the top of the hot-path view: the whole data range as a track, the analysed window on it as a span
// with a handle at each end. Dragging a handle moves that end of the window, dragging the span moves the window
// keeping its width; every move of a drag posts an AdjustTimespan, which pauses the timeline on the new window.
//
//   strip  +-----------------------------------------------------------+
//          |    track (strip less a handle width d = 0.3 h each side)  |
//          |        /|=================================|\              |  span and handles: the lower 60 %
//          +-------+-+---------------------------------+-+-------------+
//                left handle        span        right handle
//
// Points to the sink it posts to (not owned; the view's owner, which outlives it). Render thread only, like its
// view. Region states persist across frames: a drag lasts from the primary button's press inside a region to its
// release. Without a data range to map (empty or reversed) or without room for the track between the handles the
// selector has no layout: nothing but the strip is drawn, no region can be hit and nothing is posted.
class TimespanSelector
{
public:
    // Rectangles are half-open: (x, y) lies inside when x0 <= x < x1 and y0 <= y < y1.
    struct Rect
    {
        float x0 = 0.0f;
        float y0 = 0.0f;
        float x1 = 0.0f;
        float y1 = 0.0f;

        [[nodiscard]] bool Contains(float x, float y) const { return x0 <= x && x < x1 && y0 <= y && y < y1; }
        bool operator==(const Rect&) const = default;
    };

    struct Strip
    {
        int32_t x0 = 0;
        int32_t y0 = 0;
        int32_t x1 = 0;
        int32_t y1 = 0;
    };

    enum class Region : size_t
    {
        LeftHandle = 0,
        Span = 1,
        RightHandle = 2,
    };

    enum class RegionState : int32_t
    {
        Idle = 0,
        Hovered = 1,
        Dragged = 2,
    };

    static constexpr size_t kRegionCount = 3;
    // A handle dragged past the other end stops this far (1 ms) from it, so the window never closes.
    static constexpr int64_t kShortestWindow = 1'000'000;

    explicit TimespanSelector(EventSink* sink);

    // The strip in output pixels, the whole data range and the analysed window (ns on the data source's axis).
    // They take effect at the next UpdateLayout.
    void SetStrip(const Strip& strip) { m_strip = strip; }
    void SetRange(const Timespan& range) { m_range = range; }
    void SetWindow(const Timespan& window) { m_window = window; }

    // Places the track, the span and the handles for the strip, the range and the window. Without a layout every
    // region becomes empty and idle, which ends a drag in progress.
    void UpdateLayout();

    // Primary-button press at (x, y): the first region containing it becomes dragged. False when none does.
    bool HandleButtonPressed(float x, float y);
    // Moves the pointer to (x, y): idle regions under it become hovered, hovered ones away from it idle, up to the
    // first dragged region. While a region is dragged, posts the window that drag asks for and reports true (the
    // move is the selector's); otherwise false.
    bool HandlePointerMoved(float x, float y);
    // Primary-button release at (x, y): every region becomes hovered when it contains the point, else idle. True
    // when a region had been dragged (the release ends the selector's drag).
    bool HandleButtonReleased(float x, float y);

    // The strip in layer colour 1, the span in layer colour 6 and the handles in the primary colour, each more
    // opaque as its region is hovered or dragged. Only the strip without a layout.
    void Draw(PassProcessorGfx& processor) const;

    [[nodiscard]] bool HasLayout() const { return m_hasLayout; }
    [[nodiscard]] const Rect& GetTrack() const { return m_track; }
    [[nodiscard]] const Rect& GetRegion(Region region) const { return m_regions[size_t(region)]; }
    [[nodiscard]] RegionState GetRegionState(Region region) const { return m_states[size_t(region)]; }

private:
    // The time under pointer x on the track, clamped to the range.
    [[nodiscard]] int64_t TimeAt(float x) const;
    // The window a drag of region to time asks for.
    [[nodiscard]] Timespan DragWindow(Region region, int64_t time) const;

    EventSink* m_sink; // not owned
    Strip m_strip;
    Rect m_track;
    Timespan m_range;
    Timespan m_window;
    std::array<Rect, kRegionCount> m_regions{};
    std::array<RegionState, kRegionCount> m_states{};
    bool m_hasLayout = false;
};

} // namespace orle
