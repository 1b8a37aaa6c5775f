#pragma once

#include "Views/Widgets/Widget.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orle
{

class Canvas2D;
class VtView;

// One end of a measurement: a time and, when it snapped to an activity's edge or a flow's end, the activity
// channel and nesting depth of the bar it snapped to.
struct MeasurePoint
{
    static constexpr uint16_t kNoChannel = 0xFFFF;

    int64_t time = 0; // ns
    uint16_t channel = kNoChannel;
    int32_t depth = 0; // 0 when not snapped

    [[nodiscard]] bool IsSnapped() const { return channel != kNoChannel; }
    bool operator==(const MeasurePoint&) const = default;
};

// The timeline's measuring tool. The user clicks (the first point stays where the button is released), moves (the
// second point follows the pointer) and clicks again to fix the second point; the time between the two is shown
// right of the later marker, in the time bar, and everything outside the range is dimmed. A second click on the
// very same point discards the measurement, and the right button always does.
//
// A point snaps to the nearest start or end of an activity, or the nearest end of a flow, of the activity row under
// the pointer when one lies within 1 % of the visible span; among those the one whose depth is nearest the depth
// under the pointer wins, then the one nearest in time, then the earliest found. A snapped point is marked on its
// bar with two small triangles.
//
// Everything it reads (the timeline's span and end, the metric list, the data blocks, the pixel scale, the view's
// width) comes from the snapshot its view consumed for the current frame. Points to its view (not owned); reports
// no gestures. Render thread.
class WidgetMeasure final : public Widget
{
public:
    enum class Phase : int32_t
    {
        Idle = 0,
        PlacingFirst = 1,
        PlacingSecond = 2,
        Showing = 3,
    };

    explicit WidgetMeasure(const VtView& view);

    void OnButtonPressed(int32_t button, const InputState& state) override;
    void OnPointerMoved(const PointerDelta& delta, const InputState& state) override;
    void OnButtonReleased(int32_t button, const InputState& state) override;
    void Draw(PassProcessorGfx& processor) override;

    // The activity edge or flow end that a point at (x, y), in view pixels, snaps to; none when the pointer is over
    // no activity row or nothing lies within the tolerance.
    [[nodiscard]] std::optional<MeasurePoint> FindSnapPoint(float x, float y) const;
    // The point the pointer at (x, y) marks: the snapped one, or the time under x unsnapped.
    [[nodiscard]] MeasurePoint GetPointAt(float x, float y) const;

    // The label of a measurement of that many nanoseconds: milliseconds with three decimals and " ms".
    [[nodiscard]] static std::string FormatDuration(int64_t nanoseconds);

    [[nodiscard]] Phase GetPhase() const { return m_phase; }
    [[nodiscard]] const std::optional<MeasurePoint>& GetFirstPoint() const { return m_first; }
    [[nodiscard]] const std::optional<MeasurePoint>& GetSecondPoint() const { return m_second; }

private:
    // The visible span of the paused timeline: it ends at the timeline's end time.
    struct Span
    {
        int64_t start = 0;
        int64_t length = 0;
    };

    [[nodiscard]] Span GetSpan() const;
    [[nodiscard]] float GetPixelScale() const;
    // x of time on the view's width; the span must be longer than zero.
    [[nodiscard]] float TimeToX(int64_t time, const Span& span) const;
    void DrawMarker(Canvas2D& canvas, const MeasurePoint& point, const Span& span, float height) const;
    void Clear();

    const VtView* m_view; // not owned
    Phase m_phase = Phase::Idle;
    std::optional<MeasurePoint> m_first;
    std::optional<MeasurePoint> m_second;
};

} // namespace orle
