/*
 * Keeps entries ordered by natural, case-ignoring name: Add inserts in place, while Append then
 * Sort restores the same order in one pass.
 */
#include "Panels/AvailableMetrics/MetricSourceList.h"

#include <algorithm>
#include <utility>

namespace orle
{

CompareResult MetricSourceList::EntrySorter::Compare(const Entry& a, const Entry& b) const
{
    const int order = a.name.compareNatural(b.name, false);
    if(order < 0)
    {
        return CompareResult::Before;
    }
    return order > 0 ? CompareResult::After : CompareResult::Equal;
}

void MetricSourceList::Add(Entry entry)
{
    // Placing after equal names keeps arrival order: adding "main" to [Main, thread 10] lands
    // between them.
    const auto position = std::upper_bound(m_entries.begin(), m_entries.end(), entry, EntrySorter());
    m_entries.insert(position, std::move(entry));
}

void MetricSourceList::Sort()
{
    std::stable_sort(m_entries.begin(), m_entries.end(), EntrySorter());
}

const MetricSourceList::Entry* MetricSourceList::FindById(uint16_t id) const
{
    // A linear scan, since entries are ordered by name rather than id; with duplicate ids the
    // first in name order wins.
    const auto found =
        std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& entry) { return entry.id == id; });
    return found == m_entries.end() ? nullptr : &*found;
}

} // namespace orle
