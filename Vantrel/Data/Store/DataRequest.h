#pragma once

#include "Data/Store/Timespan.h"

#include <cstdint>
#include <vector>

namespace orle
{

// What the views ask a data server for: a time span, the counters and channels they show, and whether they draw
// markers. Filled by the state controller; compared to tell whether a new snapshot is needed.
struct DataRequest
{
    Timespan span;
    std::vector<uint16_t> counterIds;
    std::vector<uint16_t> channelIds;
    bool markersWanted = false;

    bool operator==(const DataRequest& other) const = default;
};

} // namespace orle
