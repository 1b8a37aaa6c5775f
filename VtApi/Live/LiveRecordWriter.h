#pragma once

#include "Protocol/LiveRecord.h"

#include <cstdint>
#include <string_view>

namespace orle
{

// Writes the live stream's records (LiveRecord) into the 1024-byte slots of the TCP host's record pool. A time the
// format cannot carry (2^56 ns or more) is written as 2^56 - 1. Texts are cut to their type's cap on a UTF-8
// character boundary, so a reader never sees half a character; a marker text also ends at its first NUL, because
// the reader stops there.
//
// Owns nothing: static writers that fill a caller's slot. Any thread.
class LiveRecordWriter
{
public:
    // Each writer fills slot (LiveRecord::kMaxRecordBytes long) and returns the record's length.
    static uint16_t WriteCounterAdded(uint8_t* slot, uint16_t counterId, int32_t color, std::string_view name);
    static uint16_t WriteCounterValue(uint8_t* slot, uint16_t counterId, uint64_t time, float value);
    static uint16_t WriteActivityChannelAdded(uint8_t* slot, uint16_t channelId, int32_t color, std::string_view name);
    static uint16_t WriteRecurringActivityDeclared(uint8_t* slot, uint32_t recurringIndex, int32_t color,
                                                   std::string_view name);
    // activityId: the 64-bit identifier; its low 48 bits are sent.
    static uint16_t WriteRecurringActivityStarted(uint8_t* slot, uint16_t channelId, uint64_t activityId,
                                                  uint64_t startTime, int32_t recurringIndex);
    static uint16_t WriteActivityStarted(uint8_t* slot, uint16_t channelId, uint64_t activityId, uint64_t startTime,
                                         int32_t color, std::string_view name);
    static uint16_t WriteActivityStopped(uint8_t* slot, uint16_t channelId, uint64_t activityId, uint64_t stopTime);
    static uint16_t WriteMarker(uint8_t* slot, uint64_t time, std::string_view text);
    static uint16_t WriteFlow(uint8_t* slot, uint64_t startTime, uint64_t endTime, uint16_t sourceChannelId,
                              uint16_t targetChannelId, uint8_t sourceDepth, uint8_t targetDepth);
};

} // namespace orle
