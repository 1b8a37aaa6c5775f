#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orle
{

// The records of the live TCP stream, from the library's TCP output to the one connected viewer. The stream has
// no handshake and no version field (the version travels in the discovery hello); it is a plain sequence of
// records, each written into one 1024-byte slot of the host's record pool and sent back to back.
//
//   +0      +2     +3                                      +fixed            +length
//   | u16   | u8   | fixed fields of the type              | trailing text   |
//   | length| type | (packed, little-endian)               | (no terminator) |
//
// u48 and u56 are the low 6 and 7 bytes of a 64-bit value, least significant first. Times are nanoseconds since
// the library was loaded; a time of 2^56 ns or more (about 834 days) cannot be carried and is written as
// 2^56 - 1. Texts are cut to their type's cap on a UTF-8 character boundary, so a reader never sees half a
// character. Types 1, 2 and 11 belong to the discovery datagrams and never appear here.
//
// Owns nothing: static writers that fill a caller's slot, and the well-formedness test a reader applies. Any
// thread.
class LiveRecord
{
public:
    static_assert(std::endian::native == std::endian::little, "the record structs are laid out little-endian");

    static constexpr size_t kMaxRecordBytes = 1024;
    static constexpr uint64_t kMaxTime = (uint64_t(1) << 56) - 1;

    enum Type : uint8_t
    {
        kCounterAdded = 3,
        kCounterValue = 4,
        kActivityChannelAdded = 5,
        kRecurringActivityDeclared = 6,
        kRecurringActivityStarted = 7,
        kActivityStarted = 8,
        kActivityStopped = 9,
        kMarker = 10,
        kFlow = 12,
    };

#pragma pack(push, 1)
    struct Header
    {
        uint16_t length;
        uint8_t type;
    };

    // 3: +3 counter id, +5 colour; +9 name.
    struct CounterAdded
    {
        Header header;
        uint16_t counterId;
        int32_t color;
    };

    // 4: +3 counter id, +5 u56 time, +12 value.
    struct CounterValue
    {
        Header header;
        uint16_t counterId;
        uint8_t time[7];
        float value;
    };

    // 5: +3 channel id, +5 colour; +9 name.
    struct ActivityChannelAdded
    {
        Header header;
        uint16_t channelId;
        int32_t color;
    };

    // 6: +3 recurring index, +7 colour; +11 name.
    struct RecurringActivityDeclared
    {
        Header header;
        uint32_t recurringIndex;
        int32_t color;
    };

    // 7: +3 channel id, +5 u48 activity sequence, +11 u56 start time, +18 recurring index.
    struct RecurringActivityStarted
    {
        Header header;
        uint16_t channelId;
        uint8_t sequence[6];
        uint8_t startTime[7];
        int32_t recurringIndex;
    };

    // 8: +3 channel id, +5 u48 activity sequence, +11 u56 start time, +18 colour; +22 name.
    struct ActivityStarted
    {
        Header header;
        uint16_t channelId;
        uint8_t sequence[6];
        uint8_t startTime[7];
        int32_t color;
    };

    // 9: +3 channel id, +5 u48 activity sequence, +11 u56 stop time.
    struct ActivityStopped
    {
        Header header;
        uint16_t channelId;
        uint8_t sequence[6];
        uint8_t stopTime[7];
    };

    // 10: +3 u56 time; +10 text of at most 63 bytes and a NUL.
    struct Marker
    {
        Header header;
        uint8_t time[7];
    };

    // 12: +3 u56 start, +10 u56 end, +17 source channel, +19 target channel, +21 source depth, +22 target depth.
    struct Flow
    {
        Header header;
        uint8_t startTime[7];
        uint8_t endTime[7];
        uint16_t sourceChannelId;
        uint16_t targetChannelId;
        uint8_t sourceDepth;
        uint8_t targetDepth;
    };
#pragma pack(pop)

    // Longest texts, so that a record stays within one slot.
    static constexpr size_t kMaxCounterNameBytes = kMaxRecordBytes - sizeof(CounterAdded);
    static constexpr size_t kMaxChannelNameBytes = kMaxRecordBytes - sizeof(ActivityChannelAdded);
    static constexpr size_t kMaxRecurringNameBytes = kMaxRecordBytes - sizeof(RecurringActivityDeclared);
    static constexpr size_t kMaxActivityNameBytes = kMaxRecordBytes - sizeof(ActivityStarted);
    static constexpr size_t kMaxMarkerTextBytes = 63;

    // Each writer fills slot (kMaxRecordBytes long) and returns the record's length.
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

    // The fixed part of a type (its shortest record), 0 for a type that is not on the stream.
    [[nodiscard]] static size_t GetFixedLength(uint8_t type);
    // Whether the record at data, of which available bytes are present, is complete and well-formed: its length
    // is at least 3 and its type's fixed part, at most kMaxRecordBytes and available, and its type is known.
    [[nodiscard]] static bool IsWellFormed(const uint8_t* data, size_t available);

    // The 64-bit value of a u48 or u56 field.
    [[nodiscard]] static uint64_t ReadUnsigned(const uint8_t* bytes, size_t count);
};

static_assert(sizeof(LiveRecord::Header) == 3);
static_assert(sizeof(LiveRecord::CounterAdded) == 9);
static_assert(offsetof(LiveRecord::CounterAdded, counterId) == 3 && offsetof(LiveRecord::CounterAdded, color) == 5);
static_assert(sizeof(LiveRecord::CounterValue) == 16);
static_assert(offsetof(LiveRecord::CounterValue, counterId) == 3 && offsetof(LiveRecord::CounterValue, time) == 5 &&
              offsetof(LiveRecord::CounterValue, value) == 12);
static_assert(sizeof(LiveRecord::ActivityChannelAdded) == 9);
static_assert(offsetof(LiveRecord::ActivityChannelAdded, channelId) == 3 &&
              offsetof(LiveRecord::ActivityChannelAdded, color) == 5);
static_assert(sizeof(LiveRecord::RecurringActivityDeclared) == 11);
static_assert(offsetof(LiveRecord::RecurringActivityDeclared, recurringIndex) == 3 &&
              offsetof(LiveRecord::RecurringActivityDeclared, color) == 7);
static_assert(sizeof(LiveRecord::RecurringActivityStarted) == 22);
static_assert(offsetof(LiveRecord::RecurringActivityStarted, channelId) == 3 &&
              offsetof(LiveRecord::RecurringActivityStarted, sequence) == 5 &&
              offsetof(LiveRecord::RecurringActivityStarted, startTime) == 11 &&
              offsetof(LiveRecord::RecurringActivityStarted, recurringIndex) == 18);
static_assert(sizeof(LiveRecord::ActivityStarted) == 22);
static_assert(offsetof(LiveRecord::ActivityStarted, channelId) == 3 &&
              offsetof(LiveRecord::ActivityStarted, sequence) == 5 &&
              offsetof(LiveRecord::ActivityStarted, startTime) == 11 &&
              offsetof(LiveRecord::ActivityStarted, color) == 18);
static_assert(sizeof(LiveRecord::ActivityStopped) == 18);
static_assert(offsetof(LiveRecord::ActivityStopped, channelId) == 3 &&
              offsetof(LiveRecord::ActivityStopped, sequence) == 5 &&
              offsetof(LiveRecord::ActivityStopped, stopTime) == 11);
static_assert(sizeof(LiveRecord::Marker) == 10 && offsetof(LiveRecord::Marker, time) == 3);
static_assert(sizeof(LiveRecord::Flow) == 23);
static_assert(offsetof(LiveRecord::Flow, startTime) == 3 && offsetof(LiveRecord::Flow, endTime) == 10 &&
              offsetof(LiveRecord::Flow, sourceChannelId) == 17 && offsetof(LiveRecord::Flow, targetChannelId) == 19 &&
              offsetof(LiveRecord::Flow, sourceDepth) == 21 && offsetof(LiveRecord::Flow, targetDepth) == 22);
static_assert(LiveRecord::kMaxCounterNameBytes == 1015 && LiveRecord::kMaxRecurringNameBytes == 1013 &&
              LiveRecord::kMaxActivityNameBytes == 1002);

} // namespace orle
