#pragma once

#include "Core/MappedFile.h"
#include "Data/Store/ProfilerDataReader.h"
#include "Panels/AvailableMetrics/ActivityChannelList.h"
#include "Panels/AvailableMetrics/CounterList.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orle
{

// The session's counters and activity channels as the session view lists them, built from the counter and channel
// tables of a snapshot's data reader, and the identity of the tables they were built from, so that the panel
// refresh rebuilds them only when the session declared something new.
//
// An entry takes the record's id, its name from the string table and its colour made opaque ARGB:
//
//   record colour  0x00BBGGRR  ->  entry colour  0xFFRRGGBB
//
// The name is the zero-terminated text at the low 32 bits of the record's name offset, cut at the string table's
// used size (and at the mapping's end): an offset at or past it, or a session without a string table, gives the
// empty name, and a last name without its final NUL ends at the table's end. Entries are sorted once, stably, in the
// order of the lists' EntrySorter (names decoded once for it, see NaturalSortKeys), so equal names keep the table's
// order.
//
// Owns its two lists; remembers the tables it read by address and count, the string table by a weak reference (so
// a mapping freed and another made at its address is never taken for the same one) and the reader's serial. GUI
// thread only, like the panels that read the lists.
class MetricLists
{
public:
    [[nodiscard]] static CounterList BuildCounters(const ProfilerDataReader& reader);
    [[nodiscard]] static ActivityChannelList BuildActivityChannels(const ProfilerDataReader& reader);

    // Rebuilds both lists from reader unless it shows the tables of the reader they were last built from; true when
    // they were rebuilt. A reader of the same store build (equal serial) is the same; so is a reader of a later
    // build whose tables still lie at the same addresses with the same counts in the same live string table, unless
    // a name was cut short at the string table's end last time and the table has grown since.
    bool Update(const ProfilerDataReader& reader);

    // Empties both lists and forgets the tables, so that the next Update rebuilds.
    void Clear();

    [[nodiscard]] const CounterList& GetCounters() const { return m_counters; }
    [[nodiscard]] const ActivityChannelList& GetActivityChannels() const { return m_channels; }

private:
    // What the lists were built from.
    struct Source
    {
        uint64_t serial = 0;
        std::weak_ptr<MappedFile> strings;
        uint64_t stringsUsedSize = 0;
        const void* counterTable = nullptr;
        size_t counterCount = 0;
        const void* channelTable = nullptr;
        size_t channelCount = 0;
        // A name ended at the string table's used size instead of at its NUL; a longer table may complete it.
        bool namesCut = false;
    };

    [[nodiscard]] bool IsSameSource(const ProfilerDataReader& reader) const;

    CounterList m_counters;
    ActivityChannelList m_channels;
    bool m_built = false;
    Source m_source;
};

} // namespace orle
