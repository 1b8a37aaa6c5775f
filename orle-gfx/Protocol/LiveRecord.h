#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace orle
{

// The records of the live TCP stream, from the library's TCP output to the one connected viewer: the one definition
// that the library's writer (VtApi/Live/LiveRecordWriter) and the viewer's decoder (Vantrel/Data/Live/
// LiveRecordDecoder) both use. The stream has no handshake and no version field (the version travels in the
// discovery hello); it is a plain sequence of records, each written into one 1024-byte slot of the host's record
// pool and sent back to back.
//
//   +0      +2     +3                                      +fixed            +length
//   | u16   | u8   | fixed fields of the type              | trailing text   |
//   | length| type | (packed, little-endian)               | (no terminator) |
//
// u48 and u56 are the low 6 and 7 bytes of a 64-bit value, least significant first. Times are nanoseconds since
// the library was loaded; a time of 2^56 ns or more (about 834 days) cannot be carried. A trailing text runs to the
// end of the record and is at most its type's cap, so that a record fits one slot; the marker's text is followed by
// a NUL, and anything after that NUL is not part of it. Types 1, 2 and 11 belong to the discovery datagrams
// (DiscoveryDatagram.h) and never appear here.
//
// Owns nothing: layouts, limits and the framing rules of a reader. Any thread.
class LiveRecord
{
public:
    static_assert(std::endian::native == std::endian::little, "the record structs are laid out little-endian");

    static constexpr size_t kMaxRecordBytes = 1024;
    static constexpr size_t kLengthBytes = 2;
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

    // The fixed part of a type (its shortest record), 0 for a type that is not on the stream.
    [[nodiscard]] static constexpr size_t GetFixedLength(uint8_t type)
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

    // The length field at the start of a record (at least kLengthBytes present).
    [[nodiscard]] static uint16_t ReadLength(const uint8_t* record)
    {
        uint16_t length = 0;
        std::memcpy(&length, record, sizeof(length));
        return length;
    }

    // Whether a length can start a record at all: at least a header, at most one slot. A stream whose next length
    // fails this has lost its record boundaries.
    [[nodiscard]] static constexpr bool IsPlausibleLength(size_t length)
    {
        return length >= sizeof(Header) && length <= kMaxRecordBytes;
    }

    // Whether the record at data, of which available bytes are present, is complete and well-formed: its length
    // is at least 3 and its type's fixed part, at most kMaxRecordBytes and available, and its type is known.
    [[nodiscard]] static bool IsWellFormed(const uint8_t* data, size_t available)
    {
        if(available < sizeof(Header))
        {
            return false;
        }
        const size_t length = ReadLength(data);
        const size_t fixedLength = GetFixedLength(data[2]);
        return fixedLength != 0 && length >= fixedLength && length <= kMaxRecordBytes && length <= available;
    }

    // The fixed part of a well-formed record of type Fixed, copied out (the record may lie at any alignment).
    template <typename Fixed>
    [[nodiscard]] static Fixed ReadFixed(const uint8_t* record)
    {
        Fixed fixed;
        std::memcpy(&fixed, record, sizeof(Fixed));
        return fixed;
    }

    // The trailing text of a well-formed record of type Fixed and the given length.
    template <typename Fixed>
    [[nodiscard]] static std::string_view ReadText(const uint8_t* record, size_t length)
    {
        return std::string_view(reinterpret_cast<const char*>(record) + sizeof(Fixed), length - sizeof(Fixed));
    }

    // The marker text of a well-formed marker record: up to its NUL, and never more than kMaxMarkerTextBytes.
    [[nodiscard]] static std::string_view ReadMarkerText(const uint8_t* record, size_t length)
    {
        const std::string_view rest = ReadText<Marker>(record, length);
        return rest.substr(0, std::min(rest.find('\0'), kMaxMarkerTextBytes));
    }

    // A u48 or u56 field: the 64-bit value with the missing high bytes zero.
    template <size_t Count>
    [[nodiscard]] static uint64_t ReadUnsigned(const uint8_t (&field)[Count])
    {
        static_assert(Count <= 8);
        uint64_t value = 0;
        std::memcpy(&value, field, Count);
        return value;
    }

    // Stores the low Count bytes of value, least significant first.
    template <size_t Count>
    static void StoreUnsigned(uint8_t (&field)[Count], uint64_t value)
    {
        static_assert(Count <= 8);
        std::memcpy(field, &value, Count);
    }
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
static_assert(LiveRecord::kMaxCounterNameBytes == 1015 && LiveRecord::kMaxChannelNameBytes == 1015 &&
              LiveRecord::kMaxRecurringNameBytes == 1013 && LiveRecord::kMaxActivityNameBytes == 1002);
static_assert(LiveRecord::GetFixedLength(LiveRecord::kMarker) + LiveRecord::kMaxMarkerTextBytes == 74);

} // namespace orle
