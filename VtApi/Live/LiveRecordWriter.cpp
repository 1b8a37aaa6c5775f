/*
 * Writes one record at the start of a caller's slot for each event. Each writer zero-initialises
 * its type's fixed struct, sets the fields, and passes it to Finish. Finish cuts the text, sets
 * the header's type and length, and copies the fixed part and then the text. Times pass through
 * StoreTime, which clamps them rather than wrapping. The returned length is the fixed part plus
 * the text bytes, and for a marker also its terminating zero.
 */
#include "Live/LiveRecordWriter.h"

#include "Platform/OsThread.h"

#include <cstring>

namespace orle
{

namespace
{

// A time the format cannot carry is kept at its largest value rather than wrapped to a time near 0, which would
// put the event at the start of the session.
template <size_t Count>
void StoreTime(uint8_t (&field)[Count], uint64_t time)
{
    // A time equal to kMaxTime and any larger time both store kMaxTime, so an overlong time never
    // turns into a small one.
    LiveRecord::StoreUnsigned(field, time < LiveRecord::kMaxTime ? time : LiveRecord::kMaxTime);
}

// Copies the fixed part, then the text cut to maxTextBytes on a character boundary, and sets the length.
template <typename Fixed>
uint16_t Finish(uint8_t* slot, Fixed& fixed, uint8_t type, std::string_view text, size_t maxTextBytes)
{
    // The cut happens before the length is taken, so the header counts only the bytes actually
    // copied: a 5-byte name gives sizeof(Fixed) + 5.
    const std::string_view cut = CutUtf8(text, maxTextBytes);
    fixed.header.type = type;
    fixed.header.length = uint16_t(sizeof(Fixed) + cut.size());
    // The header is filled before this copy, so the slot receives the final type and length
    // together with the fields.
    std::memcpy(slot, &fixed, sizeof(Fixed));
    // An empty text is skipped rather than copied, because its data pointer may be null.
    if(!cut.empty())
    {
        std::memcpy(slot + sizeof(Fixed), cut.data(), cut.size());
    }
    return fixed.header.length;
}

} // namespace

uint16_t LiveRecordWriter::WriteCounterAdded(uint8_t* slot, uint16_t counterId, int32_t color, std::string_view name)
{
    LiveRecord::CounterAdded fixed{};
    fixed.counterId = counterId;
    fixed.color = color;
    return Finish(slot, fixed, LiveRecord::kCounterAdded, name, LiveRecord::kMaxCounterNameBytes);
}

uint16_t LiveRecordWriter::WriteCounterValue(uint8_t* slot, uint16_t counterId, uint64_t time, float value)
{
    LiveRecord::CounterValue fixed{};
    fixed.counterId = counterId;
    StoreTime(fixed.time, time);
    fixed.value = value;
    // Records without text pass an empty view and a cap of 0, so their length is sizeof(Fixed)
    // alone.
    return Finish(slot, fixed, LiveRecord::kCounterValue, std::string_view(), 0);
}

uint16_t LiveRecordWriter::WriteActivityChannelAdded(uint8_t* slot, uint16_t channelId, int32_t color,
                                                     std::string_view name)
{
    LiveRecord::ActivityChannelAdded fixed{};
    fixed.channelId = channelId;
    fixed.color = color;
    return Finish(slot, fixed, LiveRecord::kActivityChannelAdded, name, LiveRecord::kMaxChannelNameBytes);
}

uint16_t LiveRecordWriter::WriteRecurringActivityDeclared(uint8_t* slot, uint32_t recurringIndex, int32_t color,
                                                          std::string_view name)
{
    LiveRecord::RecurringActivityDeclared fixed{};
    fixed.recurringIndex = recurringIndex;
    fixed.color = color;
    return Finish(slot, fixed, LiveRecord::kRecurringActivityDeclared, name, LiveRecord::kMaxRecurringNameBytes);
}

uint16_t LiveRecordWriter::WriteRecurringActivityStarted(uint8_t* slot, uint16_t channelId, uint64_t activityId,
                                                         uint64_t startTime, int32_t recurringIndex)
{
    LiveRecord::RecurringActivityStarted fixed{};
    fixed.channelId = channelId;
    // The 64-bit identifier goes through StoreUnsigned into the narrower sequence field, the same
    // way as in the started and stopped records.
    LiveRecord::StoreUnsigned(fixed.sequence, activityId);
    StoreTime(fixed.startTime, startTime);
    fixed.recurringIndex = recurringIndex;
    return Finish(slot, fixed, LiveRecord::kRecurringActivityStarted, std::string_view(), 0);
}

uint16_t LiveRecordWriter::WriteActivityStarted(uint8_t* slot, uint16_t channelId, uint64_t activityId,
                                                uint64_t startTime, int32_t color, std::string_view name)
{
    LiveRecord::ActivityStarted fixed{};
    fixed.channelId = channelId;
    LiveRecord::StoreUnsigned(fixed.sequence, activityId);
    StoreTime(fixed.startTime, startTime);
    fixed.color = color;
    return Finish(slot, fixed, LiveRecord::kActivityStarted, name, LiveRecord::kMaxActivityNameBytes);
}

uint16_t LiveRecordWriter::WriteActivityStopped(uint8_t* slot, uint16_t channelId, uint64_t activityId,
                                                uint64_t stopTime)
{
    LiveRecord::ActivityStopped fixed{};
    fixed.channelId = channelId;
    LiveRecord::StoreUnsigned(fixed.sequence, activityId);
    StoreTime(fixed.stopTime, stopTime);
    return Finish(slot, fixed, LiveRecord::kActivityStopped, std::string_view(), 0);
}

uint16_t LiveRecordWriter::WriteMarker(uint8_t* slot, uint64_t time, std::string_view text)
{
    LiveRecord::Marker fixed{};
    StoreTime(fixed.time, time);
    // The text is NUL-terminated on the wire: a reader stops at the NUL, so a NUL inside the text ends it there.
    const std::string_view untilNul = text.substr(0, text.find('\0'));
    // Finish cuts the text to kMaxMarkerTextBytes, so the zero written next always lands one byte
    // past that cap at most.
    const uint16_t length = Finish(slot, fixed, LiveRecord::kMarker, untilNul, LiveRecord::kMaxMarkerTextBytes);
    // The terminator goes at offset length, right after the last text byte Finish copied.
    slot[length] = 0;
    const uint16_t withNul = uint16_t(length + 1);
    // The length at the start of the slot is replaced by one that also counts the zero, so the
    // header agrees with the returned length.
    std::memcpy(slot, &withNul, sizeof(withNul));
    return withNul;
}

uint16_t LiveRecordWriter::WriteFlow(uint8_t* slot, uint64_t startTime, uint64_t endTime, uint16_t sourceChannelId,
                                     uint16_t targetChannelId, uint8_t sourceDepth, uint8_t targetDepth)
{
    LiveRecord::Flow fixed{};
    StoreTime(fixed.startTime, startTime);
    StoreTime(fixed.endTime, endTime);
    fixed.sourceChannelId = sourceChannelId;
    fixed.targetChannelId = targetChannelId;
    fixed.sourceDepth = sourceDepth;
    fixed.targetDepth = targetDepth;
    return Finish(slot, fixed, LiveRecord::kFlow, std::string_view(), 0);
}

} // namespace orle
