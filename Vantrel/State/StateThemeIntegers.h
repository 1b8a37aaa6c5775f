#pragma once

#include <cstdint>
#include <string_view>

namespace orle
{

class ThemeIntegerSource;

// The theme integers that the session state lays out its rows with, read at each use so that a theme change
// applies at once. Each falls back to its default when no source is installed or the source lacks the name.
//
// Process-wide: the application installs its theme store once before the first session starts and removes it
// after the last one stops. The source is not owned; the pointer is swapped atomically, so any thread may read,
// but the source must stay alive as long as it is installed and any reader may still be inside it.
class StateThemeIntegers
{
public:
    static constexpr std::string_view kTimebarHeightName = "timebarHeight";
    static constexpr std::string_view kActivityHeightName = "activityHeight";
    static constexpr std::string_view kMinMetricHeightName = "minMetricHeight";
    static constexpr int32_t kDefaultTimebarHeight = 24;
    static constexpr int32_t kDefaultActivityHeight = 24;
    static constexpr int32_t kDefaultMinMetricHeight = 144;

    // Installs source (not owned) as the process-wide one; null removes it, so every value is its default again.
    static void SetSource(const ThemeIntegerSource* source);

    // The installed source's value of name, or defaultValue.
    [[nodiscard]] static int32_t Get(std::string_view name, int32_t defaultValue);

    // Height of the time bar above the metric rows, in logical pixels.
    [[nodiscard]] static int32_t GetTimebarHeight();
    // Height of one nesting lane of an activity row, in logical pixels.
    [[nodiscard]] static int32_t GetActivityHeight();
    // The smallest height that actions and the controller give a metric row, in logical pixels.
    [[nodiscard]] static int32_t GetMinMetricHeight();
};

} // namespace orle
