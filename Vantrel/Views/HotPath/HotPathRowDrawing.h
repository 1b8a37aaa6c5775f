#pragma once

#include "Data/Store/Timespan.h"
#include "Engine/TransientAllocator.h"
#include "FrameGraph/PassProcessorGfx.h"

#include <cstdint>
#include <vector>

namespace orle
{

class HotPath;
struct StateSnapshot;

// The flame graph of one channel in a hot-path row: every node below the channel's root is a bar as long as its
// share of the window, its children side by side from its own start one lane above it, siblings in the tree's order
// (largest first). Lanes count up from the row's bottom, so the root's children stand on the bottom line. The bars
// are the activity rows' bars ("ActivityChannels", one instanced draw from this frame's streaming memory) and the
// names follow the activity rows' label rules, with the window in place of the visible span.
//
// Points to the hot path (not owned; the snapshot that shares it outlives the drawing). Made on the stack for one
// row of one frame on the render thread; draws into the processor's current viewport, the row's rectangle.
class HotPathRowDrawing
{
public:
    // A node whose name goes into its bar: the bar's place on the hot path's axis and its lane.
    struct Label
    {
        uint64_t node = 0;
        uint32_t depth = 0;
        int64_t start = 0;
        int64_t duration = 0;

        bool operator==(const Label&) const = default;
    };

    // window: the part of the hot path's axis shown (ns from the start of the hot path's span).
    HotPathRowDrawing(const HotPath& hotPath, uint64_t root, Timespan window);

    // The uniform block of the row's bar draw at pixel scale: the window across the viewport and, as the highlight,
    // the marker of the hot-path selection. An invalid allocation when the frame's uniform memory is exhausted.
    [[nodiscard]] SoftAllocation MakeUniforms(PassProcessorGfx& processor, float scale, const StateSnapshot& snapshot,
                                              const PassProcessorGfx::Rectangle& viewport) const;

    // The bars of every node below the root, in one draw. Nothing for a root without children, an empty or reversed
    // window, a viewport without area, or when the program or this frame's memory is not to be had.
    void DrawActivities(PassProcessorGfx& processor, const StateSnapshot& snapshot) const;

    // The names of the bars that overlap the window and are long enough for the widest glyph and the label margins,
    // in the activity rows' font. Nothing without a font manager or a usable font, or for an empty window.
    void DrawLabels(PassProcessorGfx& processor, const StateSnapshot& snapshot) const;

    // The bars that get a name, in depth-first pre-order: those that overlap the window and last at least
    // minimumDuration, in the first laneCount lanes. A shorter bar's subtree is no longer, and a bar outside the
    // window holds its subtree, so neither is walked further.
    [[nodiscard]] std::vector<Label> FindLabels(int64_t minimumDuration, uint32_t laneCount) const;

private:
    void AppendLabels(uint64_t node, uint32_t depth, int64_t start, int64_t minimumDuration, uint32_t laneCount,
                      std::vector<Label>& labels) const;

    const HotPath* m_hotPath; // not owned
    uint64_t m_root;
    Timespan m_window;
};

} // namespace orle
