#pragma once

#include "Data/Store/SessionRecords.h"
#include "Data/Store/Timespan.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace orle
{

struct MetricsState;
struct TimelineSelectionState;

// One flow as the "Flows" program draws it: a curve from a point where the flow left an activity lane to the
// point where it reached another, in pass pixels (y downward). The per-instance vertex of that program, so its
// layout is fixed:
//
//   offset  0: f32 width      curve width in pixels
//   offset  4: f32 x, y       source point
//   offset 12: f32 dx, dy     target minus source
//   offset 20: f32 intensity  brightness factor
//
// Built on the render thread for every flow each frame the flows are shown.
struct FlowInstance
{
    float width = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float dx = 0.0f;
    float dy = 0.0f;
    float intensity = 0.0f;

    // Brightness of a flow while nothing is selected, of one unrelated to a selection, and of one that touches a
    // selected activity.
    static constexpr float kNormalIntensity = 1.0f;
    static constexpr float kDimmedIntensity = 0.8f;
    static constexpr float kSelectedIntensity = 1.3f;

    // The curve width of a flow whose target lies dx pixels right of its source: 3 pixels up to 50 pixels, thinning
    // linearly to 1.1 pixels at 600 pixels and beyond. A flow that runs backwards (dx < 0) is 3 pixels wide: the
    // width follows the horizontal run, not the curve's length.
    [[nodiscard]] static float ComputeWidth(float dx);

    // How bright flow is drawn: kNormalIntensity without a selection, else kSelectedIntensity when one of the
    // selection's rows collected it (matched by value) and kDimmedIntensity when none did.
    [[nodiscard]] static float ComputeIntensity(const TimelineSelectionState& selection, const FlowRecord& flow);

    // The instance of flow in a pass passWidth pixels wide showing the span visible, with sourceY and targetY the
    // centres of the lanes it leaves and reaches (RowCentreY). None when either end has no row, when the flow ends
    // left of the pass (x2 < 0) or starts right of it (x1 > passWidth), or when the visible span is empty. The
    // ends' x are rounded to whole pixels, halves away from zero.
    [[nodiscard]] static std::optional<FlowInstance> Make(const FlowRecord& flow, Timespan visible, float passWidth,
                                                          std::optional<float> sourceY, std::optional<float> targetY,
                                                          const TimelineSelectionState& selection);

    // The y of the centre of lane depth of channel's activity row in pass pixels, or none when no row shows the
    // channel (the first row of channel is used). Rows are laid out downward from the time bar's bottom less the
    // metric list's scroll offset; lanes count up from the row's bottom. Heights are logical pixels, multiplied by
    // pixelScale at the end.
    [[nodiscard]] static std::optional<float> RowCentreY(const MetricsState& metrics, uint16_t channel, uint8_t depth,
                                                         int32_t timebarHeight, int32_t activityHeight,
                                                         float pixelScale);

    bool operator==(const FlowInstance& other) const = default;
};

static_assert(sizeof(FlowInstance) == 24 && offsetof(FlowInstance, x) == 4 && offsetof(FlowInstance, dx) == 12 &&
              offsetof(FlowInstance, intensity) == 20);

} // namespace orle
