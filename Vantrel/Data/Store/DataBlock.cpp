/*
 * Answers queries on one snapshot block. Counter values at a time are rebuilt from the block's
 * initial values plus, per counter, a record at or before that time. Channel lookups go through
 * the channel map.
 */
#include "Data/Store/DataBlock.h"

namespace orle
{

CounterValueList DataBlock::GetCounterValuesAt(int64_t time) const
{
    // The span is half-open: begin is inside the block and end is not.
    if(time < m_span.begin || time >= m_span.end)
    {
        return {};
    }
    return GetValuesInEffect(time);
}

CounterValueList DataBlock::GetValuesInEffect(int64_t time) const
{
    CounterValueList values = m_initialValues;
    if(time < m_span.begin)
    {
        return values;
    }
    // Record times are relative to the block's begin. With begin 1000 and time 1500, records at
    // 480 and 510 compare against 500, so the one at 480 applies.
    const int64_t relative = time - m_span.begin;
    for(const auto& [counterId, records] : m_counters)
    {
        // Records arrive close to, not exactly in, time order: every record is looked at.
        const CounterValueRecord* latest = nullptr;
        // Among records at or before the time, the one stored last wins.
        for(const CounterValueRecord& record : records)
        {
            if(record.time <= relative)
            {
                latest = &record;
            }
        }
        if(latest != nullptr)
        {
            SetCounterValue(values, counterId, latest->value);
        }
    }
    return values;
}

ChannelVertices DataBlock::GetChannelVertices(uint16_t channelId) const
{
    const auto found = m_channels.find(channelId);
    if(found == m_channels.end())
    {
        return {};
    }
    // Copies the whole entry, handle included.
    return found->second;
}

const ChannelVertices* DataBlock::FindChannelVertices(uint16_t channelId) const
{
    const auto found = m_channels.find(channelId);
    return found != m_channels.end() ? &found->second : nullptr;
}

} // namespace orle
