#pragma once

#include "Data/Store/SessionRecords.h"
#include "State/MetricsState.h"
#include "State/StateThemeIntegers.h"
#include "State/ThemeIntegerSource.h"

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

// A theme that knows only the integers it was given.
class FakeThemeIntegers : public ThemeIntegerSource
{
public:
    explicit FakeThemeIntegers(ThemeIntegers values)
        : m_values(std::move(values))
    {
    }

    [[nodiscard]] std::optional<int32_t> GetInteger(std::string_view name) const override
    {
        const auto found = m_values.find(name);
        return found != m_values.end() ? std::optional<int32_t>(found->second) : std::nullopt;
    }

private:
    ThemeIntegers m_values;
};

// Installs a theme with these integers for its lifetime; an empty map leaves every default in place.
class ScopedThemeIntegers
{
public:
    explicit ScopedThemeIntegers(ThemeIntegers values)
        : m_source(std::move(values))
    {
        StateThemeIntegers::SetSource(&m_source);
    }
    ~ScopedThemeIntegers() { StateThemeIntegers::SetSource(nullptr); }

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
        metrics.rows.push_back(Metric::ForChannel(int32_t(index + 1), uint16_t(index), heights[index]));
    }
    return metrics;
}

// A flow record with its reserved bytes zero.
inline FlowRecord MakeFlow(int64_t start, uint16_t sourceChannel, uint8_t sourceDepth, int64_t end,
                           uint16_t targetChannel, uint8_t targetDepth)
{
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
