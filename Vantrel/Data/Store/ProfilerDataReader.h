#pragma once

#include "Core/MappedFile.h"
#include "Data/Store/ConstActivityVisitor.h"
#include "Data/Store/CounterValueList.h"
#include "Data/Store/DataBlock.h"
#include "Data/Store/DataRequest.h"
#include "Data/Store/RunningActivity.h"
#include "Data/Store/SessionRecords.h"
#include "Data/Store/Timespan.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orle
{

// An immutable snapshot of a session for one DataRequest: the store's time range, the names, the live tables, the
// running activities, and one DataBlock per segment that overlaps the request (the global segment's block first).
//
// Owns shares of every mapping its spans point into (the strings, the live tables, each block's views) and copies
// of the running activities, so it stays valid while the store appends and after the store is destroyed. Built on
// the store's thread by ProfilerData::UpdateReader and published by the data server; every reader thread reads its
// own copy without locks. Copies share the mappings.
class ProfilerDataReader
{
public:
    ProfilerDataReader() = default;

    // The counter values in effect at time: empty outside the request's span; otherwise those of the last segment
    // block that begins at or before time (a value set at exactly time is in effect; a second without samples keeps
    // the latest earlier values); the values at the request's begin when no segment block begins that early.
    [[nodiscard]] CounterValueList GetCounterValuesAt(int64_t time) const;

    // Visits the channel's activities that overlap span, completed ones in end order and a parent after its
    // children, running ones (ending at the snapshot's latest time) last, innermost first. Nothing when span does not
    // overlap the request's span.
    void VisitActivities(Timespan span, uint16_t channelId, ConstActivityVisitor& visitor) const;

    // The name at offset in "Strings.bin"; empty beyond the strings' used size.
    [[nodiscard]] std::string_view GetName(uint64_t offset) const;

    // The declaration of a recurring index; null when the table holds none for it.
    [[nodiscard]] const LiveRecurringActivityRecord* FindRecurringActivity(uint32_t recurringIndex) const;

    // The store's time range when the snapshot was built; the first lies after the last while it holds no data.
    [[nodiscard]] int64_t GetEarliestTime() const { return m_earliest; }
    [[nodiscard]] int64_t GetLatestTime() const { return m_latest; }
    [[nodiscard]] const DataRequest& GetRequest() const { return m_request; }
    [[nodiscard]] const std::vector<DataBlock>& GetBlocks() const { return m_blocks; }
    [[nodiscard]] std::span<const LiveCounterRecord> GetCounterTable() const { return m_counterTable; }
    [[nodiscard]] std::span<const LiveChannelRecord> GetChannelTable() const { return m_channelTable; }
    [[nodiscard]] std::span<const LiveRecurringActivityRecord> GetRecurringTable() const { return m_recurringTable; }
    [[nodiscard]] const CounterValueList& GetCounterValuesAtBegin() const { return m_counterValuesAtBegin; }
    [[nodiscard]] const std::unordered_map<uint16_t, std::vector<RunningActivity>>& GetRunningActivities() const
    {
        return m_running;
    }
    [[nodiscard]] const std::shared_ptr<MappedFile>& GetStringsMapping() const { return m_strings; }
    [[nodiscard]] uint64_t GetStringsUsedSize() const { return m_stringsUsedSize; }
    [[nodiscard]] bool IsIncomplete() const { return m_incomplete; }
    // Which build of the store this reader is: every UpdateReader gives a new number (never 0), copies keep it; 0
    // for a reader never built. Equal numbers mean equal contents, so the render thread can tell new data apart.
    [[nodiscard]] uint64_t GetSerial() const { return m_serial; }

private:
    friend class ProfilerData;
    // Lets tests build snapshots in states the store produces only with a GPU upload (an incomplete one).
    friend struct ProfilerDataReaderTestAccess;

    // An empty snapshot holds no data, marked as the store marks it: the first time after the last.
    int64_t m_earliest = std::numeric_limits<int64_t>::max();
    int64_t m_latest = std::numeric_limits<int64_t>::min();
    DataRequest m_request;
    uint64_t m_stringsUsedSize = 0;
    std::shared_ptr<MappedFile> m_strings;
    std::span<const LiveCounterRecord> m_counterTable;
    std::span<const LiveChannelRecord> m_channelTable;
    std::span<const LiveRecurringActivityRecord> m_recurringTable;
    CounterValueList m_counterValuesAtBegin;
    std::unordered_map<uint16_t, std::vector<RunningActivity>> m_running;
    std::vector<DataBlock> m_blocks;
    bool m_incomplete = false;
    uint64_t m_serial = 0;
    std::vector<std::shared_ptr<const void>> m_keptViews;
};

} // namespace orle
