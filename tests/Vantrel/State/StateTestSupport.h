/*
 * Test helpers for state code. FakeThemeIntegers answers integer, colour and font lookups from
 * three name-keyed maps, and ScopedThemeIntegers installs one as StateTheme's source for its own
 * lifetime. MakeMetrics and MakeFlow build a MetricsState of channel rows and a FlowRecord with
 * every field set. A test creates the guard before reading StateTheme values and keeps it alive
 * for as long as those reads should see the themed values.
 */
#pragma once

#include "Data/Store/SessionRecords.h"
#include "State/MetricsState.h"
#include "State/StateTheme.h"
#include "State/ThemeSource.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orle::state_test
{

using ThemeIntegers = std::map<std::string, int32_t, std::less<>>;
using ThemeColours = std::map<std::string, uint32_t, std::less<>>;
using ThemeFonts = std::map<std::string, ThemeSource::Font, std::less<>>;

// A theme that knows only the values it was given.
class FakeThemeIntegers : public ThemeSource
{
public:
    explicit FakeThemeIntegers(ThemeIntegers values, ThemeColours colours = {}, ThemeFonts fonts = {})
        : m_values(std::move(values))
        , m_colours(std::move(colours))
        , m_fonts(std::move(fonts))
    {
    }

    [[nodiscard]] std::optional<int32_t> GetInteger(std::string_view name) const override
    {
        return Find(m_values, name);
    }
    [[nodiscard]] std::optional<uint32_t> GetColour(std::string_view name) const override
    {
        return Find(m_colours, name);
    }
    [[nodiscard]] std::optional<Font> GetFont(std::string_view name) const override { return Find(m_fonts, name); }

private:
    // Shared by the three getters. The maps use std::less<>, so find takes the string_view
    // directly without building a std::string. A name that is not in the map yields nullopt.
    template <typename Map>
    static std::optional<typename Map::mapped_type> Find(const Map& map, std::string_view name)
    {
        const auto found = map.find(name);
        return found != map.end() ? std::optional<typename Map::mapped_type>(found->second) : std::nullopt;
    }

    ThemeIntegers m_values;
    ThemeColours m_colours;
    ThemeFonts m_fonts;
};

// Installs a theme with these values for its lifetime; empty maps leave every default in place.
class ScopedThemeIntegers
{
public:
    explicit ScopedThemeIntegers(ThemeIntegers values, ThemeColours colours = {}, ThemeFonts fonts = {})
        : m_source(std::move(values), std::move(colours), std::move(fonts))
    {
        // The source is a member, so the pointer handed over stays valid exactly as long as this
        // guard. Copying is deleted below because a copy's destructor would also clear the
        // installed source.
        StateTheme::SetSource(&m_source);
    }
    // Clears to null rather than restoring an earlier source, so only one guard should be live at
    // a time.
    ~ScopedThemeIntegers() { StateTheme::SetSource(nullptr); }

    ScopedThemeIntegers(const ScopedThemeIntegers&) = delete;
    ScopedThemeIntegers& operator=(const ScopedThemeIntegers&) = delete;

private:
    FakeThemeIntegers m_source;
};

// A metric list of activity rows with these heights, ids 1, 2, 3 … from the top.
inline MetricsState MakeMetrics(const std::vector<int32_t>& heights, int32_t timelineHeight, int32_t scroll)
{
    MetricsState metrics;
    metrics.timelineWidth = 800;
    metrics.timelineHeight = timelineHeight;
    metrics.scroll = scroll;
    for(size_t index = 0; index < heights.size(); ++index)
    {
        // Row ids start at 1 while channel ids start at 0, so the row at index 2 gets id 3 on
        // channel 2.
        metrics.rows.push_back(Metric::ForChannel(int32_t(index + 1), uint16_t(index), heights[index]));
    }
    return metrics;
}

// A flow record with its reserved bytes zero.
inline FlowRecord MakeFlow(int64_t start, uint16_t sourceChannel, uint8_t sourceDepth, int64_t end,
                           uint16_t targetChannel, uint8_t targetDepth)
{
    // Value-initialisation zeroes every field, including the reserved ones that are not assigned
    // below.
    FlowRecord flow{};
    flow.start = start;
    flow.sourceChannel = sourceChannel;
    flow.sourceDepth = sourceDepth;
    flow.end = end;
    flow.targetChannel = targetChannel;
    flow.targetDepth = targetDepth;
    return flow;
}

} // namespace orle::state_test
