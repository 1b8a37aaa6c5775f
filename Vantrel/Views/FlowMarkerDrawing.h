#pragma once

#include "Views/Rows/FlowInstance.h"

#include <array>
#include <cstddef>
#include <vector>

namespace orle
{

class PassProcessorGfx;
class VertexHandle;
struct StateSnapshot;

// The two overlays the timeline draws over its rows after the time bar, each switched by a flag of the timeline
// state: the flows, one instanced draw of the "Flows" program with a curve from the lane a flow left to the lane it
// reached; and the markers, a triangle hanging from the time bar over a line through the rows each, with the texts
// of the markers near the pointer in boxes below the bar while the pointer rests on the bar.
//
// Owns the flow list, whose room for kFlowRoom flows is reserved once so that ordinary frames allocate nothing for
// it; rebuilt by every DrawFlows. Kept by the timeline view for its life; render thread only.
class FlowMarkerDrawing
{
public:
    // The flows the list holds before it grows.
    static constexpr size_t kFlowRoom = 16384;
    // The tooltips' font size and the gaps around them, in logical pixels.
    static constexpr float kTooltipFontSize = 12.0f;
    static constexpr float kTooltipTop = 20.0f;
    static constexpr float kTooltipGap = 8.0f;

    FlowMarkerDrawing();

    // The overlays of a frame in the processor's current viewport (the pass): the flows when the snapshot's timeline
    // shows them, then the markers and their tooltips when it shows those. curveVertices is the flow curves'
    // parameter buffer; pointer the pointer's position in pass pixels.
    void Draw(PassProcessorGfx& processor, const StateSnapshot& snapshot, const VertexHandle& curveVertices,
              std::array<float, 2> pointer);

    // Rebuilds the flow list from the snapshot's reader (only flows with a row at both ends and reaching into the
    // pass) and draws it, in primaryColor darkened by 0.25. A failed pipeline setup draws nothing.
    void DrawFlows(PassProcessorGfx& processor, const StateSnapshot& snapshot, const VertexHandle& curveVertices);
    // Every marker of the reader, clipped by the pass rather than culled, in primaryColor.
    static void DrawMarkers(PassProcessorGfx& processor, const StateSnapshot& snapshot);
    // The tooltips of the markers within reach of the pointer while it is on the time bar, stacked downward in
    // time order; nothing without a font manager.
    static void DrawMarkerTooltips(PassProcessorGfx& processor, const StateSnapshot& snapshot,
                                   std::array<float, 2> pointer);

    // The flows of the last DrawFlows, in the reader's order.
    [[nodiscard]] const std::vector<FlowInstance>& GetFlows() const { return m_flows; }

    // The flows' colour for a primary colour (ARGB): each of red, green and blue darkened by 0.25 (byte / 1.25,
    // truncated), as 0..1.
    [[nodiscard]] static std::array<float, 3> MakeFlowColour(uint32_t primary);

private:
    std::vector<FlowInstance> m_flows;
};

} // namespace orle
