#pragma once

#include "App/AvailableDataSource.h"
#include "Core/CompareHelper.h"

#include <vector>

namespace orle
{

// The order of the source list: applications on this host by name, then saved sessions by path, then applications
// on other hosts and sampling sessions by host name and then application name; trace files, which are no rows, come
// last. Texts compare byte by byte (std::string order).
//
// Entries that those keys leave tied are told apart by process id, path, kind and endpoint, so that two entries
// compare equal exactly when they are equal records; the predicate is then a strict weak ordering that std::sort may
// use. Trace files all compare equal to each other, so only Sort keeps them in their given order. Stateless; any
// thread.
class SourceSorter : public CompareHelper<AvailableDataSource>
{
public:
    [[nodiscard]] CompareResult Compare(const AvailableDataSource& a, const AvailableDataSource& b) const override;

    // Sorts sources: every entry but the trace files in the order above, then the trace files in the order given.
    void Sort(std::vector<AvailableDataSource>& sources) const;
};

} // namespace orle
