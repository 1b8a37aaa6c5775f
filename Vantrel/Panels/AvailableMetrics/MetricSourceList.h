#pragma once

#include "Core/CompareHelper.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orle
{

// The session's counters or activity channels as the panels list them: id, name and colour, sorted by name the way
// a person reads it. CounterList and ActivityChannelList are this list under their own names, so that a panel cannot
// be handed one for the other.
//
// Owns its entries. Names are kept as juce::String, the form JUCE compares and draws, so that sorting converts no
// name and painting a row converts nothing either. GUI thread only, like the panels that fill and read it.
class MetricSourceList
{
public:
    struct Entry
    {
        uint16_t id = 0;
        juce::String name;
        // ARGB, opaque.
        uint32_t colour = 0xFF000000;

        bool operator==(const Entry& other) const = default;
    };

    // Natural order of the names, case ignored (juce::String::compareNatural): runs of digits compare by value, so
    // "Thread 2" sorts before "thread 10", and "Main" equals "main".
    class EntrySorter : public CompareHelper<Entry>
    {
    public:
        [[nodiscard]] CompareResult Compare(const Entry& a, const Entry& b) const override;
    };

    // Inserts entry after every entry that does not sort after it, so that equal names keep their arrival order.
    void Add(Entry entry);
    // Sorts entries appended out of order (for instance with Append) the way Add would have placed them: equal
    // names keep their relative order.
    void Sort();
    // Appends without sorting; Sort afterwards.
    void Append(Entry entry) { m_entries.push_back(std::move(entry)); }
    void Clear() { m_entries.clear(); }

    // The entry with this id, or null.
    [[nodiscard]] const Entry* FindById(uint16_t id) const;

    [[nodiscard]] size_t Size() const { return m_entries.size(); }
    [[nodiscard]] bool IsEmpty() const { return m_entries.empty(); }
    [[nodiscard]] const Entry& operator[](size_t index) const { return m_entries[index]; }
    [[nodiscard]] const std::vector<Entry>& GetEntries() const { return m_entries; }
    [[nodiscard]] std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    [[nodiscard]] std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

    bool operator==(const MetricSourceList& other) const = default;

private:
    std::vector<Entry> m_entries;
};

} // namespace orle
