#pragma once

#include "../RecordingSink.h"
#include "App/EventSink.h"
#include "Panels/AvailableMetrics/ActivityChannelList.h"
#include "Panels/AvailableMetrics/CounterList.h"
#include "State/Metric.h"
#include "State/StateSnapshot.h"
#include "State/StateTheme.h"
#include "State/ThemeSource.h"
#include "Theme/UITheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orle::panels_test
{

// The main window as the metric panels see it: a component up their parent chain that is the event sink. Records
// what reaches it.
class SinkHost : public juce::Component, public EventSink
{
public:
    void Post(std::unique_ptr<UIEvent> event) override { recorded.Post(std::move(event)); }
    void PostAction(std::unique_ptr<Action> action) override { recorded.PostAction(std::move(action)); }

    RecordingSink recorded;
};

// The session's counters 1 "One", 2 "Two", 3 "Three" and channels 10 "Main", 11 "Render".
inline CounterList MakeCounters()
{
    CounterList counters;
    counters.Add({1, "One", 0xFF102030});
    counters.Add({2, "Two", 0xFF405060});
    counters.Add({3, "Three", 0xFF708090});
    return counters;
}

inline ActivityChannelList MakeChannels()
{
    ActivityChannelList channels;
    channels.Add({10, "Main", 0xFFA0B0C0});
    channels.Add({11, "Render", 0xFFD0E0F0});
    return channels;
}

inline Metric CountersRow(int32_t metricId, std::initializer_list<uint16_t> counterIds, int32_t height)
{
    Metric row = Metric::ForCounters(metricId, *counterIds.begin(), height);
    row.payload = Metric::CounterIds(counterIds);
    return row;
}

// A snapshot of these rows at a scroll offset, in a timeline whose rows area is 100 pixels high (below the default
// 24-pixel time bar), paused at endTime or following live data.
inline StateSnapshot MakeSnapshot(std::vector<Metric> rows, int32_t scroll, std::optional<int64_t> pausedAt = {})
{
    StateSnapshot snapshot;
    auto metrics = std::make_shared<MetricsState>();
    metrics->rows = std::move(rows);
    metrics->timelineWidth = 800;
    metrics->timelineHeight = 124;
    metrics->scroll = scroll;
    auto session = std::make_shared<SessionState>();
    session->metrics = std::move(metrics);
    snapshot.session = std::move(session);
    auto timeline = std::make_shared<TimelineState>();
    timeline->paused = pausedAt.has_value();
    timeline->endTime = pausedAt.value_or(0);
    snapshot.timeline = std::move(timeline);
    return snapshot;
}

// The next snapshot as the state side publishes it after a scroll step: new session and metric states, equal rows.
inline StateSnapshot WithScroll(const StateSnapshot& previous, int32_t scroll)
{
    StateSnapshot next = previous;
    auto metrics = std::make_shared<MetricsState>(*previous.session->metrics);
    metrics->scroll = scroll;
    auto session = std::make_shared<SessionState>(*previous.session);
    session->metrics = std::move(metrics);
    next.session = std::move(session);
    return next;
}

// Applies every recorded action to snapshot, in order, as the state controller would.
inline void ApplyRecorded(const RecordingSink& sink, StateSnapshot& snapshot)
{
    for(const std::unique_ptr<Action>& action : sink.actions)
    {
        [[maybe_unused]] const bool applied = action->Apply(snapshot);
    }
}

// The rows as text, e.g. "7[10]h40 8{1,2}h97": id, channel in brackets or counters in braces, height.
inline std::string DescribeRows(const MetricsState& metrics)
{
    std::string text;
    for(const Metric& row : metrics.rows)
    {
        text += (text.empty() ? "" : " ") + std::to_string(row.id);
        if(const uint16_t* channel = row.GetChannelId())
        {
            text += "[" + std::to_string(*channel) + "]";
        }
        else if(const Metric::CounterIds* counters = row.GetCounterIds())
        {
            std::string list;
            for(const uint16_t counter : *counters)
            {
                list += (list.empty() ? "" : ",") + std::to_string(counter);
            }
            text += "{" + list + "}";
        }
        text += "h" + std::to_string(row.height);
    }
    return text;
}

// The session state's smallest row height set to 1 for the test's lifetime, so that the heights actions ask for are
// what the rows get.
class ScopedMinMetricHeight : public ThemeSource
{
public:
    ScopedMinMetricHeight() { StateTheme::SetSource(this); }
    ~ScopedMinMetricHeight() override { StateTheme::SetSource(nullptr); }

    ScopedMinMetricHeight(const ScopedMinMetricHeight&) = delete;
    ScopedMinMetricHeight& operator=(const ScopedMinMetricHeight&) = delete;

    [[nodiscard]] std::optional<int32_t> GetInteger(std::string_view name) const override
    {
        return name == StateTheme::kMinMetricHeightName ? std::optional<int32_t>(1) : std::nullopt;
    }
    [[nodiscard]] std::optional<uint32_t> GetColour(std::string_view /*name*/) const override { return {}; }
    [[nodiscard]] std::optional<Font> GetFont(std::string_view /*name*/) const override { return {}; }
};

// The GUI theme's layers set to distinct opaque greys (layer i is 0xFF000000 + i * 0x111111) for the test's lifetime.
class ScopedTestLayers
{
public:
    ScopedTestLayers()
        : m_saved(UITheme::GetInstance().layerColors)
    {
        for(uint32_t i = 0; i < 10; ++i)
        {
            UITheme::GetInstance().layerColors[i] = LayerColour(i);
        }
    }
    ~ScopedTestLayers() { UITheme::GetInstance().layerColors = m_saved; }

    ScopedTestLayers(const ScopedTestLayers&) = delete;
    ScopedTestLayers& operator=(const ScopedTestLayers&) = delete;

    [[nodiscard]] static uint32_t LayerColour(uint32_t index) { return 0xFF000000u + index * 0x111111u; }

private:
    std::array<uint32_t, 10> m_saved;
};

// The first direct child of component of type T (with that name, when one is given), or null.
template <typename T>
T* FindChild(juce::Component& component, const char* name = nullptr)
{
    for(juce::Component* child : component.getChildren())
    {
        if(auto* typed = dynamic_cast<T*>(child); typed != nullptr && (name == nullptr || child->getName() == name))
        {
            return typed;
        }
    }
    return nullptr;
}

} // namespace orle::panels_test
