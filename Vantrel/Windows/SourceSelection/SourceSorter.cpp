#include "Windows/SourceSelection/SourceSorter.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>

namespace orle
{
namespace
{

using Kind = AvailableDataSource::Kind;

// Where a kind of source goes in the list: applications on this host, saved sessions, everything discovered
// elsewhere, trace files.
int GroupOf(Kind kind)
{
    switch(kind)
    {
        case Kind::LocalApplication:
            return 0;
        case Kind::SavedSession:
            return 1;
        case Kind::RemoteApplication:
        case Kind::SamplingSession:
            return 2;
        case Kind::TraceFile:
            return 3;
    }
    return 2;
}

// Saved sessions sort by their path before anything else; the other kinds leave this key empty.
const std::string& LeadingPath(const AvailableDataSource& source)
{
    static const std::string kNone;
    return source.kind == Kind::SavedSession ? source.path : kNone;
}

// Every field of the record, most significant first, so that ties are broken until only equal records are left.
auto SortKey(const AvailableDataSource& source)
{
    return std::tie(LeadingPath(source), source.hostName, source.applicationName, source.processId, source.path,
                    source.endpoint.key);
}

} // namespace

CompareResult SourceSorter::Compare(const AvailableDataSource& a, const AvailableDataSource& b) const
{
    const int groupA = GroupOf(a.kind);
    const int groupB = GroupOf(b.kind);
    if(groupA != groupB)
    {
        return groupA < groupB ? CompareResult::Before : CompareResult::After;
    }
    if(groupA == GroupOf(Kind::TraceFile))
    {
        return CompareResult::Equal;
    }
    if(SortKey(a) < SortKey(b))
    {
        return CompareResult::Before;
    }
    if(SortKey(b) < SortKey(a))
    {
        return CompareResult::After;
    }
    // Only a remote application and a sampling session can still tie here.
    if(a.kind != b.kind)
    {
        return static_cast<int32_t>(a.kind) < static_cast<int32_t>(b.kind) ? CompareResult::Before
                                                                           : CompareResult::After;
    }
    return CompareResult::Equal;
}

void SourceSorter::Sort(std::vector<AvailableDataSource>& sources) const
{
    const auto traceFiles =
        std::stable_partition(sources.begin(), sources.end(),
                              [](const AvailableDataSource& source) { return source.kind != Kind::TraceFile; });
    std::sort(sources.begin(), traceFiles, *this);
}

} // namespace orle
