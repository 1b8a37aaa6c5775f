#pragma once

#include "Data/Store/SessionRecords.h"

#include <cstdint>
#include <vector>

namespace orle
{

// The latest value of each of a set of counters: at most one entry per counter id, in order of first appearance.
// A plain vector: the lists are short (one entry per counter a session declares) and copied rarely.
using CounterValueList = std::vector<CounterValue>;

// Replaces the counter's entry, or appends one when the counter has none.
inline void SetCounterValue(CounterValueList& values, uint16_t counterId, float value)
{
    for(CounterValue& entry : values)
    {
        if(entry.counterId == counterId)
        {
            entry.value = value;
            return;
        }
    }
    values.push_back(CounterValue{counterId, 0, value});
}

} // namespace orle
