/*
 * Builds the live output's wire records in a caller's slot and checks records read back. Each
 * Write function fills a zeroed fixed struct, stores times and sequence numbers byte by byte with
 * the low byte first, and hands the struct to Finish. Finish sets the type and total length,
 * copies the fixed part and appends the text. The length sits in the record's first two bytes and
 * the type in the byte at offset 2, which is where IsWellFormed reads them. GetFixedLength gives
 * each type's smallest length, so IsWellFormed can reject unknown types and short or oversized
 * records.
 */
#include "LiveRecord.h"

#include "Platform/OsThread.h"

#include <cstring>

namespace orle
{

namespace
{

// Only the low Count bytes are kept, lowest first: Count 6 and value 0x0102 give 02 01 00 00 00
// 00.
template <size_t Count>
void StoreUnsigned(uint8_t (&field)[Count], uint64_t value)
{
    for(size_t i = 0; i < Count; ++i)
    {
        field[i] = uint8_t(value >> (8 * i));
    }
}

// A time the format cannot carry is kept at its largest value rather than wrapped to a time near 0, which would
// put the event at the start of the session.
template <size_t Count>
void StoreTime(uint8_t (&field)[Count], uint64_t time)
{
    StoreUnsigned(field, time < LiveRecord::kMaxTime ? time : LiveRecord::kMaxTime);
}

// Copies the fixed part, then the text cut to maxTextBytes on a character boundary, and sets the length.
template <typename Fixed>
uint16_t Finish(uint8_t* slot, Fixed& fixed, uint8_t type, std::string_view text, size_t maxTextBytes)
{
    // The cut text is what gets copied and counted, so the length never includes bytes past
    // maxTextBytes.
    const std::string_view cut = CutUtf8(text, maxTextBytes);
    fixed.header.type = type;
    // The slot must hold sizeof(Fixed) plus the cut text; the caller provides that room.
    fixed.header.length = uint16_t(sizeof(Fixed) + cut.size());
    std::memcpy(slot, &fixed, sizeof(Fixed));
    // Skipping an empty text avoids passing the data pointer of a default string_view, which may
    // be null, to memcpy.
    if(!cut.empty())
    {
        std::memcpy(slot + sizeof(Fixed), cut.data(), cut.size());
    }
    return fixed.header.length;
}

} // namespace

uint16_t LiveRecord::WriteCounterAdded(uint8_t* slot, uint16_t counterId, int32_t color, std::string_view name)
{
    CounterAdded fixed{};
    fixed.counterId = counterId;
    fixed.color = color;
    return Finish(slot, fixed, kCounterAdded, name, kMaxCounterNameBytes);
}

uint16_t LiveRecord::WriteCounterValue(uint8_t* slot, uint16_t counterId, uint64_t time, float value)
{
    CounterValue fixed{};
    fixed.counterId = counterId;
    StoreTime(fixed.time, time);
    fixed.value = value;
    // Records without text pass an empty text and a limit of 0, so their length is exactly
    // sizeof(Fixed).
    return Finish(slot, fixed, kCounterValue, std::string_view(), 0);
}

uint16_t LiveRecord::WriteActivityChannelAdded(uint8_t* slot, uint16_t channelId, int32_t color, std::string_view name)
{
    ActivityChannelAdded fixed{};
    fixed.channelId = channelId;
    fixed.color = color;
    return Finish(slot, fixed, kActivityChannelAdded, name, kMaxChannelNameBytes);
}

uint16_t LiveRecord::WriteRecurringActivityDeclared(uint8_t* slot, uint32_t recurringIndex, int32_t color,
                                                    std::string_view name)
{
    RecurringActivityDeclared fixed{};
    fixed.recurringIndex = recurringIndex;
    fixed.color = color;
    return Finish(slot, fixed, kRecurringActivityDeclared, name, kMaxRecurringNameBytes);
}

uint16_t LiveRecord::WriteRecurringActivityStarted(uint8_t* slot, uint16_t channelId, uint64_t activityId,
                                                   uint64_t startTime, int32_t recurringIndex)
{
    RecurringActivityStarted fixed{};
    fixed.channelId = channelId;
    StoreUnsigned(fixed.sequence, activityId);
    StoreTime(fixed.startTime, startTime);
    fixed.recurringIndex = recurringIndex;
    return Finish(slot, fixed, kRecurringActivityStarted, std::string_view(), 0);
}

uint16_t LiveRecord::WriteActivityStarted(uint8_t* slot, uint16_t channelId, uint64_t activityId, uint64_t startTime,
                                          int32_t color, std::string_view name)
{
    ActivityStarted fixed{};
    fixed.channelId = channelId;
    StoreUnsigned(fixed.sequence, activityId);
    StoreTime(fixed.startTime, startTime);
    fixed.color = color;
    return Finish(slot, fixed, kActivityStarted, name, kMaxActivityNameBytes);
}

uint16_t LiveRecord::WriteActivityStopped(uint8_t* slot, uint16_t channelId, uint64_t activityId, uint64_t stopTime)
{
    ActivityStopped fixed{};
    fixed.channelId = channelId;
    StoreUnsigned(fixed.sequence, activityId);
    StoreTime(fixed.stopTime, stopTime);
    return Finish(slot, fixed, kActivityStopped, std::string_view(), 0);
}

uint16_t LiveRecord::WriteMarker(uint8_t* slot, uint64_t time, std::string_view text)
{
    Marker fixed{};
    StoreTime(fixed.time, time);
    // The text is NUL-terminated on the wire: a reader stops at the NUL, so a NUL inside the text ends it there.
    const std::string_view untilNul = text.substr(0, text.find('\0'));
    const uint16_t length = Finish(slot, fixed, kMarker, untilNul, kMaxMarkerTextBytes);
    // The NUL goes right after the cut text, so the slot needs one byte beyond the length Finish
    // returned.
    slot[length] = 0;
    const uint16_t withNul = uint16_t(length + 1);
    // Rewrites the length field at offset 0 to count the NUL. For a Marker of fixed size M and the
    // text "ab", Finish returns M+2, the NUL lands at offset M+2, and the stored length becomes
    // M+3.
    std::memcpy(slot, &withNul, sizeof(withNul));
    return withNul;
}

uint16_t LiveRecord::WriteFlow(uint8_t* slot, uint64_t startTime, uint64_t endTime, uint16_t sourceChannelId,
                               uint16_t targetChannelId, uint8_t sourceDepth, uint8_t targetDepth)
{
    Flow fixed{};
    StoreTime(fixed.startTime, startTime);
    StoreTime(fixed.endTime, endTime);
    fixed.sourceChannelId = sourceChannelId;
    fixed.targetChannelId = targetChannelId;
    fixed.sourceDepth = sourceDepth;
    fixed.targetDepth = targetDepth;
    return Finish(slot, fixed, kFlow, std::string_view(), 0);
}

// Zero marks an unknown type; IsWellFormed treats a zero as a rejection.
size_t LiveRecord::GetFixedLength(uint8_t type)
{
    switch(type)
    {
        case kCounterAdded:
            return sizeof(CounterAdded);
        case kCounterValue:
            return sizeof(CounterValue);
        case kActivityChannelAdded:
            return sizeof(ActivityChannelAdded);
        case kRecurringActivityDeclared:
            return sizeof(RecurringActivityDeclared);
        case kRecurringActivityStarted:
            return sizeof(RecurringActivityStarted);
        case kActivityStarted:
            return sizeof(ActivityStarted);
        case kActivityStopped:
            return sizeof(ActivityStopped);
        case kMarker:
            // The time and the NUL after the (possibly empty) text.
            return sizeof(Marker) + 1;
        case kFlow:
            return sizeof(Flow);
        default:
            return 0;
    }
}

bool LiveRecord::IsWellFormed(const uint8_t* data, size_t available)
{
    if(available < sizeof(Header))
    {
        return false;
    }
    uint16_t length = 0;
    std::memcpy(&length, data, sizeof(length));
    // The length is read in host byte order, the same order in which Finish's memcpy stored it.
    const size_t fixedLength = GetFixedLength(data[2]);
    // The length must cover the fixed part, stay within the record limit and fit in the bytes
    // available.
    return fixedLength != 0 && length >= fixedLength && length <= kMaxRecordBytes && length <= available;
}

uint64_t LiveRecord::ReadUnsigned(const uint8_t* bytes, size_t count)
{
    uint64_t value = 0;
    // Walks from the last byte down to undo StoreUnsigned's order, so 02 01 reads back as 0x0102.
    for(size_t i = count; i > 0; --i)
    {
        value = (value << 8) | bytes[i - 1];
    }
    return value;
}

} // namespace orle
