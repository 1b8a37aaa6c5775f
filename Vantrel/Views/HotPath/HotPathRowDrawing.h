#pragma once

#include "Data/Store/Timespan.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orle
{

class HotPath;
class PassProcessorGfx;

// The flame graph of one channel in a hot-path row: every node below the channel's root is a bar as long as its
// share of the window, its children side by side from its own start one lane above it, siblings in the tree's order
// (largest first). Lanes count up from the row's bottom, so the root's children stand on the bottom line.
//
// Points to the hot path (not owned; the snapshot that shares it outlives the drawing). Made on the stack for one
// row of one frame on the render thread.
class HotPathRowDrawing
{
public:
    // A bar in row pixels: it fills the columns [left, right) and the lines [top, bottom). Of its columns the last
    // is left empty once it has three, and of its lane the top line once the lane has three, so that neighbours and
    // the levels stay apart.
    struct Bar
    {
        uint64_t node = 0;
        int32_t depth = 0;
        int32_t left = 0;
        int32_t right = 0;
        int32_t top = 0;
        int32_t bottom = 0;
        std::array<uint8_t, 3> colour{}; // red, green, blue

        bool operator==(const Bar&) const = default;
    };

    // window: the part of the hot path's axis shown (ns from the start of the hot path's span).
    HotPathRowDrawing(const HotPath& hotPath, uint64_t root, Timespan window);

    // The bars of a row width × height pixels with lanes lanePx high, in depth-first pre-order. A bar wholly
    // outside the row's columns or above its top is left out with its subtree; an empty or reversed window, a
    // lane or row without pixels leave no bars at all.
    [[nodiscard]] std::vector<Bar> LayOutBars(int32_t width, int32_t height, int32_t lanePx) const;

    // Fills the bars in the processor's current viewport (the row), each in its node's colour.
    void DrawActivities(PassProcessorGfx& processor, int32_t lanePx) const;

private:
    void AppendBars(uint64_t node, int32_t depth, int64_t start, int32_t width, int32_t height, int32_t lanePx,
                    std::vector<Bar>& bars) const;

    const HotPath* m_hotPath; // not owned
    uint64_t m_root;
    Timespan m_window;
};

} // namespace orle
