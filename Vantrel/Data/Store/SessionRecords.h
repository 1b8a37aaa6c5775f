#pragma once

#include "Core/Version.h"

#include <cstddef>
#include <cstdint>

namespace orle
{

// The fixed-size records of a session folder, exactly as they lie on disk: little-endian, packed, and locked by the
// static_asserts below so that a change of layout fails to compile instead of corrupting saved sessions. Each record
// type also names its file's magic, header form, initial size and growth limit, which MappedRecordFile reads.
//
// Short header (16 bytes): the three live tables, "Flows.bin", "Markers.bin".
//
//   0        4     5     6        8                16
//   +--------+-----+-----+--------+----------------+---------
//   | magic  | maj | min | micro  | record count   | records...
//   +--------+-----+-----+--------+----------------+---------
//
// Keyed header (24 bytes): counter files and both activity streams of a channel.
//
//   0        4     5     6        8                16       18             24
//   +--------+-----+-----+--------+----------------+--------+--------------+---------
//   | magic  | maj | min | micro  | record count   | id u16 | reserved (0) | records...
//   +--------+-----+-----+--------+----------------+--------+--------------+---------
//
// A file grows when fewer bytes than one record remain after the last record: by its own size, but by at most the
// record type's growth limit, so small files double and large ones grow in fixed steps.

#pragma pack(push, 1)

struct ShortRecordHeader
{
    char magic[4];
    uint8_t versionMajor;
    uint8_t versionMinor;
    uint16_t versionMicro;
    uint64_t recordCount;
};

struct KeyedRecordHeader
{
    char magic[4];
    uint8_t versionMajor;
    uint8_t versionMinor;
    uint16_t versionMicro;
    uint64_t recordCount;
    uint16_t key;
    uint8_t reserved[6];
};

// One counter declaration of "LiveCounters.bin".
struct LiveCounterRecord
{
    static constexpr char kMagic[5] = "VTLC";
    static constexpr uint64_t kHeaderSize = sizeof(ShortRecordHeader);
    static constexpr uint64_t kInitialFileSize = 4096;
    static constexpr uint64_t kGrowthLimit = 512;

    uint16_t counterId;
    uint16_t reserved;
    int32_t colour; // 0x00BBGGRR, resolved
    uint64_t nameOffset;
};

// One channel declaration of "LiveActivityChannels.bin". The maximum depth is the one field of any record that
// changes after it is appended.
struct LiveChannelRecord
{
    static constexpr char kMagic[5] = "VTLA";
    static constexpr uint64_t kHeaderSize = sizeof(ShortRecordHeader);
    static constexpr uint64_t kInitialFileSize = 4096;
    static constexpr uint64_t kGrowthLimit = 512;

    uint16_t channelId;
    uint8_t maximumDepth;
    uint8_t reserved;
    int32_t colour;
    uint64_t nameOffset;
};

// Record i of "LiveRecurringActivities.bin" declares recurring index i.
struct LiveRecurringActivityRecord
{
    static constexpr char kMagic[5] = "VTLR";
    static constexpr uint64_t kHeaderSize = sizeof(ShortRecordHeader);
    static constexpr uint64_t kInitialFileSize = 8192;
    static constexpr uint64_t kGrowthLimit = 2048;

    uint32_t recurringIndex;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t reserved;
    uint64_t nameOffset;
};

// One value of a "Counter-<id>.bin" file; the time is relative to the segment's begin.
struct CounterValueRecord
{
    static constexpr char kMagic[5] = "VTCV";
    static constexpr uint64_t kHeaderSize = sizeof(KeyedRecordHeader);
    static constexpr uint64_t kInitialFileSize = 4096;
    static constexpr uint64_t kGrowthLimit = 8192;

    int64_t time;
    float value;
    uint32_t reserved;
};

// One completed recurring activity of an "ActivityChannel-<id>.bin" stream, appended when it stops.
struct RecurringActivityRecord
{
    static constexpr char kMagic[5] = "VTRA";
    static constexpr uint64_t kHeaderSize = sizeof(KeyedRecordHeader);
    static constexpr uint64_t kInitialFileSize = 4096;
    static constexpr uint64_t kGrowthLimit = 12 * 1024 * 1024;

    int64_t start;
    int64_t duration;
    uint32_t recurringIndex;
    uint8_t depth;
    uint8_t reserved[3];
};

// One completed named activity of an "ActivityChannel-<id>.osbin" stream.
struct NamedActivityRecord
{
    static constexpr char kMagic[5] = "VTAC";
    static constexpr uint64_t kHeaderSize = sizeof(KeyedRecordHeader);
    static constexpr uint64_t kInitialFileSize = 4096;
    static constexpr uint64_t kGrowthLimit = 12 * 1024 * 1024;

    int64_t start;
    int64_t duration;
    uint8_t depth;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint32_t nameOffset;
};

// One flow of "Flows.bin"; the end time sits at offset 12, not 8-aligned.
struct FlowRecord
{
    static constexpr char kMagic[5] = "VTFL";
    static constexpr uint64_t kHeaderSize = sizeof(ShortRecordHeader);
    static constexpr uint64_t kInitialFileSize = 4096;
    static constexpr uint64_t kGrowthLimit = 384;

    int64_t start;
    uint16_t sourceChannel;
    uint8_t sourceDepth;
    uint8_t reserved0;
    int64_t end;
    uint16_t targetChannel;
    uint8_t targetDepth;
    uint8_t reserved1;
};

// One marker of "Markers.bin": the time relative to the segment's begin and at most 63 bytes of text, NUL-padded.
struct MarkerRecord
{
    static constexpr char kMagic[5] = "VTMA";
    static constexpr uint64_t kHeaderSize = sizeof(ShortRecordHeader);
    static constexpr uint64_t kInitialFileSize = 8192;
    static constexpr uint64_t kGrowthLimit = 9216;
    static constexpr size_t kMaximumTextLength = 63;

    int64_t time;
    char text[64];
};

// The 8-byte header of "InitialCountersValue.bin" (no record count: the records run to the end of the file).
struct CountersSnapshotHeader
{
    static constexpr char kMagic[5] = "VTIC";

    char magic[4];
    uint8_t versionMajor;
    uint8_t versionMinor;
    uint16_t versionMicro;
};

// One entry of "InitialCountersValue.bin", and the element of every counter-value list.
struct CounterValue
{
    uint16_t counterId;
    uint16_t reserved;
    float value;

    bool operator==(const CounterValue& other) const = default;
};

#pragma pack(pop)

static_assert(sizeof(ShortRecordHeader) == 16 && offsetof(ShortRecordHeader, versionMajor) == 4 &&
              offsetof(ShortRecordHeader, versionMicro) == 6 && offsetof(ShortRecordHeader, recordCount) == 8);
static_assert(sizeof(KeyedRecordHeader) == 24 && offsetof(KeyedRecordHeader, recordCount) == 8 &&
              offsetof(KeyedRecordHeader, key) == 16 && offsetof(KeyedRecordHeader, reserved) == 18);
static_assert(sizeof(LiveCounterRecord) == 16 && offsetof(LiveCounterRecord, colour) == 4 &&
              offsetof(LiveCounterRecord, nameOffset) == 8);
static_assert(sizeof(LiveChannelRecord) == 16 && offsetof(LiveChannelRecord, maximumDepth) == 2 &&
              offsetof(LiveChannelRecord, colour) == 4 && offsetof(LiveChannelRecord, nameOffset) == 8);
static_assert(sizeof(LiveRecurringActivityRecord) == 16 && offsetof(LiveRecurringActivityRecord, red) == 4 &&
              offsetof(LiveRecurringActivityRecord, blue) == 6 &&
              offsetof(LiveRecurringActivityRecord, nameOffset) == 8);
static_assert(sizeof(CounterValueRecord) == 16 && offsetof(CounterValueRecord, value) == 8 &&
              offsetof(CounterValueRecord, reserved) == 12);
static_assert(sizeof(RecurringActivityRecord) == 24 && offsetof(RecurringActivityRecord, duration) == 8 &&
              offsetof(RecurringActivityRecord, recurringIndex) == 16 &&
              offsetof(RecurringActivityRecord, depth) == 20);
static_assert(sizeof(NamedActivityRecord) == 24 && offsetof(NamedActivityRecord, depth) == 16 &&
              offsetof(NamedActivityRecord, red) == 17 && offsetof(NamedActivityRecord, blue) == 19 &&
              offsetof(NamedActivityRecord, nameOffset) == 20);
static_assert(sizeof(FlowRecord) == 24 && offsetof(FlowRecord, sourceChannel) == 8 &&
              offsetof(FlowRecord, sourceDepth) == 10 && offsetof(FlowRecord, end) == 12 &&
              offsetof(FlowRecord, targetChannel) == 20 && offsetof(FlowRecord, targetDepth) == 22);
static_assert(sizeof(MarkerRecord) == 72 && offsetof(MarkerRecord, text) == 8);
static_assert(sizeof(CountersSnapshotHeader) == 8 && offsetof(CountersSnapshotHeader, versionMicro) == 6);
static_assert(sizeof(CounterValue) == 8 && offsetof(CounterValue, value) == 4);

// a + b, saturated at the ends of the 64-bit range instead of overflowing: records of an imported session are not
// trusted to keep sums of their times in range.
[[nodiscard]] inline int64_t SaturatingAdd(int64_t a, int64_t b)
{
    int64_t sum = 0;
    if(__builtin_add_overflow(a, b, &sum))
    {
        return b < 0 ? INT64_MIN : INT64_MAX;
    }
    return sum;
}

// a - b, saturated like SaturatingAdd.
[[nodiscard]] inline int64_t SaturatingSubtract(int64_t a, int64_t b)
{
    int64_t difference = 0;
    if(__builtin_sub_overflow(a, b, &difference))
    {
        return b > 0 ? INT64_MIN : INT64_MAX;
    }
    return difference;
}

// A time read back from a session file, clamped as the writers clamp what they store: never before 0.
[[nodiscard]] inline int64_t ClampStoredTime(int64_t time)
{
    return time < 0 ? 0 : time;
}

// The end of a completed activity, start plus duration (saturated).
template <typename ActivityRecord>
[[nodiscard]] int64_t GetActivityEnd(const ActivityRecord& record)
{
    return SaturatingAdd(record.start, record.duration);
}

// The version stamped into session files: the published application's version, or 1.0.0 while none is published
// (tools and tests that write sessions without an application shell), so that such sessions stay readable.
[[nodiscard]] Version GetSessionFileVersion();

// True when a file stamped with this major version may be read by the running application: the major must be
// non-zero and equal to the application's.
[[nodiscard]] bool IsSessionVersionReadable(uint8_t major);

} // namespace orle
