#pragma once

#include "State/ThemeSource.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace orle
{

// The theme values that the session state lays out its rows with and the views draw with, read at each use so that
// a theme change applies at once. Each falls back to its default when no source is installed or the source lacks
// the name.
//
// Process-wide: the application installs its theme store once before the first session starts and removes it
// after the last one stops. The source is not owned; the pointer is swapped atomically, so any thread may read,
// but the source must stay alive as long as it is installed and any reader may still be inside it.
class StateTheme
{
public:
    static constexpr std::string_view kTimebarHeightName = "timebarHeight";
    static constexpr std::string_view kActivityHeightName = "activityHeight";
    static constexpr std::string_view kMinMetricHeightName = "minMetricHeight";
    static constexpr std::string_view kActivityLabelMarginName = "activityLabelMargin";
    static constexpr std::string_view kMarkerTooltipMarginName = "markerTooltipMargin";
    static constexpr std::string_view kPrimaryColourName = "primaryColor";
    static constexpr std::string_view kSecondaryColourName = "secondaryColor";
    static constexpr std::string_view kActivityFontName = "activity";
    static constexpr int32_t kDefaultTimebarHeight = 24;
    static constexpr int32_t kDefaultActivityHeight = 24;
    static constexpr int32_t kDefaultMinMetricHeight = 144;
    static constexpr int32_t kDefaultActivityLabelMargin = 6;
    static constexpr int32_t kDefaultMarkerTooltipMargin = 6;
    // Opaque yellow and opaque cyan, as ARGB.
    static constexpr uint32_t kDefaultPrimaryColour = 0xFFFFFF00u;
    static constexpr uint32_t kDefaultSecondaryColour = 0xFF00FFFFu;
    // Every layer colour a theme lacks is opaque black, so that views stay readable without a theme.
    static constexpr uint32_t kDefaultLayerColour = 0xFF000000u;
    static constexpr uint32_t kLayerCount = 10;

    // Installs source (not owned) as the process-wide one; null removes it, so every value is its default again.
    static void SetSource(const ThemeSource* source);

    // The installed source's value of name, or defaultValue.
    [[nodiscard]] static int32_t Get(std::string_view name, int32_t defaultValue);
    // The installed source's colour of name (ARGB), or defaultValue.
    [[nodiscard]] static uint32_t GetColour(std::string_view name, uint32_t defaultValue);

    // Height of the time bar above the metric rows, in logical pixels.
    [[nodiscard]] static int32_t GetTimebarHeight();
    // Height of one nesting lane of an activity row, in logical pixels.
    [[nodiscard]] static int32_t GetActivityHeight();
    // The smallest height that actions and the controller give a metric row, in logical pixels.
    [[nodiscard]] static int32_t GetMinMetricHeight();
    // Horizontal margin of the labels inside activity bars, in logical pixels.
    [[nodiscard]] static int32_t GetActivityLabelMargin();
    // Padding around the text of a marker's tooltip, in logical pixels.
    [[nodiscard]] static int32_t GetMarkerTooltipMargin();

    // Layer colour `index` ("Layer0" to "Layer9"), ARGB; an index of 10 or more reads as a missing colour.
    [[nodiscard]] static uint32_t GetLayerColour(uint32_t index);
    [[nodiscard]] static uint32_t GetPrimaryColour();
    [[nodiscard]] static uint32_t GetSecondaryColour();
    // The "activity" font; without one, "Arial" at 12.
    [[nodiscard]] static ThemeSource::Font GetActivityFont();

    // An ARGB colour as the red, green and blue bytes divided by 255 and the given alpha, as the 2D layer draws.
    [[nodiscard]] static std::array<float, 4> ToRGBA(uint32_t argb, float alpha);
};

} // namespace orle
