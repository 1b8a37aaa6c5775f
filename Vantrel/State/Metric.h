#pragma once

#include "State/MetricKind.h"

#include <cstdint>
#include <variant>
#include <vector>

namespace orle
{

// One row of the metric list: an activity channel, or a group of counters drawn over each other.
//
// A plain value kept in MetricsState and copied with it. The payload's alternative always matches kind: the
// factories set both, and AddCounter refuses a channel row.
struct Metric
{
    // The counters of a counters row, each at most once, in the order they were added.
    using CounterIds = std::vector<uint16_t>;
    using Payload = std::variant<uint16_t, CounterIds>;

    // Unique within the session; taken from the snapshot's nextMetricId.
    int32_t id = 0;
    MetricKind kind = MetricKind::ActivityChannel;
    // The channel id of an activity row, or the counter ids of a counters row.
    Payload payload;
    // In logical pixels; actions and the controller never set it below the theme's minimum metric height.
    int32_t height = 0;

    [[nodiscard]] static Metric ForChannel(int32_t metricId, uint16_t channelId, int32_t rowHeight);
    [[nodiscard]] static Metric ForCounters(int32_t metricId, uint16_t firstCounterId, int32_t rowHeight);

    // The channel of an activity row; null for a counters row.
    [[nodiscard]] const uint16_t* GetChannelId() const { return std::get_if<uint16_t>(&payload); }
    // The counters of a counters row; null for an activity row.
    [[nodiscard]] const CounterIds* GetCounterIds() const { return std::get_if<CounterIds>(&payload); }

    // Appends counterId to a counters row; false, changing nothing, when the row holds it already or is an
    // activity row.
    [[nodiscard]] bool AddCounter(uint16_t counterId);

    // Removes counterId from a counters row, keeping the others' order; false, changing nothing, when the row does
    // not hold it or is an activity row. The row may be left without counters: the caller decides whether it goes.
    [[nodiscard]] bool RemoveCounter(uint16_t counterId);

    bool operator==(const Metric& other) const = default;
};

} // namespace orle
