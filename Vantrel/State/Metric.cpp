/*
 * Builds metric rows with the kind and the payload alternative set together, and edits a counters
 * row's id list, refusing activity rows through the variant check.
 */
#include "State/Metric.h"

#include <algorithm>

namespace orle
{

Metric Metric::ForChannel(int32_t metricId, uint16_t channelId, int32_t rowHeight)
{
    return Metric{metricId, MetricKind::ActivityChannel, Payload(std::in_place_type<uint16_t>, channelId), rowHeight};
}

Metric Metric::ForCounters(int32_t metricId, uint16_t firstCounterId, int32_t rowHeight)
{
    // The counters list starts with firstCounterId alone.
    return Metric{metricId, MetricKind::Counters, Payload(std::in_place_type<CounterIds>, CounterIds{firstCounterId}),
                  rowHeight};
}

bool Metric::AddCounter(uint16_t counterId)
{
    // get_if yields null for an activity row, which serves as the kind check.
    CounterIds* counters = std::get_if<CounterIds>(&payload);
    if(counters == nullptr || std::find(counters->begin(), counters->end(), counterId) != counters->end())
    {
        return false;
    }
    counters->push_back(counterId);
    return true;
}

bool Metric::RemoveCounter(uint16_t counterId)
{
    CounterIds* counters = std::get_if<CounterIds>(&payload);
    if(counters == nullptr)
    {
        return false;
    }
    // Only the first match is erased; AddCounter keeps ids unique, so there is at most one.
    const auto found = std::find(counters->begin(), counters->end(), counterId);
    if(found == counters->end())
    {
        return false;
    }
    counters->erase(found);
    return true;
}

} // namespace orle
