/*
 * Tests the byte streams: typed writes and reads on OutputStream and InputStream, the memory and
 * file implementations, the convenience members built on raw Read, Write and Seek, and
 * TextualOutputStream, which writes values as text into another output stream. Typed values go out
 * little-endian with no padding, and text goes out with a terminating zero byte; the round-trip
 * test reads them back through InputStreamMemory. LimitedOutputStream and ForwardOnlyInputStream
 * override Write or Seek so the convenience members meet short writes, refused seeks and streams
 * that cannot go back. File tests run inside a TemporaryFolder and check the bytes on disk after
 * Flush or Close.
 */
#include "Core/File.h"
#include "Core/InputStream.h"
#include "Core/InputStreamFile.h"
#include "Core/InputStreamMemory.h"
#include "Core/OutputStream.h"
#include "Core/OutputStreamFile.h"
#include "Core/OutputStreamMemory.h"
#include "Core/TextualOutputStream.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using files_test::TemporaryFolder;

using Bytes = std::vector<uint8_t>;

// Built through std::string_view, so a literal argument stops at its first zero byte and adds no
// terminator, while a std::string argument keeps its embedded zeros, as the line cases need.
Bytes BytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// ---- Typed writes of the base ----

TEST(OutputStreamTest, TypedWritesProduceLittleEndianBytesWithoutPadding)
{
    struct WriteCase
    {
        const char* name;
        std::function<void(OutputStream&)> write;
        Bytes expected;
    };
    // Each row writes into a fresh memory stream and lists the exact bytes: uint16 0x1234 gives
    // 0x34 then 0x12, int16 -2 gives 0xFE 0xFF, bool takes one byte, double 1.0 ends in 0xF0 0x3F,
    // and text carries its terminating zero; a null pointer writes the same single zero as empty
    // text.
    const WriteCase cases[] = {
        {"empty text", [](OutputStream& stream) { stream.Write(""); }, {0x00}},
        {"text", [](OutputStream& stream) { stream.Write("abc"); }, {0x61, 0x62, 0x63, 0x00}},
        {"null text", [](OutputStream& stream) { stream.Write(static_cast<const char*>(nullptr)); }, {0x00}},
        {"uint16", [](OutputStream& stream) { stream.Write(uint16_t(0x1234)); }, {0x34, 0x12}},
        {"int16", [](OutputStream& stream) { stream.Write(int16_t(-2)); }, {0xFE, 0xFF}},
        {"int32", [](OutputStream& stream) { stream.Write(int32_t(-1)); }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"uint32", [](OutputStream& stream) { stream.Write(uint32_t(0xDEADBEEF)); }, {0xEF, 0xBE, 0xAD, 0xDE}},
        {"int64",
         [](OutputStream& stream) { stream.Write(int64_t(-2)); },
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"uint64",
         [](OutputStream& stream) { stream.Write(uint64_t(0x0102030405060708)); },
         {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {"int8", [](OutputStream& stream) { stream.Write(int8_t(-1)); }, {0xFF}},
        {"uint8", [](OutputStream& stream) { stream.Write(uint8_t(0xAB)); }, {0xAB}},
        {"true", [](OutputStream& stream) { stream.Write(true); }, {0x01}},
        {"false", [](OutputStream& stream) { stream.Write(false); }, {0x00}},
        {"double", [](OutputStream& stream) { stream.Write(1.0); }, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"float", [](OutputStream& stream) { stream.Write(1.0f); }, {0, 0, 0x80, 0x3F}},
        {"chained",
         [](OutputStream& stream) { stream.Write(uint8_t(1)).Write(uint16_t(2)).Write("x"); },
         {0x01, 0x02, 0x00, 0x78, 0x00}},
    };
    for(const WriteCase& testCase : cases)
    {
        OutputStreamMemory stream;
        testCase.write(stream);
        EXPECT_EQ(stream.GetBytes(), testCase.expected) << testCase.name;
        // Tell must equal the byte count, so no typed write may add padding: the chained row gives
        // 1 + 2 + 2 = 5 bytes.
        EXPECT_EQ(stream.Tell(), testCase.expected.size()) << testCase.name;
    }
}

TEST(OutputStreamTest, TypedReadsReadBackWhatTypedWritesWrote)
{
    OutputStreamMemory output;
    // The writes total 49 bytes: 1 each for bool and the 8-bit types, 2 for each 16-bit value, 4
    // for each 32-bit value and the float, 8 for each 64-bit value and the double, 5 for "text"
    // with its zero and 1 for the empty text.
    output.Write(true).Write(int8_t(-8)).Write(uint8_t(200)).Write(int16_t(-1600)).Write(uint16_t(60000));
    output.Write(int32_t(-320000)).Write(uint32_t(4000000000u)).Write(int64_t(-6400000000000)).Write(UINT64_MAX);
    output.Write(2.5f).Write(-0.125).Write("text").Write("");
    InputStreamMemory input(output.GetBytes());
    bool boolValue = false;
    int8_t int8Value = 0;
    uint8_t uint8Value = 0;
    int16_t int16Value = 0;
    uint16_t uint16Value = 0;
    int32_t int32Value = 0;
    uint32_t uint32Value = 0;
    int64_t int64Value = 0;
    uint64_t uint64Value = 0;
    float floatValue = 0;
    double doubleValue = 0;
    // Both start as "old" so the checks show that reading text replaces earlier contents, even
    // with an empty string.
    String text("old");
    String empty("old");
    input.Read(boolValue).Read(int8Value).Read(uint8Value).Read(int16Value).Read(uint16Value).Read(int32Value);
    input.Read(uint32Value).Read(int64Value).Read(uint64Value).Read(floatValue).Read(doubleValue).Read(text);
    input.Read(empty);
    EXPECT_TRUE(boolValue);
    EXPECT_EQ(int8Value, -8);
    EXPECT_EQ(uint8Value, 200);
    EXPECT_EQ(int16Value, -1600);
    EXPECT_EQ(uint16Value, 60000);
    EXPECT_EQ(int32Value, -320000);
    EXPECT_EQ(uint32Value, 4000000000u);
    EXPECT_EQ(int64Value, -6400000000000);
    EXPECT_EQ(uint64Value, UINT64_MAX);
    EXPECT_EQ(floatValue, 2.5f);
    EXPECT_EQ(doubleValue, -0.125);
    EXPECT_EQ(text, "text");
    EXPECT_EQ(empty, "");
    // Nothing remaining shows that the reads consumed exactly the bytes written, the terminating
    // zeros included.
    EXPECT_EQ(input.GetRemaining(), 0u);
}

// ---- Memory streams ----

TEST(OutputStreamMemoryTest, WritingAfterABackwardSeekOverwritesAndExtendsOnlyAsNeeded)
{
    OutputStreamMemory stream;
    ASSERT_EQ(stream.Write("abcd", 4), 4u);
    ASSERT_TRUE(stream.Seek(2));
    // From position 2 the four bytes overwrite "cd" and extend the data by two, giving "abWXYZ" of
    // size 6.
    ASSERT_EQ(stream.Write("WXYZ", 4), 4u);
    EXPECT_EQ(stream.GetBytes(), BytesOf("abWXYZ"));
    EXPECT_EQ(stream.Tell(), 6u);
    // A write inside the data replaces one byte and keeps the size at 6; only Tell moves, to 2.
    ASSERT_TRUE(stream.Seek(1));
    ASSERT_EQ(stream.Write("1", 1), 1u);
    EXPECT_EQ(stream.GetBytes(), BytesOf("a1WXYZ"));
    EXPECT_EQ(stream.Tell(), 2u);
}

TEST(OutputStreamMemoryTest, SeekingBeyondTheEndFillsTheGapWithZeros)
{
    OutputStreamMemory stream;
    // A seek past the end grows the buffer with zeros at once, before anything is written.
    ASSERT_TRUE(stream.Seek(5));
    EXPECT_EQ(stream.GetBytes(), Bytes(5, 0));
    EXPECT_EQ(stream.Tell(), 5u);
    ASSERT_EQ(stream.Write("ab", 2), 2u);
    EXPECT_EQ(stream.GetBytes(), Bytes({0, 0, 0, 0, 0, 'a', 'b'}));
}

TEST(OutputStreamMemoryTest, SeekingWhereNoVectorCanReachFailsWithoutThrowing)
{
    OutputStreamMemory stream;
    // A position no vector can hold makes Seek return false and leaves both position and bytes as
    // they were.
    EXPECT_FALSE(stream.Seek(UINT64_MAX));
    EXPECT_EQ(stream.Tell(), 0u);
    EXPECT_TRUE(stream.GetBytes().empty());
}

TEST(OutputStreamMemoryTest, TakeBytesHandsOverTheBytesAndStartsAgainEmpty)
{
    OutputStreamMemory stream;
    ASSERT_EQ(stream.Write("abc", 3), 3u);
    // After TakeBytes the stream is empty with Tell back at 0, and later writes start a new
    // buffer.
    EXPECT_EQ(stream.TakeBytes(), BytesOf("abc"));
    EXPECT_TRUE(stream.GetBytes().empty());
    EXPECT_EQ(stream.Tell(), 0u);
    ASSERT_EQ(stream.Write("d", 1), 1u);
    EXPECT_EQ(stream.GetBytes(), BytesOf("d"));
}

TEST(InputStreamMemoryTest, ReadsAreAllOrNothing)
{
    InputStreamMemory stream(BytesOf("0123456789"));
    ASSERT_TRUE(stream.Seek(8));
    char destination[3] = {'x', 'x', 'x'};
    // At position 8 only 2 of the 3 bytes remain, so the read delivers none, zero-fills all three
    // destination bytes and does not move; the following 2-byte read succeeds.
    EXPECT_EQ(stream.Read(destination, 3), 0u);
    EXPECT_EQ(std::string(destination, 3), std::string(3, '\0'));
    EXPECT_EQ(stream.GetPosition(), 8u);
    EXPECT_EQ(stream.Read(destination, 2), 2u);
    EXPECT_EQ(std::string(destination, 2), "89");
    EXPECT_EQ(stream.GetPosition(), 10u);
    // Reading zero bytes returns 0, at the end as anywhere else.
    EXPECT_EQ(stream.Read(destination, 0), 0u);
}

TEST(InputStreamMemoryTest, SeekReachesTheEndButNotBeyond)
{
    InputStreamMemory stream(BytesOf("0123456789"));
    ASSERT_TRUE(stream.Seek(4));
    // The end itself, position 10 of 10, is a valid position; 11 is refused and the position stays
    // at 10.
    EXPECT_TRUE(stream.Seek(10));
    EXPECT_EQ(stream.GetPosition(), 10u);
    EXPECT_FALSE(stream.Seek(11));
    EXPECT_EQ(stream.GetPosition(), 10u);
    EXPECT_EQ(stream.GetRemaining(), 0u);
}

TEST(InputStreamMemoryTest, ReadsABorrowedBlockInPlace)
{
    const char block[] = "borrowed";
    // The count 8 leaves out the literal's terminating zero, so GetSize reports 8.
    InputStreamMemory stream(block, 8);
    EXPECT_EQ(stream.GetSize(), 8u);
    char destination[8] = {};
    ASSERT_TRUE(stream.ReadAll(destination, 8));
    EXPECT_EQ(std::string(destination, 8), "borrowed");
}

// ---- Convenience members ----

// An output stream into memory that takes at most writeLimit bytes per write and refuses positions beyond
// seekLimit, to reach the failure paths of the convenience members.
class LimitedOutputStream : public OutputStreamMemory
{
public:
    LimitedOutputStream(size_t writeLimit, uint64_t seekLimit)
        : m_writeLimit(writeLimit)
        , m_seekLimit(seekLimit)
    {
    }

    using OutputStreamMemory::Write;

    // Declaring this override hides the base's other Write overloads by name; the using
    // declaration above brings them back so typed writes still compile here. A smaller count makes
    // the base write and report only that many bytes.
    size_t Write(const void* data, size_t count) override
    {
        return OutputStreamMemory::Write(data, std::min(count, m_writeLimit));
    }

    // The limit is tested first, so a refused seek never reaches the base and adds no zero bytes.
    bool Seek(uint64_t position) override { return position <= m_seekLimit && OutputStreamMemory::Seek(position); }

private:
    size_t m_writeLimit;
    uint64_t m_seekLimit;
};

TEST(OutputStreamConvenienceTest, WriteAtOverwritesAndReturnsToThePreviousPosition)
{
    OutputStreamMemory stream;
    // WriteAt seeks to 0, writes, then seeks back, leaving Tell at 8.
    ASSERT_TRUE(stream.WriteAll("01234567", 8));
    EXPECT_TRUE(stream.WriteAt(0, "ab", 2));
    EXPECT_EQ(stream.GetBytes(), BytesOf("ab234567"));
    EXPECT_EQ(stream.Tell(), 8u);
}

TEST(OutputStreamConvenienceTest, WriteAtStopsWhereItFailed)
{
    LimitedOutputStream shortWrites(1, UINT64_MAX);
    // Only the first byte is written; Seek(8) then zero-fills up to 8.
    ASSERT_EQ(shortWrites.Write("01234567", 1), 1u);
    ASSERT_TRUE(shortWrites.Seek(8));
    // At position 2 only "a" is taken, so WriteAt returns false and stays at 2 + 1 = 3 instead of
    // going back to 8.
    EXPECT_FALSE(shortWrites.WriteAt(2, "ab", 2));
    EXPECT_EQ(shortWrites.Tell(), 3u);

    LimitedOutputStream refusedSeek(SIZE_MAX, 4);
    ASSERT_TRUE(refusedSeek.WriteAll("0123", 4));
    // The seek to 6 is refused, so nothing is written and Tell stays at 4.
    EXPECT_FALSE(refusedSeek.WriteAt(6, "ab", 2));
    EXPECT_EQ(refusedSeek.Tell(), 4u);
    EXPECT_EQ(refusedSeek.GetBytes(), BytesOf("0123"));
}

TEST(OutputStreamConvenienceTest, WriteAllIsTrueOnlyForACompleteWrite)
{
    LimitedOutputStream stream(2, UINT64_MAX);
    EXPECT_TRUE(stream.WriteAll("ab", 2));
    // At two bytes per call a retrying loop would finish "abc" in two calls, so this false means
    // WriteAll does not retry a short write.
    EXPECT_FALSE(stream.WriteAll("abc", 3));
}

TEST(OutputStreamConvenienceTest, SkipMovesForwardFromTheCurrentPosition)
{
    OutputStreamMemory stream;
    ASSERT_TRUE(stream.WriteAll("ab", 2));
    // Skip seeks from Tell, 2 + 3 = 5, and the memory stream fills the three new bytes with zeros.
    EXPECT_TRUE(stream.Skip(3));
    EXPECT_EQ(stream.Tell(), 5u);
    EXPECT_EQ(stream.GetBytes().size(), 5u);
}

TEST(InputStreamConvenienceTest, SkipAndRemainingFollowThePosition)
{
    InputStreamMemory stream(BytesOf("0123456789"));
    EXPECT_EQ(stream.GetRemaining(), 10u);
    EXPECT_TRUE(stream.Skip(3));
    EXPECT_EQ(stream.GetPosition(), 3u);
    EXPECT_EQ(stream.GetRemaining(), 7u);
    // 8 bytes would pass the end with 7 remaining, so Skip fails and the position stays at 3.
    EXPECT_FALSE(stream.Skip(8));
    EXPECT_EQ(stream.GetPosition(), 3u);
    char destination[7] = {};
    EXPECT_TRUE(stream.ReadAll(destination, 7));
    // After those 7 bytes nothing remains, so ReadAll of even one byte is false.
    EXPECT_FALSE(stream.ReadAll(destination, 1));
}

TEST(InputStreamConvenienceTest, TypedReadsDoNotLookAtTheCountDelivered)
{
    TemporaryFolder folder;
    // Two bytes where a uint32 needs four.
    folder.WriteFile("two.bin", std::string("\x01\x02", 2));
    // A file delivers what is there: the bytes not delivered keep their previous values.
    std::unique_ptr<InputStream> file = InputStreamFile::Open(File(folder / "two.bin"));
    ASSERT_NE(file, nullptr);
    uint32_t fromFile = 0xAABBCCDD;
    file->Read(fromFile);
    // Little-endian, the two delivered bytes replace only the low half: 0xAABBCCDD becomes
    // 0xAABB0201.
    EXPECT_EQ(fromFile, 0xAABB0201u);
    // Memory is all or nothing and zero-fills what it could not deliver.
    InputStreamMemory memory(Bytes({0x01, 0x02}));
    uint32_t fromMemory = 0xAABBCCDD;
    memory.Read(fromMemory);
    EXPECT_EQ(fromMemory, 0u);
}

TEST(InputStreamConvenienceTest, TextReaderStopsAtTheZeroByteOrTheEnd)
{
    struct TextCase
    {
        std::string bytes;
        std::string expected;
        uint64_t positionAfter;
    };
    // Each row gives the bytes, the expected text and the position after the read: the zero byte
    // is consumed but not kept, so "abc\0def" ends at 4, and with no zero the read stops at the
    // end, as "abc" does at 3.
    const TextCase cases[] = {
        {std::string("abc\0def", 7), "abc", 4},
        {"abc", "abc", 3},
        {"", "", 0},
        {std::string("\0x", 2), "", 1},
        {std::string(200, 'l') + std::string(1, '\0') + "x", std::string(200, 'l'), 201},
    };
    for(const TextCase& testCase : cases)
    {
        InputStreamMemory stream(BytesOf(testCase.bytes));
        // Starting from "previous" shows the old contents are replaced even when nothing is read.
        String text("previous");
        stream.Read(text);
        EXPECT_EQ(text, testCase.expected);
        EXPECT_EQ(stream.GetPosition(), testCase.positionAfter);
    }
}

// Every line ReadLine gives until it reports the end, which must leave the line untouched.
std::vector<std::string> ReadAllLines(InputStream& stream)
{
    std::vector<std::string> lines;
    String line;
    // The line is reset after each success so the final check can tell that the failing call left
    // it alone; with no lines it must still be the empty default.
    while(stream.ReadLine(line))
    {
        lines.push_back(line);
        line = "untouched";
    }
    EXPECT_EQ(line, lines.empty() ? "" : "untouched");
    return lines;
}

struct LineCase
{
    std::string bytes;
    std::vector<std::string> lines;
};

const std::vector<LineCase>& GetLineCases()
{
    // Shared by the memory and file tests so both meet the same rows. A line ends at LF, and a CR
    // is dropped only when an LF follows it, so "a\r\r\nb" gives "a\r" and "b". An unterminated
    // tail is a last line, and empty input gives none. Bytes from a zero byte to the line end are
    // dropped, so "a\0b\nc" gives "a" and "c". The last row puts its CR at index 4095 and its LF
    // at index 4096.
    static const std::vector<LineCase> cases = {
        {"a\r\nb\n", {"a", "b"}},
        {"a\rb", {"a\rb"}},
        {"", {}},
        {"\n", {""}},
        {"last", {"last"}},
        {"first\nlast", {"first", "last"}},
        {"a\r", {"a\r"}},
        {"a\r\r\nb", {"a\r", "b"}},
        {"\r\n\r\n", {"", ""}},
        {std::string("a\0b\nc", 5), {"a", "c"}},
        {std::string(5000, 'x') + "\r\ny", {std::string(5000, 'x'), "y"}},
        {std::string(4095, 'x') + "\r\n", {std::string(4095, 'x')}},
    };
    return cases;
}

TEST(InputStreamConvenienceTest, ReadLineSplitsMemoryAtLineFeedsAndCarriageReturnLineFeedPairs)
{
    for(const LineCase& testCase : GetLineCases())
    {
        InputStreamMemory stream(BytesOf(testCase.bytes));
        EXPECT_EQ(ReadAllLines(stream), testCase.lines) << testCase.bytes.substr(0, 40);
    }
}

TEST(InputStreamConvenienceTest, ReadLineSplitsFilesTheSameWay)
{
    TemporaryFolder folder;
    for(const LineCase& testCase : GetLineCases())
    {
        // The same file is rewritten for every row, so each open sees only that row's bytes.
        folder.WriteFile("lines.txt", testCase.bytes);
        std::unique_ptr<InputStream> stream = InputStreamFile::Open(File(folder / "lines.txt"));
        // ASSERT inside the loop ends the whole test at the first row whose file cannot be opened.
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(ReadAllLines(*stream), testCase.lines) << testCase.bytes.substr(0, 40);
    }
}

// An input stream over memory that cannot seek at all, like a stream decompressing as it goes.
class ForwardOnlyInputStream : public InputStreamMemory
{
public:
    using InputStreamMemory::InputStreamMemory;

    // Every seek fails, so ReadLine cannot step back over the byte it read after a CR.
    bool Seek(uint64_t) override { return false; }
};

TEST(InputStreamConvenienceTest, ReadLineKeepsTheByteAfterALoneCarriageReturnOnStreamsThatCannotSeek)
{
    ForwardOnlyInputStream stream(BytesOf("a\rb\nc\r\rd"));
    // The b that follows the lone CR in "a\rb" is already consumed and must stay in the line;
    // "c\r\rd" shows the same for two CRs in a row.
    EXPECT_EQ(ReadAllLines(stream), std::vector<std::string>({"a\rb", "c\r\rd"}));
}

// ---- File streams ----

class FileStreamTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(m_folder.GetPath().empty()); }

    // Turns a path relative to the test folder into a File.
    [[nodiscard]] File At(std::string_view relative) const { return File(m_folder / relative); }

    TemporaryFolder m_folder;
};

TEST_F(FileStreamTest, OpeningAMissingFileOrAFolderForReadingGivesNothing)
{
    m_folder.WriteFile("folder/x", "x");
    EXPECT_EQ(InputStreamFile::Open(At("missing.bin")), nullptr);
    // A folder gives nothing, with or without a trailing slash, and so does an empty path.
    EXPECT_EQ(InputStreamFile::Open(At("folder")), nullptr);
    EXPECT_EQ(InputStreamFile::Open(At("folder/")), nullptr);
    EXPECT_EQ(InputStreamFile::Open(File("")), nullptr);
}

TEST_F(FileStreamTest, AnEmptyFileHasSizeZeroAndDeliversNothing)
{
    m_folder.WriteFile("empty.bin", "");
    std::unique_ptr<InputStream> stream = InputStreamFile::Open(At("empty.bin"));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetSize(), 0u);
    char byte = 'x';
    EXPECT_EQ(stream->Read(&byte, 1), 0u);
}

TEST_F(FileStreamTest, ReadsDeliverWhatIsThereAndTheStreamStaysUsableAtTheEnd)
{
    std::string contents;
    // The 100 bytes cycle through A to Z, so slices at different offsets differ.
    for(int index = 0; index < 100; ++index)
    {
        contents += char('A' + index % 26);
    }
    m_folder.WriteFile("hundred.bin", contents);
    std::unique_ptr<InputStream> stream = InputStreamFile::Open(At("hundred.bin"));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetSize(), 100u);
    char buffer[64] = {};
    EXPECT_EQ(stream->Read(buffer, 64), 64u);
    EXPECT_EQ(std::string(buffer, 64), contents.substr(0, 64));
    // Only 36 of the 64 remain; a file read delivers them and returns that count, unlike the
    // all-or-nothing memory read.
    EXPECT_EQ(stream->Read(buffer, 64), 36u);
    EXPECT_EQ(std::string(buffer, 36), contents.substr(64));
    EXPECT_EQ(stream->GetPosition(), 100u);
    // Reaching the end leaves the stream usable: a seek back to 0 and a full read both work.
    EXPECT_TRUE(stream->Seek(0));
    EXPECT_EQ(stream->Read(buffer, 64), 64u);
    EXPECT_EQ(stream->GetPosition(), 64u);
}

TEST_F(FileStreamTest, SeekingAnInputFileBeyondItsEndLeavesNothingRemaining)
{
    m_folder.WriteFile("ten.bin", "0123456789");
    std::unique_ptr<InputStream> stream = InputStreamFile::Open(At("ten.bin"));
    ASSERT_NE(stream, nullptr);
    // Unlike memory, a file accepts a position past its end; GetRemaining then gives 0, not a
    // negative difference.
    EXPECT_TRUE(stream->Seek(25));
    EXPECT_EQ(stream->GetPosition(), 25u);
    EXPECT_EQ(stream->GetRemaining(), 0u);
    char byte = 0;
    EXPECT_EQ(stream->Read(&byte, 1), 0u);
    // Skip(0) at that position still succeeds.
    EXPECT_TRUE(stream->Skip(0));
}

TEST_F(FileStreamTest, TheSizeIsTakenWhenTheFileIsOpened)
{
    m_folder.WriteFile("growing.bin", "abc");
    std::unique_ptr<InputStream> stream = InputStreamFile::Open(At("growing.bin"));
    ASSERT_NE(stream, nullptr);
    // The file grows after opening, yet GetSize keeps the 3 bytes seen at open.
    m_folder.WriteFile("growing.bin", "abcdef");
    EXPECT_EQ(stream->GetSize(), 3u);
}

TEST_F(FileStreamTest, OpeningForWritingCreatesMissingFoldersAndAnEmptyFile)
{
    // Neither one nor one/two exists before the call.
    std::unique_ptr<OutputStream> stream = OutputStreamFile::Open(At("one/two/new.bin"));
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(m_folder / "one/two"));
    EXPECT_EQ(std::filesystem::file_size(m_folder / "one/two/new.bin"), 0u);
}

TEST_F(FileStreamTest, OpeningAnExistingFileForWritingEmptiesIt)
{
    m_folder.WriteFile("old.bin", "old contents");
    std::unique_ptr<OutputStream> stream = OutputStreamFile::Open(At("old.bin"));
    ASSERT_NE(stream, nullptr);
    // Opening alone empties the file; nothing has to be written.
    EXPECT_EQ(std::filesystem::file_size(m_folder / "old.bin"), 0u);
}

TEST_F(FileStreamTest, OpeningForWritingWhereNoFileCanBeGivesNothing)
{
    m_folder.WriteFile("blocker", "x");
    m_folder.WriteFile("folder/x", "x");
    // A regular file where a folder is needed makes the open fail, as does a path naming an
    // existing folder.
    EXPECT_EQ(OutputStreamFile::Open(At("blocker/new.bin")), nullptr);
    EXPECT_EQ(OutputStreamFile::Open(At("folder")), nullptr);
}

TEST_F(FileStreamTest, WrittenBytesReachTheFileWithSeeksAndTypedWrites)
{
    std::unique_ptr<OutputStreamFile> stream = OutputStreamFile::Open(At("out.bin"));
    ASSERT_NE(stream, nullptr);
    // uint32 0x04030201 gives the bytes 01 02 03 04, and "ab" adds its zero: 7 bytes.
    stream->Write(uint32_t(0x04030201)).Write("ab");
    EXPECT_EQ(stream->Tell(), 7u);
    // WriteAt replaces byte 1 with 'X' and returns to 7.
    EXPECT_TRUE(stream->WriteAt(1, "X", 1));
    EXPECT_EQ(stream->Tell(), 7u);
    // Skip moves to 9, leaving a gap that reads back as zeros; 'z' lands at 9, so the file holds
    // 10 bytes.
    EXPECT_TRUE(stream->Skip(2));
    EXPECT_EQ(stream->Write("z", 1), 1u);
    EXPECT_TRUE(stream->Close());
    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "out.bin"), std::string("\x01X\x03\x04"
                                                                           "ab\0\0\0z",
                                                                           10));
}

TEST_F(FileStreamTest, FlushMakesTheBytesVisibleBeforeTheStreamCloses)
{
    std::unique_ptr<OutputStream> stream = OutputStreamFile::Open(At("flushed.txt"));
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->WriteAll("line\n", 5));
    // The stream is still open when the file is read back, so only Flush can have put "line\n" on
    // disk.
    stream->Flush();
    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "flushed.txt"), "line\n");
}

TEST_F(FileStreamTest, AClosedOutputFileTakesNothingMore)
{
    std::unique_ptr<OutputStreamFile> stream = OutputStreamFile::Open(At("closed.bin"));
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->WriteAll("a", 1));
    EXPECT_TRUE(stream->Close());
    // After Close, writes deliver 0 and seeks fail; a second Close still reports true and the file
    // keeps its one byte.
    EXPECT_EQ(stream->Write("b", 1), 0u);
    EXPECT_FALSE(stream->Seek(0));
    EXPECT_TRUE(stream->Close());
    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "closed.bin"), "a");
}

TEST_F(FileStreamTest, CloseReportsAFailureThatShowsOnlyWhenFlushing)
{
    // On Linux every write to /dev/full fails for lack of space, so the test needs that device.
    if(!File("/dev/full").Exists())
    {
        GTEST_SKIP() << "no /dev/full";
    }
    std::unique_ptr<OutputStreamFile> stream = OutputStreamFile::Open(File("/dev/full"));
    ASSERT_NE(stream, nullptr);
    // The byte waits in the buffer, so the write itself succeeds.
    EXPECT_EQ(stream->Write("a", 1), 1u);
    // Close flushes the buffered byte, the device refuses it, and Close reports the failure.
    EXPECT_FALSE(stream->Close());
}

// ---- Textual output stream ----

TEST(TextualOutputStreamTest, WritesEveryValueAsText)
{
    struct TextualCase
    {
        const char* name;
        std::function<void(TextualOutputStream&)> write;
        std::string expected;
    };
    // Values become plain decimal text with no terminator: uint8 65 is "65", bool is true or
    // false, and float and double get two decimals, 3.14159 giving "3.14" and -0.004 giving
    // "-0.00" with its sign kept; null text writes nothing and the integer extremes come out in
    // full.
    const TextualCase cases[] = {
        {"int8", [](TextualOutputStream& stream) { stream.Write(int8_t(-5)); }, "-5"},
        {"uint8", [](TextualOutputStream& stream) { stream.Write(uint8_t(65)); }, "65"},
        {"true", [](TextualOutputStream& stream) { stream.Write(true); }, "true"},
        {"false", [](TextualOutputStream& stream) { stream.Write(false); }, "false"},
        {"double", [](TextualOutputStream& stream) { stream.Write(3.14159); }, "3.14"},
        {"double 1.5", [](TextualOutputStream& stream) { stream.Write(1.5); }, "1.50"},
        {"small negative", [](TextualOutputStream& stream) { stream.Write(-0.004); }, "-0.00"},
        {"large double", [](TextualOutputStream& stream) { stream.Write(12345678.9); }, "12345678.90"},
        {"float", [](TextualOutputStream& stream) { stream.Write(2.0f); }, "2.00"},
        {"empty text", [](TextualOutputStream& stream) { stream.Write(""); }, ""},
        {"text", [](TextualOutputStream& stream) { stream.Write("abc"); }, "abc"},
        {"null text", [](TextualOutputStream& stream) { stream.Write(static_cast<const char*>(nullptr)); }, ""},
        {"two int32", [](TextualOutputStream& stream) { stream.Write(int32_t(1)).Write(int32_t(2)); }, "12"},
        {"int16", [](TextualOutputStream& stream) { stream.Write(int16_t(-32768)); }, "-32768"},
        {"uint16", [](TextualOutputStream& stream) { stream.Write(uint16_t(65535)); }, "65535"},
        {"uint32", [](TextualOutputStream& stream) { stream.Write(uint32_t(4294967295u)); }, "4294967295"},
        {"int64", [](TextualOutputStream& stream) { stream.Write(std::numeric_limits<int64_t>::min()); },
         "-9223372036854775808"},
        {"uint64", [](TextualOutputStream& stream) { stream.Write(UINT64_MAX); }, "18446744073709551615"},
        {"chained", [](TextualOutputStream& stream) { stream.Write(int32_t(7)).Write(" ").Write(true); }, "7 true"},
    };
    for(const TextualCase& testCase : cases)
    {
        OutputStreamMemory target;
        TextualOutputStream stream(target);
        testCase.write(stream);
        // The bytes are compared as a string, so a stray zero terminator would show as a
        // difference.
        EXPECT_EQ(std::string(target.GetBytes().begin(), target.GetBytes().end()), testCase.expected) << testCase.name;
    }
}

TEST(TextualOutputStreamTest, BytesSeeksAndPositionsGoStraightToTheTarget)
{
    OutputStreamMemory target;
    TextualOutputStream stream(target);
    stream.Write("abc");
    EXPECT_EQ(stream.Tell(), 3u);
    // A raw Write passes both bytes through, zero included, whereas text written as text adds
    // none, which left Tell at 3.
    EXPECT_EQ(stream.Write("\0z", 2), 2u);
    EXPECT_TRUE(stream.Seek(1));
    // From position 1 the value 9 becomes the single character '9' over 'b', and Tell moves to 2.
    stream.Write(int32_t(9));
    EXPECT_EQ(target.GetBytes(), Bytes({'a', '9', 'c', 0, 'z'}));
    EXPECT_EQ(stream.Tell(), 2u);
}

// A target that counts its flushes and tells when it is destroyed.
class ObservedOutputStream : public OutputStreamMemory
{
public:
    // The counters are held by reference, so they must outlive this object; the tests keep them in
    // the enclosing scope.
    ObservedOutputStream(int& flushes, bool& destroyed)
        : m_flushes(flushes)
        , m_destroyed(destroyed)
    {
    }

    ~ObservedOutputStream() override { m_destroyed = true; }

    // Counts each flush that reaches the target; the base Flush is not called.
    void Flush() override { ++m_flushes; }

private:
    int& m_flushes;
    bool& m_destroyed;
};

TEST(TextualOutputStreamTest, AnOwnedTargetIsFlushedThroughAndDestroyedWithTheStream)
{
    int flushes = 0;
    bool destroyed = false;
    {
        // The unique_ptr overload takes ownership, so the target is destroyed together with the
        // stream at the end of this block.
        TextualOutputStream stream(std::make_unique<ObservedOutputStream>(flushes, destroyed));
        // Flush on the textual stream reaches the target exactly once.
        stream.Flush();
        EXPECT_EQ(flushes, 1);
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

TEST(TextualOutputStreamTest, ABorrowedTargetOutlivesTheStream)
{
    int flushes = 0;
    bool destroyed = false;
    ObservedOutputStream target(flushes, destroyed);
    {
        // The reference overload borrows: the target keeps the written bytes and is not destroyed
        // when the stream goes.
        TextualOutputStream stream(target);
        stream.Write(uint8_t(1));
    }
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(target.GetBytes(), BytesOf("1"));
}

TEST(TextualOutputStreamDeathTest, ANullOwnedTargetStopsTheProcess)
{
    // The threadsafe style runs the death test in a newly started copy of the test binary instead
    // of a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Constructing from an empty unique_ptr must end the process with output matching "must not be
    // null".
    EXPECT_DEATH(TextualOutputStream(std::unique_ptr<OutputStream>()), "must not be null");
}

} // namespace
} // namespace orle
