#pragma once

#include "Views/Rows/CounterValueRange.h"

#include <optional>
#include <string>
#include <string_view>

namespace orle
{

// The texts of a counters row's scale: its max written at the row's top left and its min at its bottom left.
// A row without any value has no scale: it shows kNoValueText, centred, and no labels.
struct CounterAxisLabels
{
    static constexpr std::string_view kNoValueText = "No Value";

    std::string top;
    std::string bottom;

    // The labels of range (FormatCounterValue of its ends), or none for a row without a value.
    [[nodiscard]] static std::optional<CounterAxisLabels> Make(const std::optional<CounterValueRange>& range);

    // The y at which a hover read-out for a value at y is centred, in a row height pixels tall: clamped to
    // [halfLineHeight, height - halfLineHeight] so that the text stays inside the row; in a row lower than one
    // line it is centred in the row.
    [[nodiscard]] static float ClampHoverY(float y, float halfLineHeight, float height);

    bool operator==(const CounterAxisLabels& other) const = default;
};

} // namespace orle
