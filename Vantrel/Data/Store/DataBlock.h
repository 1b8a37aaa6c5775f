#pragma once

#include "Core/MappedFile.h"
#include "Data/Store/CounterValueList.h"
#include "Data/Store/SessionRecords.h"
#include "Data/Store/Timespan.h"
#include "Engine/VertexHandle.h"

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace orle
{

// A channel's completed activities in one block: the instance buffer (its byte offset is the channel's first
// instance), the two record spans, and the number of instances the buffer holds for the channel (its recurring
// records' instances, then its named records'). The timeline draws instanceCount instances, not the spans' sizes:
// when a snapshot ran out of staging memory, the spans already include records that the previous buffer lacks.
struct ChannelVertices
{
    VertexHandle instances;
    std::span<const RecurringActivityRecord> recurring;
    std::span<const NamedActivityRecord> named;
    uint64_t instanceCount = 0;
};

// The part of a snapshot that one segment contributes: the requested counters' values, the requested channels'
// activities, the flows and (when wanted) the markers, as spans into read views that the block co-owns.
//
// Owns shares of every view its spans point into and copies of the channels' instance handles; so a block stays
// readable while the store appends and after the store is gone. Built by ProfilerData::UpdateReader on the store's
// thread, then only read (on any thread, each reader on its own copy).
class DataBlock
{
public:
    DataBlock() = default;

    // The counter values in effect at time inside the block: its initial values, then every record of a requested
    // counter set at or before time (the last one wins). Empty before the block's begin or at or after its end.
    [[nodiscard]] CounterValueList GetCounterValuesAt(int64_t time) const;

    // As GetCounterValuesAt, but without the end check: after the block it gives the values it ended with.
    [[nodiscard]] CounterValueList GetValuesInEffect(int64_t time) const;

    // The channel's instances and records; an empty handle and empty spans when the block has none for it.
    [[nodiscard]] ChannelVertices GetChannelVertices(uint16_t channelId) const;
    // The same without copying the handle (a copy takes a reference): null when the block has none for the channel.
    // Valid as long as the block.
    [[nodiscard]] const ChannelVertices* FindChannelVertices(uint16_t channelId) const;

    [[nodiscard]] const Timespan& GetSpan() const { return m_span; }
    [[nodiscard]] const CounterValueList& GetInitialValues() const { return m_initialValues; }
    [[nodiscard]] const std::unordered_map<uint16_t, std::span<const CounterValueRecord>>& GetCounters() const
    {
        return m_counters;
    }
    [[nodiscard]] std::span<const FlowRecord> GetFlows() const { return m_flows; }
    [[nodiscard]] std::span<const MarkerRecord> GetMarkers() const { return m_markers; }

private:
    friend class ProfilerData;

    Timespan m_span;
    CounterValueList m_initialValues;
    std::unordered_map<uint16_t, std::span<const CounterValueRecord>> m_counters;
    std::unordered_map<uint16_t, ChannelVertices> m_channels;
    std::span<const FlowRecord> m_flows;
    std::span<const MarkerRecord> m_markers;
    std::vector<std::shared_ptr<const void>> m_keptViews;
};

} // namespace orle
