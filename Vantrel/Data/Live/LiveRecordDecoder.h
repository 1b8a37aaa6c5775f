#pragma once

#include "Protocol/LiveRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace orle
{

// Decodes one record of the live stream (LiveRecord) and hands its fields to a sink: in the viewer the session
// store (ProfilerData), in tests a recorder. The sink has one function per record type:
//
//   AddCounter(uint16_t counterId, std::string_view name, int32_t colour)                        record 3
//   SetCounterValue(uint16_t counterId, int64_t time, float value)                                record 4
//   AddActivityChannel(uint16_t channelId, std::string_view name, int32_t colour)                 record 5
//   AddRecurringActivity(uint32_t recurringIndex, std::string_view name, int32_t colour)          record 6
//   StartRecurringActivity(uint16_t channelId, uint64_t sequence, int64_t time, uint32_t index)   record 7
//   StartActivity(uint16_t channelId, uint64_t sequence, int64_t time, std::string_view name, int32_t colour)
//                                                                                                 record 8
//   StopActivity(uint16_t channelId, uint64_t sequence, int64_t time)                             record 9
//   AddMarker(int64_t time, const char* text)                                                     record 10
//   AddFlow(uint16_t sourceChannel, int64_t start, uint8_t sourceDepth, uint16_t targetChannel, int64_t end,
//           uint8_t targetDepth)                                                                  record 12
//
// Texts point into the record and live as long as it; the marker text is a NUL-terminated copy of at most 63
// bytes, up to the first NUL of the record's text. u48 sequences and u56 times arrive widened with zero high bytes.
//
// Owns nothing. Any thread; the sink decides what the call may touch.
class LiveRecordDecoder
{
public:
    // Decodes the record of length bytes at record (length is its own length field) and calls the sink for its
    // type. False, with nothing called, when the record is not well-formed (LiveRecord::IsWellFormed).
    template <typename Sink>
    [[nodiscard]] static bool Decode(const uint8_t* record, size_t length, Sink& sink);
};

template <typename Sink>
bool LiveRecordDecoder::Decode(const uint8_t* record, size_t length, Sink& sink)
{
    if(!LiveRecord::IsWellFormed(record, length))
    {
        return false;
    }
    switch(record[2])
    {
        case LiveRecord::kCounterAdded:
        {
            const auto fixed = LiveRecord::ReadFixed<LiveRecord::CounterAdded>(record);
            sink.AddCounter(fixed.counterId, LiveRecord::ReadText<LiveRecord::CounterAdded>(record, length),
                            fixed.color);
            break;
        }
        case LiveRecord::kCounterValue:
        {
            const auto fixed = LiveRecord::ReadFixed<LiveRecord::CounterValue>(record);
            sink.SetCounterValue(fixed.counterId, int64_t(LiveRecord::ReadUnsigned(fixed.time)), fixed.value);
            break;
        }
        case LiveRecord::kActivityChannelAdded:
        {
            const auto fixed = LiveRecord::ReadFixed<LiveRecord::ActivityChannelAdded>(record);
            sink.AddActivityChannel(
                fixed.channelId, LiveRecord::ReadText<LiveRecord::ActivityChannelAdded>(record, length), fixed.color);
            break;
        }
        case LiveRecord::kRecurringActivityDeclared:
        {
            const auto fixed = LiveRecord::ReadFixed<LiveRecord::RecurringActivityDeclared>(record);
            sink.AddRecurringActivity(fixed.recurringIndex,
                                      LiveRecord::ReadText<LiveRecord::RecurringActivityDeclared>(record, length),
                                      fixed.color);
            break;
        }
        case LiveRecord::kRecurringActivityStarted:
        {
            const auto fixed = LiveRecord::ReadFixed<LiveRecord::RecurringActivityStarted>(record);
            sink.StartRecurringActivity(fixed.channelId, LiveRecord::ReadUnsigned(fixed.sequence),
                                        int64_t(LiveRecord::ReadUnsigned(fixed.startTime)),
                                        uint32_t(fixed.recurringIndex));
            break;
        }
        case LiveRecord::kActivityStarted:
        {
            const auto fixed = LiveRecord::ReadFixed<LiveRecord::ActivityStarted>(record);
            sink.StartActivity(fixed.channelId, LiveRecord::ReadUnsigned(fixed.sequence),
                               int64_t(LiveRecord::ReadUnsigned(fixed.startTime)),
                               LiveRecord::ReadText<LiveRecord::ActivityStarted>(record, length), fixed.color);
            break;
        }
        case LiveRecord::kActivityStopped:
        {
            const auto fixed = LiveRecord::ReadFixed<LiveRecord::ActivityStopped>(record);
            sink.StopActivity(fixed.channelId, LiveRecord::ReadUnsigned(fixed.sequence),
                              int64_t(LiveRecord::ReadUnsigned(fixed.stopTime)));
            break;
        }
        case LiveRecord::kMarker:
        {
            const auto fixed = LiveRecord::ReadFixed<LiveRecord::Marker>(record);
            const std::string_view text = LiveRecord::ReadMarkerText(record, length);
            char terminated[LiveRecord::kMaxMarkerTextBytes + 1] = {};
            std::memcpy(terminated, text.data(), text.size());
            sink.AddMarker(int64_t(LiveRecord::ReadUnsigned(fixed.time)), terminated);
            break;
        }
        case LiveRecord::kFlow:
        {
            const auto fixed = LiveRecord::ReadFixed<LiveRecord::Flow>(record);
            sink.AddFlow(fixed.sourceChannelId, int64_t(LiveRecord::ReadUnsigned(fixed.startTime)), fixed.sourceDepth,
                         fixed.targetChannelId, int64_t(LiveRecord::ReadUnsigned(fixed.endTime)), fixed.targetDepth);
            break;
        }
        default:
            // IsWellFormed knows only the types above.
            return false;
    }
    return true;
}

} // namespace orle
