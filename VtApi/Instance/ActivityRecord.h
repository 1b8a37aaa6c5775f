#pragma once

#include "Instance/ActivityName.h"

#include <cstdint>
#include <optional>

namespace orle
{

// One activity from its start to its stop, kept in a block of its channel's pool and reachable only through the
// channel's running list. Owned by its channel; the outputs see it by reference during a dispatch.
struct ActivityRecord
{
    // Channel ID in bits 48-63, the channel's sequence number (from 1) below.
    uint64_t activityId = ~uint64_t(0);
    // Index in the recurring-activity table, or -1 for a named activity.
    int32_t recurringActivityId = -1;
    // 0x00BBGGRR; meaningful for a named activity only.
    int32_t color = 0;
    // Empty for a recurring activity.
    ActivityName name;
    // Nanoseconds since the library was loaded.
    uint64_t startTime = 0;
    // Empty while the activity runs.
    std::optional<uint64_t> stopTime;
    // The event state of the thread that started it, so that an output can tell a stop on another thread.
    const void* startThread = nullptr;
};

} // namespace orle
