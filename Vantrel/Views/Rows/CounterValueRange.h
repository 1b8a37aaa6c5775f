#pragma once

#include <optional>

namespace orle
{

// The vertical scale of a counters row: the values at its bottom (min) and top (max), rounded outwards from the
// values the row shows so that both ends are round numbers, and the mapping of a value to a y in the row.
//
// A plain value, computed each time a row is drawn on the render thread. A row with no value at all has no range
// (Collector::ComputeValueRange returns none) and shows "No Value" instead of a scale; every range it does return
// has min < max, so placing a value never divides by zero.
struct CounterValueRange
{
    float min = 0.0f;
    float max = 0.0f;

    // Gathers the values a row shows (its counters' values at the start of the visible span and their samples
    // inside it) and rounds their extent into a range.
    class Collector
    {
    public:
        // Widens the extent by value. Infinities and NaNs cannot be placed on a scale and are left out.
        void Include(float value);

        [[nodiscard]] bool HasValue() const { return m_hasValue; }

        // The rounded range of the values included so far (RoundOutwards), or none when there was none.
        [[nodiscard]] std::optional<CounterValueRange> ComputeValueRange() const;

    private:
        float m_lowest = 0.0f;
        float m_highest = 0.0f;
        bool m_hasValue = false;
    };

    // The rounding step of the extent [lowest, highest]: a quarter of the smallest power of ten, 10^c with c >= 0,
    // that no magnitude of the extent exceeds; 0.25 while both ends lie within [-1, 1].
    [[nodiscard]] static double ComputeStep(float lowest, float highest);

    // [lowest, highest] (given in either order) rounded outwards to multiples of ComputeStep:
    // - an end at 0 stays 0, and both at 0 give [-1, 1];
    // - while the step is 0.25 (both ends within [-1, 1]) a positive min becomes 0, a negative one -1, a positive
    //   max 1 and a negative one 0;
    // - otherwise min rounds down and max up to a multiple of the step;
    // - a constant at a multiple of the step (5, 10, -5 ...) would give min = max: such a range is widened by one
    //   step on each side ([2.5, 7.5] for 5).
    // The rounding runs in double precision and the ends are clamped to the float range, so that values near the
    // largest float keep a finite scale.
    [[nodiscard]] static CounterValueRange RoundOutwards(float lowest, float highest);

    // The y of value in a row height pixels tall, y downward: the range spans the row with 1.5 pixels kept free at
    // its top and bottom, so min lies at height - 1.5 and max at 1.5.
    [[nodiscard]] float ValueToY(float value, float height) const;

    bool operator==(const CounterValueRange& other) const = default;
};

} // namespace orle
