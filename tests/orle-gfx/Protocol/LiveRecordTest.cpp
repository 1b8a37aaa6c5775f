// The live stream's records as bytes, checked once for both ends: every type written by the library's writer
// against hand-written golden bytes (field order, little-endian, 56-bit times, 48-bit sequences) and read back by
// the viewer's decoder, the text caps with their character-boundary cuts at the longest records, and the reader's
// well-formedness rules.

#include "Data/Live/LiveRecordDecoder.h"
#include "Live/LiveRecordWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using Bytes = std::vector<uint8_t>;

// Runs a writer on a slot filled with 0xAA and returns the record's bytes; the writer's result must match the
// record's own length field, and nothing past the record may be touched.
Bytes Write(const std::function<uint16_t(uint8_t*)>& writer)
{
    // The slot has 16 spare bytes past the largest record, so a writer that ran beyond
    // kMaxRecordBytes would land on bytes the loop below checks.
    std::array<uint8_t, LiveRecord::kMaxRecordBytes + 16> slot{};
    // 0xAA marks untouched bytes; any other value past the returned length means the writer wrote
    // beyond its own record.
    slot.fill(0xAA);
    const uint16_t length = writer(slot.data());
    uint16_t stored = 0;
    // The first two bytes of every record are its length field. memcpy reads them with no
    // alignment requirement on the slot.
    std::memcpy(&stored, slot.data(), sizeof(stored));
    EXPECT_EQ(stored, length);
    EXPECT_LE(length, LiveRecord::kMaxRecordBytes);
    // The loop stops at the first stray byte, so one overrun reports a single failure instead of
    // one per byte.
    for(size_t i = length; i < slot.size(); ++i)
    {
        if(slot[i] != 0xAA)
        {
            ADD_FAILURE() << "byte " << i << " past the record was written";
            break;
        }
    }
    return Bytes(slot.begin(), slot.begin() + length);
}

// Joins byte pieces in order, for golden records built from a header, a text and a trailing NUL.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for(const Bytes& part : parts)
    {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The characters of a string as bytes, without a NUL.
Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Every call the decoder makes, as one line of text per record.
class RecordingSink
{
public:
    void AddCounter(uint16_t counterId, std::string_view name, int32_t colour)
    {
        Line("AddCounter", counterId, name, colour);
    }
    void SetCounterValue(uint16_t counterId, int64_t time, float value)
    {
        Line("SetCounterValue", counterId, time, value);
    }
    void AddActivityChannel(uint16_t channelId, std::string_view name, int32_t colour)
    {
        Line("AddActivityChannel", channelId, name, colour);
    }
    void AddRecurringActivity(uint32_t recurringIndex, std::string_view name, int32_t colour)
    {
        Line("AddRecurringActivity", recurringIndex, name, colour);
    }
    void StartRecurringActivity(uint16_t channelId, uint64_t sequence, int64_t time, uint32_t recurringIndex)
    {
        Line("StartRecurringActivity", channelId, sequence, time, recurringIndex);
    }
    void StartActivity(uint16_t channelId, uint64_t sequence, int64_t time, std::string_view name, int32_t colour)
    {
        Line("StartActivity", channelId, sequence, time, name, colour);
    }
    void StopActivity(uint16_t channelId, uint64_t sequence, int64_t time)
    {
        Line("StopActivity", channelId, sequence, time);
    }
    // Unlike the names, which arrive as string_view, the marker text arrives as a const char* and
    // is read up to its NUL.
    void AddMarker(int64_t time, const char* text) { Line("AddMarker", time, std::string_view(text)); }
    void AddFlow(uint16_t sourceChannel, int64_t start, uint8_t sourceDepth, uint16_t targetChannel, int64_t end,
                 uint8_t targetDepth)
    {
        // Depths are widened to int so that the stream prints 3 and 255 as numbers rather than as
        // characters.
        Line("AddFlow", sourceChannel, start, int(sourceDepth), targetChannel, end, int(targetDepth));
    }

    [[nodiscard]] const std::vector<std::string>& GetLines() const { return m_lines; }

private:
    // Each value is written after one space, so an empty name gives two spaces in a row, as in
    // "AddCounter 1  0". The fold streams the values left to right.
    template <typename... Values>
    void Line(const char* call, const Values&... values)
    {
        std::ostringstream line;
        line << call;
        ((line << ' ' << values), ...);
        m_lines.push_back(line.str());
    }

    std::vector<std::string> m_lines;
};

// What the viewer's decoder makes of one record: the single call it made, or "malformed".
std::string Decode(const Bytes& record)
{
    RecordingSink sink;
    // A decoder that returns false must not have called the sink at all, so a malformed record
    // never half-applies.
    if(!LiveRecordDecoder::Decode(record.data(), record.size(), sink))
    {
        EXPECT_TRUE(sink.GetLines().empty()) << "a malformed record reached the sink";
        return "malformed";
    }
    // A well-formed record gives exactly one sink call. The guard below avoids front() on an empty
    // vector if the decoder made none.
    EXPECT_EQ(sink.GetLines().size(), 1u);
    return sink.GetLines().empty() ? std::string() : sink.GetLines().front();
}

TEST(LiveRecordTest, EveryRecordTypeMatchesItsGoldenBytesAndDecodesToWhatWasWritten)
{
    struct Case
    {
        const char* name;
        std::function<uint16_t(uint8_t*)> writer;
        Bytes expected;
        std::string decoded;
    };
    // 0x00123456789ABCDE fits in 56 bits. Its seven low bytes appear as DE BC 9A 78 56 34 12, and
    // it decodes as 5124095576030430.
    const uint64_t time = 0x00123456789ABCDEull;
    // Only the low 48 bits travel: the records carry A6 A5 A4 A3 A2 A1, and the 0x0102 placed
    // above them is absent from the bytes and from the decoded sequence 177719902250406.
    const uint64_t activityId = (uint64_t(0x0102) << 48) | 0x0000A1A2A3A4A5A6ull;
    // Every record starts with a two-byte little-endian length covering the whole record and a
    // type byte, then its fields little-endian. Names fill the rest of the record without a NUL,
    // while a marker's text ends with one.
    const std::vector<Case> cases = {
        {"counter added",
         [](uint8_t* s) { return LiveRecordWriter::WriteCounterAdded(s, 0x1234, 0x00332211, "Load"); },
         {0x0D, 0x00, 0x03, 0x34, 0x12, 0x11, 0x22, 0x33, 0x00, 'L', 'o', 'a', 'd'},
         "AddCounter 4660 Load 3351057"},
        {"counter value",
         [time](uint8_t* s) { return LiveRecordWriter::WriteCounterValue(s, 7, time, 1.5f); },
         {0x10, 0x00, 0x04, 0x07, 0x00, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0xC0, 0x3F},
         "SetCounterValue 7 5124095576030430 1.5"},
        {"activity channel added",
         [](uint8_t* s) { return LiveRecordWriter::WriteActivityChannelAdded(s, 0x0203, -1, "Main"); },
         {0x0D, 0x00, 0x05, 0x03, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 'M', 'a', 'i', 'n'},
         "AddActivityChannel 515 Main -1"},
        {"recurring activity declared",
         [](uint8_t* s)
         { return LiveRecordWriter::WriteRecurringActivityDeclared(s, 0x01020304, 0x0000C800, "Frame"); },
         {0x10, 0x00, 0x06, 0x04, 0x03, 0x02, 0x01, 0x00, 0xC8, 0x00, 0x00, 'F', 'r', 'a', 'm', 'e'},
         "AddRecurringActivity 16909060 Frame 51200"},
        {"recurring activity started",
         [time, activityId](uint8_t* s)
         { return LiveRecordWriter::WriteRecurringActivityStarted(s, 0x0102, activityId, time, 5); },
         {0x16, 0x00, 0x07, 0x02, 0x01, 0xA6, 0xA5, 0xA4, 0xA3, 0xA2, 0xA1,
          0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12, 0x05, 0x00, 0x00, 0x00},
         "StartRecurringActivity 258 177719902250406 5124095576030430 5"},
        {"named activity started",
         [time, activityId](uint8_t* s)
         { return LiveRecordWriter::WriteActivityStarted(s, 0x0102, activityId, time, 0x00E08020, "Job"); },
         {0x19, 0x00, 0x08, 0x02, 0x01, 0xA6, 0xA5, 0xA4, 0xA3, 0xA2, 0xA1, 0xDE, 0xBC,
          0x9A, 0x78, 0x56, 0x34, 0x12, 0x20, 0x80, 0xE0, 0x00, 'J',  'o',  'b'},
         "StartActivity 258 177719902250406 5124095576030430 Job 14712864"},
        {"activity stopped",
         [time, activityId](uint8_t* s) { return LiveRecordWriter::WriteActivityStopped(s, 0x0102, activityId, time); },
         {0x12, 0x00, 0x09, 0x02, 0x01, 0xA6, 0xA5, 0xA4, 0xA3, 0xA2, 0xA1, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12},
         "StopActivity 258 177719902250406 5124095576030430"},
        {"marker",
         [time](uint8_t* s) { return LiveRecordWriter::WriteMarker(s, time, "Hi"); },
         {0x0D, 0x00, 0x0A, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12, 'H', 'i', 0x00},
         "AddMarker 5124095576030430 Hi"},
        {"flow",
         [time](uint8_t* s) { return LiveRecordWriter::WriteFlow(s, time, time + 1, 0x0A0B, 0x0C0D, 3, 255); },
         {0x17, 0x00, 0x0C, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12, 0xDF, 0xBC,
          0x9A, 0x78, 0x56, 0x34, 0x12, 0x0B, 0x0A, 0x0D, 0x0C, 0x03, 0xFF},
         "AddFlow 2571 5124095576030430 3 3085 5124095576030431 255"},
    };
    // A flow's bytes hold both times first, then the source and target channels, then the two
    // depths, which differs from the order of AddFlow's arguments.
    for(const Case& testCase : cases)
    {
        const Bytes written = Write(testCase.writer);
        EXPECT_EQ(written, testCase.expected) << testCase.name;
        // Each written record also passes the format's own well-formedness check before it is
        // decoded.
        EXPECT_TRUE(LiveRecord::IsWellFormed(written.data(), written.size())) << testCase.name;
        EXPECT_EQ(Decode(written), testCase.decoded) << testCase.name;
    }
}

TEST(LiveRecordTest, RecordsWithoutTextHaveExactlyTheirFixedLengthAndDecodeWithEmptyTexts)
{
    struct Case
    {
        const char* name;
        std::function<uint16_t(uint8_t*)> writer;
        uint16_t length;
        std::string decoded;
    };
    // The fixed lengths are 9 for a counter or channel (length, type, id, colour), 11 for a
    // recurring declaration, 22 for either start, 16 for a value, 18 for a stop and 23 for a flow.
    // An empty marker is 11, because its NUL is still written.
    const std::vector<Case> cases = {
        {"counter added, empty name", [](uint8_t* s) { return LiveRecordWriter::WriteCounterAdded(s, 1, 0, ""); }, 9,
         "AddCounter 1  0"},
        {"channel added, empty name",
         [](uint8_t* s) { return LiveRecordWriter::WriteActivityChannelAdded(s, 1, 0, ""); }, 9,
         "AddActivityChannel 1  0"},
        {"recurring declared, empty name",
         [](uint8_t* s) { return LiveRecordWriter::WriteRecurringActivityDeclared(s, 1, 0, ""); }, 11,
         "AddRecurringActivity 1  0"},
        {"named start, empty name",
         [](uint8_t* s) { return LiveRecordWriter::WriteActivityStarted(s, 1, 1, 1, 0, ""); }, 22,
         "StartActivity 1 1 1  0"},
        {"counter value", [](uint8_t* s) { return LiveRecordWriter::WriteCounterValue(s, 1, 1, 2.0f); }, 16,
         "SetCounterValue 1 1 2"},
        {"recurring start", [](uint8_t* s) { return LiveRecordWriter::WriteRecurringActivityStarted(s, 1, 1, 1, 0); },
         22, "StartRecurringActivity 1 1 1 0"},
        {"stop", [](uint8_t* s) { return LiveRecordWriter::WriteActivityStopped(s, 1, 1, 1); }, 18,
         "StopActivity 1 1 1"},
        {"flow", [](uint8_t* s) { return LiveRecordWriter::WriteFlow(s, 1, 2, 1, 2, 0, 0); }, 23,
         "AddFlow 1 1 0 2 2 0"},
        {"empty marker", [](uint8_t* s) { return LiveRecordWriter::WriteMarker(s, 1, ""); }, 11, "AddMarker 1 "},
    };
    for(const Case& testCase : cases)
    {
        const Bytes written = Write(testCase.writer);
        EXPECT_EQ(written.size(), testCase.length) << testCase.name;
        // The type byte at offset 2 selects the fixed length, which for these records is the whole
        // record.
        EXPECT_EQ(LiveRecord::GetFixedLength(written[2]), testCase.length) << testCase.name;
        EXPECT_EQ(Decode(written), testCase.decoded) << testCase.name;
    }
}

TEST(LiveRecordTest, LongTextsAreCutToTheirTypesCapAndDecodeWhole)
{
    // 2000 bytes is more than any record can hold, so every case reaches its cap.
    const std::string longText(2000, 'x');
    struct Case
    {
        const char* name;
        std::function<uint16_t(uint8_t*)> writer;
        size_t fixedLength;
        size_t textBytes;
        std::string decodedBefore; // the decoded line is decodedBefore, the cut text, then decodedAfter
        std::string decodedAfter;
    };
    // Each cap is kMaxRecordBytes (1024, as 9 + 1015 shows) minus the fixed part: 1015 after 9
    // bytes, 1013 after 11 and 1002 after 22.
    const std::vector<Case> cases = {
        {"counter name", [&](uint8_t* s) { return LiveRecordWriter::WriteCounterAdded(s, 1, 0, longText); }, 9, 1015,
         "AddCounter 1 ", " 0"},
        {"channel name", [&](uint8_t* s) { return LiveRecordWriter::WriteActivityChannelAdded(s, 1, 0, longText); }, 9,
         1015, "AddActivityChannel 1 ", " 0"},
        {"recurring name",
         [&](uint8_t* s) { return LiveRecordWriter::WriteRecurringActivityDeclared(s, 1, 0, longText); }, 11, 1013,
         "AddRecurringActivity 1 ", " 0"},
        {"activity name", [&](uint8_t* s) { return LiveRecordWriter::WriteActivityStarted(s, 1, 1, 1, 0, longText); },
         22, 1002, "StartActivity 1 1 1 ", " 0"},
    };
    for(const Case& testCase : cases)
    {
        const Bytes written = Write(testCase.writer);
        EXPECT_EQ(written.size(), LiveRecord::kMaxRecordBytes) << testCase.name;
        EXPECT_EQ(written.size(), testCase.fixedLength + testCase.textBytes) << testCase.name;
        // Everything after the fixed part is text, with no NUL after a name.
        EXPECT_EQ(Bytes(written.begin() + std::ptrdiff_t(testCase.fixedLength), written.end()),
                  Bytes(testCase.textBytes, 'x'))
            << testCase.name;
        EXPECT_EQ(Decode(written),
                  testCase.decodedBefore + std::string(testCase.textBytes, 'x') + testCase.decodedAfter)
            << testCase.name;
    }
}

TEST(LiveRecordTest, AMarkerTextIsCutTo63BytesAndEndsWithANul)
{
    const Bytes written = Write([](uint8_t* s) { return LiveRecordWriter::WriteMarker(s, 0, std::string(100, 'm')); });
    // 10 fixed bytes (length, type, seven time bytes) plus 63 text bytes plus the NUL make 74, so
    // the text runs from offset 10 to 72.
    ASSERT_EQ(written.size(), 74u);
    EXPECT_EQ(Bytes(written.begin() + 10, written.begin() + 73), Bytes(63, 'm'));
    EXPECT_EQ(written[73], 0);
    EXPECT_EQ(Decode(written), "AddMarker 0 " + std::string(63, 'm'));
}

TEST(LiveRecordTest, TextsAreCutOnACharacterBoundary)
{
    // "ä" is two bytes: 62 ASCII bytes and one "ä" would need 64, so the cut leaves the whole "ä" out.
    const std::string marker = std::string(62, 'a') + "\xC3\xA4";
    const Bytes markerRecord = Write([&](uint8_t* s) { return LiveRecordWriter::WriteMarker(s, 0, marker); });
    // 10 + 62 + 1 = 73 = 0x49, and time 0 gives seven zero bytes.
    EXPECT_EQ(markerRecord, Concat({Bytes{0x49, 0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0}, Text(std::string(62, 'a')), {0}}));

    // Three-byte "€" straddling the 1002-byte cap of an activity name.
    const std::string name = std::string(1001, 'n') + "\xE2\x82\xAC";
    // 1001 'n' plus the three bytes of "€" is 1004. A cut at 1002 would split the character, so
    // all three bytes go and the record ends with the last 'n' at 22 + 1001 bytes.
    const Bytes nameRecord =
        Write([&](uint8_t* s) { return LiveRecordWriter::WriteActivityStarted(s, 1, 1, 0, 0, name); });
    EXPECT_EQ(nameRecord.size(), 22u + 1001u);
    EXPECT_EQ(nameRecord.back(), 'n');
}

TEST(LiveRecordTest, TimesAreCarriedIn56Bits)
{
    struct Case
    {
        const char* name;
        uint64_t time;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {"zero", 0, {0, 0, 0, 0, 0, 0, 0}},
        {"largest", (uint64_t(1) << 56) - 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        // Beyond the format: kept at the largest value instead of wrapping to the session's start.
        {"too large", uint64_t(1) << 56, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"all ones", ~uint64_t(0), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for(const Case& testCase : cases)
    {
        const Bytes written =
            Write([&](uint8_t* s) { return LiveRecordWriter::WriteActivityStopped(s, 1, 1, testCase.time); });
        // In a stop record the time follows the length, type, channel and six sequence bytes, so
        // it starts at offset 11.
        EXPECT_EQ(Bytes(written.begin() + 11, written.end()), testCase.expected) << testCase.name;
        // The decoded time is compared with the input capped at kMaxTime, so both inputs at or
        // above 1 << 56 must read back as that cap.
        EXPECT_EQ(Decode(written), "StopActivity 1 1 " + std::to_string(std::min(testCase.time, LiveRecord::kMaxTime)))
            << testCase.name;
    }
}

TEST(LiveRecordTest, MalformedRecordsAreRecognisedAndNeverDecoded)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        bool wellFormed;
    };
    // In order: a length of 2 is shorter than the three header bytes; 13 is no record type; 1 is
    // the probe's value and not a record; type 7 needs 22 bytes, not 20; 18 is exactly a stop's
    // length; 17 bytes fall short of the stated 18; a 10-byte marker lacks the NUL of its 11-byte
    // minimum; and 0x0401 = 1025 exceeds the 1024-byte slot.
    const std::vector<Case> cases = {
        {"length 2", {0x02, 0x00, 0x09}, false},
        {"type 13", {0x03, 0x00, 0x0D}, false},
        {"type 1 (a discovery datagram)", {0x03, 0x00, 0x01}, false},
        {"record 7 of 20 bytes", Concat({{0x14, 0x00, 0x07}, Bytes(17, 0)}), false},
        {"record 9 of 18 bytes", Concat({{0x12, 0x00, 0x09}, Bytes(15, 0)}), true},
        {"record 9 with only 17 bytes present", Concat({{0x12, 0x00, 0x09}, Bytes(14, 0)}), false},
        {"marker without its NUL", Concat({{0x0A, 0x00, 0x0A}, Bytes(7, 0)}), false},
        {"longer than a slot", Concat({{0x01, 0x04, 0x03}, Bytes(1022, 0)}), false},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(LiveRecord::IsWellFormed(testCase.bytes.data(), testCase.bytes.size()), testCase.wellFormed)
            << testCase.name;
        // The decoder must refuse exactly the records IsWellFormed refuses, and the helper already
        // checks that a refused record reached no sink call.
        EXPECT_EQ(Decode(testCase.bytes) == "malformed", !testCase.wellFormed) << testCase.name;
    }
}

} // namespace
} // namespace orle
