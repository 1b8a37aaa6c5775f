#pragma once

#include "Data/Store/CounterValueList.h"
#include "Draw2D/Point2D.h"
#include "Engine/ResourceHandles.h"
#include "FrameGraph/PassProcessorGfx.h"
#include "State/Metric.h"
#include "Views/Programs/CounterLineVertex.h"
#include "Views/Rows/CounterValueRange.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orle
{

struct StateSnapshot;

// One counters row of the timeline, drawn once into the pass processor's current viewport, which the timeline has
// set to the row's rectangle: each counter as a stepped line over the visible span (an anti-aliased ribbon of the
// "CounterLines" program, shaded across its width by the timeline's line-fade image), all lines on one vertical
// scale whose ends are labelled at the row's left, and, while a hover time is set, every counter's value at that
// time read out beside a dot on its line. A row whose counters have no value at all shows "No Value" instead.
//
// Filled by the timeline for one row on the render thread (Make) and dropped after Draw. Points to the snapshot
// (not owned), which outlives it; owns copies of its lines and values.
class CounterRowDrawing
{
public:
    // A counter of the row and its colour (0..1).
    struct Line
    {
        uint16_t counterId = 0;
        std::array<float, 3> colour{1.0f, 1.0f, 1.0f};
    };

    // Half the width of a line's ribbon, pixels.
    static constexpr float kHalfLineWidth = 1.5f;

    // The row of the snapshot's counters: its values time (the later of the visible start and the start of the
    // reader's counter values) and the values in effect then, and one line per counter id of the row in its order,
    // coloured from the reader's counter table (white for an id the table lacks). hoverTime is the time under the
    // pointer, when the read-out is wanted.
    [[nodiscard]] static CounterRowDrawing Make(const StateSnapshot& snapshot, std::span<const uint16_t> counterIds,
                                                std::optional<int64_t> hoverTime);

    CounterRowDrawing(const StateSnapshot& snapshot, std::vector<Line> lines, int64_t valuesTime,
                      CounterValueList values, std::optional<int64_t> hoverTime);

    // The lines, then the scale's labels (or "No Value") and the hover read-out, on the processor's current viewport.
    // Nothing placed by time is drawn while the visible span is empty or reversed.
    void Draw(PassProcessorGfx& processor, const ImageHandle& lineFade) const;

    // The scale of the row: the lines' values at the values time and their samples after it inside the visible
    // span, rounded outwards; none when they have no value at all.
    [[nodiscard]] std::optional<CounterValueRange> ComputeValueRange() const;

    // The points of a counter's line in a width x height viewport on range: its value at the values time, a step for
    // each sample inside the visible span (a sample left of the line's last point replaces that point), and the last
    // value held up to the end of the data. Empty while the visible span maps no time.
    [[nodiscard]] std::vector<Point2D> MakeLinePoints(uint16_t counterId, const CounterValueRange& range, float width,
                                                      float height) const;

    // The triangle strip of a line through points, two vertices (u = 0, then u = 1) per point offset by the half
    // line width so that the ribbon keeps its width along horizontal and vertical runs; empty below two points.
    [[nodiscard]] static std::vector<CounterLineVertex> MakeRibbon(std::span<const Point2D> points);

    // The value of counterId in values; none when it has none.
    [[nodiscard]] static std::optional<float> FindValue(const CounterValueList& values, uint16_t counterId);

    [[nodiscard]] const std::vector<Line>& GetLines() const { return m_lines; }
    [[nodiscard]] int64_t GetValuesTime() const { return m_valuesTime; }
    [[nodiscard]] const CounterValueList& GetValues() const { return m_values; }

private:
    // Calls visit(time, value) for each sample of the counter in every block of the reader, in block order.
    template <typename Visit>
    void VisitSamples(uint16_t counterId, Visit&& visit) const;

    void DrawLine(PassProcessorGfx& processor, const ImageHandle& lineFade, const Line& line,
                  std::span<const Point2D> points, float width, float height) const;
    void DrawText(PassProcessorGfx& processor, const std::optional<CounterValueRange>& range, float width,
                  float height) const;

    const StateSnapshot* m_snapshot; // not owned
    std::vector<Line> m_lines;
    int64_t m_valuesTime = 0;
    CounterValueList m_values;
    std::optional<int64_t> m_hoverTime;
};

// Draws every counters row of the snapshot's metric list that the pass shows, each into its own viewport (the row's
// rectangle without its last pixel line), as the timeline lays the rows out below its time bar. The read-out follows
// the pointer (pass pixels) while the select tool is active and the pointer lies over the row.
void DrawCounterRows(PassProcessorGfx& processor, const StateSnapshot& snapshot, const ImageHandle& lineFade,
                     std::array<float, 2> pointer);

} // namespace orle
