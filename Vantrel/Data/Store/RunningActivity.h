#pragma once

#include <cstdint>

namespace orle
{

// A started activity that has not stopped yet: kept in memory by the store (in start order per channel) and copied
// into snapshots, which treat it as ending at their latest time. Not stored in any file until it stops.
struct RunningActivity
{
    enum Kind : uint8_t
    {
        Recurring = 0,
        Named = 1,
    };

    uint64_t activityId = 0;
    int64_t start = 0;
    // Number of activities running on the channel when this one started; 0 is the top level.
    uint8_t depth = 0;
    // The recurring index for a recurring activity, the name's offset in "Strings.bin" for a named one.
    uint32_t indexOrNameOffset = 0;
    // 0x00BBGGRR, resolved; meaningful for named activities and 0 for recurring ones.
    int32_t colour = 0;
    Kind kind = Recurring;
};

} // namespace orle
