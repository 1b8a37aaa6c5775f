// The live stream's records as bytes: every type against hand-written golden bytes (field order, little-endian,
// 56-bit times, 48-bit sequences), the text caps with their character-boundary cuts, and the reader's
// well-formedness rules.

#include "LiveRecord.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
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
    // The slot has 16 spare bytes past the largest record, so a writer that overruns the largest
    // legal record by up to 16 bytes still stays inside the array, and the overrun shows up as a
    // changed sentinel instead of corrupting the stack.
    std::array<uint8_t, LiveRecord::kMaxRecordBytes + 16> slot{};
    // 0xAA marks every byte the writer has not touched: the scan below relies on it, and any field
    // a writer forgets to fill stays 0xAA, so it fails the golden comparison.
    slot.fill(0xAA);
    const uint16_t length = writer(slot.data());
    // The first two bytes of every record are its length field; memcpy reads them without assuming
    // the slot is aligned.
    uint16_t stored = 0;
    std::memcpy(&stored, slot.data(), sizeof(stored));
    EXPECT_EQ(stored, length);
    EXPECT_LE(length, LiveRecord::kMaxRecordBytes);
    // The scan covers everything from the returned length to the slot's end, spare bytes included,
    // and stops at the first changed byte so that one overrun reports one failure.
    for(size_t i = length; i < slot.size(); ++i)
    {
        if(slot[i] != 0xAA)
        {
            ADD_FAILURE() << "byte " << i << " past the record was written";
            break;
        }
    }
    // Only the record itself is returned, so comparisons never see the sentinel padding.
    return Bytes(slot.begin(), slot.begin() + length);
}

// Joins byte blocks in order; the tests use it to build an expected record from its header, its
// text and its trailing bytes.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for(const Bytes& part : parts)
    {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The string's bytes without a terminating NUL, since only marker texts end with one.
Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

TEST(LiveRecordTest, EveryRecordTypeMatchesItsGoldenBytes)
{
    struct Case
    {
        const char* name;
        std::function<uint16_t(uint8_t*)> writer;
        Bytes expected;
    };
    // The time fits in 56 bits, so its seven low bytes appear little-endian as DE BC 9A 78 56 34
    // 12 and the zero top byte is dropped.
    const uint64_t time = 0x00123456789ABCDEull;
    // The top 16 bits hold 0x0102 and the low 48 bits hold A1..A6; the golden bytes below carry
    // only the six bytes A6..A1 as the sequence.
    const uint64_t activityId = (uint64_t(0x0102) << 48) | 0x0000A1A2A3A4A5A6ull;
    // Worked example: counter added is 0x0D = 13 bytes, which is 2 length, 1 type, 2 id, 4 for
    // 0x00332211 and 4 name bytes with no NUL. 1.5f is 0x3FC00000, written as 00 00 C0 3F, and the
    // -1 argument becomes FF FF FF FF.
    const std::vector<Case> cases = {
        {"counter added",
         [](uint8_t* s) { return LiveRecord::WriteCounterAdded(s, 0x1234, 0x00332211, "Load"); },
         {0x0D, 0x00, 0x03, 0x34, 0x12, 0x11, 0x22, 0x33, 0x00, 'L', 'o', 'a', 'd'}},
        {"counter value",
         [time](uint8_t* s) { return LiveRecord::WriteCounterValue(s, 7, time, 1.5f); },
         {0x10, 0x00, 0x04, 0x07, 0x00, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0xC0, 0x3F}},
        {"activity channel added",
         [](uint8_t* s) { return LiveRecord::WriteActivityChannelAdded(s, 0x0203, -1, "Main"); },
         {0x0D, 0x00, 0x05, 0x03, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 'M', 'a', 'i', 'n'}},
        {"recurring activity declared",
         [](uint8_t* s) { return LiveRecord::WriteRecurringActivityDeclared(s, 0x01020304, 0x0000C800, "Frame"); },
         {0x10, 0x00, 0x06, 0x04, 0x03, 0x02, 0x01, 0x00, 0xC8, 0x00, 0x00, 'F', 'r', 'a', 'm', 'e'}},
        {"recurring activity started",
         [time, activityId](uint8_t* s)
         { return LiveRecord::WriteRecurringActivityStarted(s, 0x0102, activityId, time, 5); },
         {0x16, 0x00, 0x07, 0x02, 0x01, 0xA6, 0xA5, 0xA4, 0xA3, 0xA2, 0xA1,
          0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12, 0x05, 0x00, 0x00, 0x00}},
        {"named activity started",
         [time, activityId](uint8_t* s)
         { return LiveRecord::WriteActivityStarted(s, 0x0102, activityId, time, 0x00E08020, "Job"); },
         {0x19, 0x00, 0x08, 0x02, 0x01, 0xA6, 0xA5, 0xA4, 0xA3, 0xA2, 0xA1, 0xDE, 0xBC,
          0x9A, 0x78, 0x56, 0x34, 0x12, 0x20, 0x80, 0xE0, 0x00, 'J',  'o',  'b'}},
        {"activity stopped",
         [time, activityId](uint8_t* s) { return LiveRecord::WriteActivityStopped(s, 0x0102, activityId, time); },
         {0x12, 0x00, 0x09, 0x02, 0x01, 0xA6, 0xA5, 0xA4, 0xA3, 0xA2, 0xA1, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12}},
        {"marker",
         [time](uint8_t* s) { return LiveRecord::WriteMarker(s, time, "Hi"); },
         {0x0D, 0x00, 0x0A, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12, 'H', 'i', 0x00}},
        {"flow",
         [time](uint8_t* s) { return LiveRecord::WriteFlow(s, time, time + 1, 0x0A0B, 0x0C0D, 3, 255); },
         {0x17, 0x00, 0x0C, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12, 0xDF, 0xBC,
          0x9A, 0x78, 0x56, 0x34, 0x12, 0x0B, 0x0A, 0x0D, 0x0C, 0x03, 0xFF}},
    };
    // Each golden record must also pass IsWellFormed, so writer and reader agree on every type.
    for(const Case& testCase : cases)
    {
        const Bytes written = Write(testCase.writer);
        EXPECT_EQ(written, testCase.expected) << testCase.name;
        EXPECT_TRUE(LiveRecord::IsWellFormed(written.data(), written.size())) << testCase.name;
    }
}

TEST(LiveRecordTest, RecordsWithoutTextHaveExactlyTheirFixedLength)
{
    struct Case
    {
        const char* name;
        std::function<uint16_t(uint8_t*)> writer;
        uint16_t length;
    };
    // Each length is the sum of its fields, for example: stop is 18 = 3 header + 2 channel + 6
    // sequence + 7 time, flow is 23 = 3 + 7 + 7 + 2 + 2 + 1 + 1, and the empty marker is 11 = 3 +
    // 7 + its NUL.
    const std::vector<Case> cases = {
        {"counter added, empty name", [](uint8_t* s) { return LiveRecord::WriteCounterAdded(s, 1, 0, ""); }, 9},
        {"channel added, empty name", [](uint8_t* s) { return LiveRecord::WriteActivityChannelAdded(s, 1, 0, ""); }, 9},
        {"recurring declared, empty name",
         [](uint8_t* s) { return LiveRecord::WriteRecurringActivityDeclared(s, 1, 0, ""); }, 11},
        {"named start, empty name", [](uint8_t* s) { return LiveRecord::WriteActivityStarted(s, 1, 1, 1, 0, ""); }, 22},
        {"counter value", [](uint8_t* s) { return LiveRecord::WriteCounterValue(s, 1, 1, 2.0f); }, 16},
        {"recurring start", [](uint8_t* s) { return LiveRecord::WriteRecurringActivityStarted(s, 1, 1, 1, 0); }, 22},
        {"stop", [](uint8_t* s) { return LiveRecord::WriteActivityStopped(s, 1, 1, 1); }, 18},
        {"flow", [](uint8_t* s) { return LiveRecord::WriteFlow(s, 1, 2, 1, 2, 0, 0); }, 23},
        {"empty marker", [](uint8_t* s) { return LiveRecord::WriteMarker(s, 1, ""); }, 11},
    };
    for(const Case& testCase : cases)
    {
        const Bytes written = Write(testCase.writer);
        EXPECT_EQ(written.size(), testCase.length) << testCase.name;
        // GetFixedLength looks only at the type byte at offset 2, so for text records it gives the
        // length without the text, which equals the whole record when the text is empty.
        EXPECT_EQ(LiveRecord::GetFixedLength(written[2]), testCase.length) << testCase.name;
    }
}

TEST(LiveRecordTest, LongTextsAreCutToTheirTypesCap)
{
    const std::string longText(2000, 'x');
    struct Case
    {
        const char* name;
        std::function<uint16_t(uint8_t*)> writer;
        size_t fixedLength;
        size_t textBytes;
    };
    // Each cap makes fixed part plus text come to exactly 1024 bytes: 9 + 1015, 11 + 1013, 22 +
    // 1002.
    const std::vector<Case> cases = {
        {"counter name", [&](uint8_t* s) { return LiveRecord::WriteCounterAdded(s, 1, 0, longText); }, 9, 1015},
        {"channel name", [&](uint8_t* s) { return LiveRecord::WriteActivityChannelAdded(s, 1, 0, longText); }, 9, 1015},
        {"recurring name", [&](uint8_t* s) { return LiveRecord::WriteRecurringActivityDeclared(s, 1, 0, longText); },
         11, 1013},
        {"activity name", [&](uint8_t* s) { return LiveRecord::WriteActivityStarted(s, 1, 1, 1, 0, longText); }, 22,
         1002},
    };
    for(const Case& testCase : cases)
    {
        const Bytes written = Write(testCase.writer);
        EXPECT_EQ(written.size(), testCase.fixedLength + testCase.textBytes) << testCase.name;
        // The text is the record's tail, cut to the cap and not terminated.
        EXPECT_EQ(Bytes(written.begin() + std::ptrdiff_t(testCase.fixedLength), written.end()),
                  Bytes(testCase.textBytes, 'x'))
            << testCase.name;
    }
}

TEST(LiveRecordTest, AMarkerTextIsCutTo63BytesAndEndsWithANul)
{
    const Bytes written = Write([](uint8_t* s) { return LiveRecord::WriteMarker(s, 0, std::string(100, 'm')); });
    // 74 = 10 (2 length, 1 type, 7 time) + 63 text + 1 NUL. ASSERT stops the test before
    // written[73] is read on a shorter record.
    ASSERT_EQ(written.size(), 74u);
    EXPECT_EQ(Bytes(written.begin() + 10, written.begin() + 73), Bytes(63, 'm'));
    EXPECT_EQ(written[73], 0);
}

TEST(LiveRecordTest, TextsAreCutOnACharacterBoundary)
{
    // "ä" is two bytes: 62 ASCII bytes and one "ä" would need 64, so the cut leaves the whole "ä" out.
    const std::string marker = std::string(62, 'a') + "\xC3\xA4";
    const Bytes markerRecord = Write([&](uint8_t* s) { return LiveRecord::WriteMarker(s, 0, marker); });
    // 0x49 = 73 = 10 header + 62 text + NUL; time 0 gives the seven zero bytes.
    EXPECT_EQ(markerRecord, Concat({Bytes{0x49, 0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0}, Text(std::string(62, 'a')), {0}}));

    // Three-byte "€" straddling the 1002-byte cap of an activity name.
    const std::string name = std::string(1001, 'n') + "\xE2\x82\xAC";
    const Bytes nameRecord = Write([&](uint8_t* s) { return LiveRecord::WriteActivityStarted(s, 1, 1, 0, 0, name); });
    // The "€" would end at text byte 1004, past the 1002 cap, so all three of its bytes are
    // dropped and the text ends on an 'n'.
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
            Write([&](uint8_t* s) { return LiveRecord::WriteActivityStopped(s, 1, 1, testCase.time); });
        // The time is the stop record's last 7 bytes, starting at offset 11 = 2 length + 1 type +
        // 2 channel + 6 sequence.
        EXPECT_EQ(Bytes(written.begin() + 11, written.end()), testCase.expected) << testCase.name;
        // Reading the field back gives the input capped at kMaxTime, so 2^56 reads as 2^56 - 1.
        EXPECT_EQ(LiveRecord::ReadUnsigned(written.data() + 11, 7), std::min(testCase.time, LiveRecord::kMaxTime))
            << testCase.name;
    }
}

TEST(LiveRecordTest, MalformedRecordsAreRecognised)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        bool wellFormed;
    };
    // The length 2 case is shorter than the 3-byte header. The record 7 case is 20 bytes against a
    // fixed 22. The 17-byte case has a length field saying 18 but only 17 bytes present. The
    // marker of length 10 is one byte short of time plus NUL. 0x0401 is 1025 bytes.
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
        // The buffer size is passed apart from the record's own length field, so the reader can
        // catch a record whose field claims more bytes than are present.
        EXPECT_EQ(LiveRecord::IsWellFormed(testCase.bytes.data(), testCase.bytes.size()), testCase.wellFormed)
            << testCase.name;
    }
}

} // namespace
} // namespace orle
