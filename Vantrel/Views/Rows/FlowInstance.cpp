/*
 * Computes each drawn flow's instance data. Make maps both flow ends to pass x with TimeToX and
 * takes the lane centres from RowCentreY as its y inputs. It then derives the curve width from the
 * horizontal run and the intensity from the selection. RowCentreY adds up row heights in list
 * order from the time bar down.
 */
#include "Views/Rows/FlowInstance.h"

#include "State/MetricsState.h"
#include "State/TimelineSelectionState.h"
#include "Views/Rows/TimeToX.h"

#include <algorithm>
#include <cmath>

namespace orle
{

float FlowInstance::ComputeWidth(float dx)
{
    // E.g. dx 325 gives 3 - 275 / 550 * 1.9 = 2.05.
    return std::clamp(3.0f - (dx - 50.0f) / 550.0f * 1.9f, 1.1f, 3.0f);
}

float FlowInstance::ComputeIntensity(const TimelineSelectionState& selection, const FlowRecord& flow)
{
    // With nothing selected, no flow is dimmed.
    if(selection.rows.empty())
    {
        return kNormalIntensity;
    }
    const bool selected = std::any_of(selection.rows.begin(), selection.rows.end(),
                                      [&](const TimelineSelectionState::Entry& row) { return row.HasFlow(flow); });
    return selected ? kSelectedIntensity : kDimmedIntensity;
}

std::optional<FlowInstance> FlowInstance::Make(const FlowRecord& flow, Timespan visible, float passWidth,
                                               std::optional<float> sourceY, std::optional<float> targetY,
                                               const TimelineSelectionState& selection)
{
    const std::optional<float> sourceX = TimeToX(flow.start, visible, passWidth);
    const std::optional<float> targetX = TimeToX(flow.end, visible, passWidth);
    if(!sourceX || !targetX || !sourceY || !targetY)
    {
        return std::nullopt;
    }
    const float x1 = std::round(*sourceX);
    const float x2 = std::round(*targetX);
    // A flow stays while its horizontal run overlaps [0, passWidth]; ends outside the pass are
    // kept.
    if(x2 < 0.0f || x1 > passWidth)
    {
        return std::nullopt;
    }
    const float dx = x2 - x1;
    return FlowInstance{ComputeWidth(dx), x1, *sourceY, dx, *targetY - *sourceY, ComputeIntensity(selection, flow)};
}

std::optional<float> FlowInstance::RowCentreY(const MetricsState& metrics, uint16_t channel, uint8_t depth,
                                              int32_t timebarHeight, int32_t activityHeight, float pixelScale)
{
    // The row's height is added before the test, so bottom is that row's bottom edge.
    int64_t bottom = int64_t(timebarHeight) - metrics.scroll;
    for(const Metric& row : metrics.rows)
    {
        bottom += row.height;
        const uint16_t* rowChannel = row.GetChannelId();
        if(rowChannel != nullptr && *rowChannel == channel)
        {
            // E.g. bottom 200, activityHeight 20, depth 2: 200 - 40 - 10 = 150, and pixelScale 2
            // gives 300. Odd heights halve with truncation.
            const int64_t centre = bottom - int64_t(depth) * activityHeight - activityHeight / 2;
            return float(centre) * pixelScale;
        }
    }
    return std::nullopt;
}

} // namespace orle
