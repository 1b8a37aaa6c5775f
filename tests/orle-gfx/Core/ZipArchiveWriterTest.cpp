/*
 * Exercises ZipArchiveWriter through its required call order: Create, then BeginEntry, Write and
 * EndEntry for each entry, then Finish or one of several ways of giving up. Results are checked by
 * reading the archive back with ZipArchiveReader. AddEntry feeds content in fixed-size pieces so
 * that one entry spans many Write calls. ReadArchive inflates every entry into ReadEntry values
 * that compare with == against an expected list. The cases cover deflated round trips, an archive
 * with no entries, refusal of an existing file and of bad names, out-of-order calls, removal of
 * archives given up or failed under a file size limit, and moving a writer.
 */
#include "Core/ZipArchiveWriter.h"

#include "Core/ZipArchiveReader.h"
#include "FileTestSupport.h"
#include "ZipTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{
namespace
{

using files_test::FileSizeLimit;
using files_test::LogRecorder;
using files_test::TemporaryFolder;
using zip_test::MakeNoise;

std::span<const uint8_t> AsBytes(std::string_view text)
{
    // Reinterprets the characters as bytes without copying, so the span is only usable while
    // text's storage lives.
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// One entry as the core's reader finds it in an archive.
struct ReadEntry
{
    std::string name;
    uint32_t method = 0;
    std::string content;

    // The defaulted == compares name, method and content, so a whole expected list can be checked
    // against ReadArchive's result in one EXPECT_EQ.
    bool operator==(const ReadEntry& other) const = default;
};

// Every entry of the archive in central-directory order, inflated; no value when the archive cannot be read.
std::optional<std::vector<ReadEntry>> ReadArchive(const std::string& archive)
{
    ZipArchiveReader reader = ZipArchiveReader::Open(File(archive));
    if(!reader.IsValid())
    {
        return std::nullopt;
    }
    std::vector<ReadEntry> entries;
    for(const ZipArchiveReader::Entry& entry : reader.GetEntries())
    {
        std::vector<uint8_t> bytes;
        // ExtractCurrent works on the entry last found by Locate, so Locate must succeed first.
        // The declared uncompressed size is the amount asked for. Any failure turns the whole
        // result into nullopt, so one unreadable entry reads as an unreadable archive.
        if(!reader.Locate(entry.name).has_value() ||
           reader.ExtractCurrent(entry.uncompressedSize, bytes) != ZipArchiveReader::ExtractResult::Extracted)
        {
            return std::nullopt;
        }
        entries.push_back({entry.name, entry.method, std::string(bytes.begin(), bytes.end())});
    }
    return entries;
}

// Writes a whole entry in pieces of pieceSize bytes.
bool AddEntry(ZipArchiveWriter& writer, std::string_view name, std::string_view content, size_t pieceSize)
{
    if(!writer.BeginEntry(name))
    {
        return false;
    }
    // With empty content the loop never runs, and only BeginEntry and EndEntry are called. The
    // last piece may be shorter: "some bytes" with pieceSize 4 gives "some", " byt" and "es".
    for(size_t offset = 0; offset < content.size(); offset += pieceSize)
    {
        if(!writer.Write(AsBytes(content.substr(offset, pieceSize))))
        {
            return false;
        }
    }
    return writer.EndEntry();
}

TEST(ZipArchiveWriterTest, EntriesWrittenInPiecesReadBackDeflatedAndInOrder)
{
    TemporaryFolder folder;
    // The nested folder does not exist beforehand, so Create has to make the parent folders.
    const std::string archive = folder / "nested/saved.vtr";
    // 3 MiB plus 17 bytes, taken in pieces of 65539, ends on a partial piece.
    const std::string noise = MakeNoise(3 * 1024 * 1024 + 17);
    const std::string repeated(5 * 1024 * 1024, 'r');
    const std::vector<ReadEntry> expected = {
        {"0.bin", Z_DEFLATED, "header"},
        {"empty.bin", Z_DEFLATED, ""},
        {"deep/er/noise.osbin", Z_DEFLATED, noise},
        {"deep/repeated.bin", Z_DEFLATED, repeated},
    };
    {
        ZipArchiveWriter writer = ZipArchiveWriter::Create(File(archive));
        ASSERT_TRUE(writer.IsValid());
        for(const ReadEntry& entry : expected)
        {
            // A piece size of 65536 + 3 keeps piece borders off power-of-two boundaries.
            ASSERT_TRUE(AddEntry(writer, entry.name, entry.content, 65536 + 3)) << entry.name;
        }
        ASSERT_TRUE(writer.Finish());
        // A finished writer reports itself invalid.
        EXPECT_FALSE(writer.IsValid());
    }

    EXPECT_EQ(ReadArchive(archive), expected);
    // Level 1 still shrinks what repeats.
    EXPECT_LT(std::filesystem::file_size(archive), noise.size() + repeated.size() / 50);
}

TEST(ZipArchiveWriterTest, FinishWithoutEntriesLeavesAnArchiveOfTheEndRecordAlone)
{
    TemporaryFolder folder;
    ZipArchiveWriter writer = ZipArchiveWriter::Create(File(folder / "empty.vtr"));
    ASSERT_TRUE(writer.Finish());
    // minizip's reader refuses an archive without entries, so the bytes are checked: the 22-byte end record with
    // its signature and zero entries.
    const std::string bytes = TemporaryFolder::ReadFile(folder / "empty.vtr");
    ASSERT_EQ(bytes.size(), 22u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x05\x06"));
    // Offsets 8 and 10 hold the two 16-bit entry counts, so one 4-byte compare checks both.
    EXPECT_EQ(bytes.substr(8, 4), std::string(4, '\0'));
}

TEST(ZipArchiveWriterTest, CreateNeverTouchesAnExistingFile)
{
    TemporaryFolder folder;
    folder.WriteFile("taken.vtr", "somebody else's");
    LogRecorder log;

    // Create refuses an existing file instead of overwriting it. An invalid writer then refuses
    // BeginEntry, and Abandon on it must leave the other file in place.
    ZipArchiveWriter writer = ZipArchiveWriter::Create(File(folder / "taken.vtr"));
    EXPECT_FALSE(writer.IsValid());
    EXPECT_FALSE(writer.BeginEntry("a.bin"));
    writer.Abandon();

    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "taken.vtr"), "somebody else's");
    // Only Create's failure logs; the refused BeginEntry and the Abandon of an invalid writer add
    // no line.
    ASSERT_EQ(log.GetLines().size(), 1u);
    EXPECT_EQ(log.GetLines()[0].level, "ERRR");
    EXPECT_NE(log.GetLines()[0].text.find("orle::ZipArchiveWriter::Create: Failed creating"), std::string::npos);
}

TEST(ZipArchiveWriterTest, NamesThatLeaveTheRootOrNameNoFileAreRefused)
{
    TemporaryFolder folder;
    const std::string archive = folder / "names.vtr";
    ZipArchiveWriter writer = ZipArchiveWriter::Create(File(archive));
    ASSERT_TRUE(writer.IsValid());
    // Covers an absolute path, parent segments that climb above the root, a backslash separator,
    // an empty name and a trailing slash that names a folder. Each name logs exactly one error.
    for(const std::string_view name : {"/etc/passwd", "../up.bin", "a/../../b.bin", "a\\b.bin", "", "folder/"})
    {
        LogRecorder log;
        EXPECT_FALSE(writer.BeginEntry(name)) << name;
        ASSERT_EQ(log.GetLines().size(), 1u) << name;
        EXPECT_EQ(log.GetLines()[0].level, "ERRR");
    }
    // A refused name writes nothing and leaves the writer usable.
    ASSERT_TRUE(AddEntry(writer, "kept.bin", "kept", 4));
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(ReadArchive(archive), (std::vector<ReadEntry>{{"kept.bin", Z_DEFLATED, "kept"}}));
}

TEST(ZipArchiveWriterTest, CallsOutOfOrderFail)
{
    TemporaryFolder folder;
    ZipArchiveWriter writer = ZipArchiveWriter::Create(File(folder / "order.vtr"));
    // Write and EndEntry fail while no entry is open.
    EXPECT_FALSE(writer.Write(AsBytes("no entry")));
    EXPECT_FALSE(writer.EndEntry());
    ASSERT_TRUE(writer.BeginEntry("a.bin"));
    // Only one entry may be open at a time.
    EXPECT_FALSE(writer.BeginEntry("b.bin"));
    // An entry still open makes the archive incomplete: Finish refuses it and removes the archive.
    EXPECT_FALSE(writer.Finish());
    EXPECT_FALSE(std::filesystem::exists(folder / "order.vtr"));
}

// How an archive is given up before it is complete.
enum class GiveUp
{
    Abandon,
    Destroy,
    MoveAssignOver,
};

TEST(ZipArchiveWriterTest, AnArchiveGivenUpBeforeFinishIsRemoved)
{
    for(const GiveUp way : {GiveUp::Abandon, GiveUp::Destroy, GiveUp::MoveAssignOver})
    {
        TemporaryFolder folder;
        const std::string archive = folder / "partial.vtr";
        {
            ZipArchiveWriter writer = ZipArchiveWriter::Create(File(archive));
            ASSERT_TRUE(AddEntry(writer, "a.bin", "some bytes", 4));
            // Leaves b.bin open, so the archive is incomplete when it is given up.
            ASSERT_TRUE(writer.BeginEntry("b.bin"));
            ASSERT_TRUE(std::filesystem::exists(archive));
            if(way == GiveUp::Abandon)
            {
                writer.Abandon();
                EXPECT_FALSE(writer.IsValid());
                EXPECT_FALSE(std::filesystem::exists(archive));
            }
            else if(way == GiveUp::MoveAssignOver)
            {
                // Move-assigning an empty writer over one with an open archive must remove that
                // archive.
                writer = ZipArchiveWriter();
                EXPECT_FALSE(std::filesystem::exists(archive));
            }
        }
        // For GiveUp::Destroy, removal happens in the destructor at the end of the inner scope.
        EXPECT_FALSE(std::filesystem::exists(archive)) << int(way);
        // The folder must also hold no leftover temporary files.
        EXPECT_TRUE(std::filesystem::is_empty(folder.GetPath())) << int(way);
    }
}

TEST(ZipArchiveWriterTest, AMovedWriterKeepsWritingTheSameArchive)
{
    TemporaryFolder folder;
    const std::string archive = folder / "moved.vtr";
    ZipArchiveWriter first = ZipArchiveWriter::Create(File(archive));
    ASSERT_TRUE(AddEntry(first, "a.bin", "first", 2));
    // The move carries the open file and the entries written so far.
    ZipArchiveWriter second(std::move(first));
    EXPECT_FALSE(first.IsValid()); // NOLINT(bugprone-use-after-move): a moved-from writer holds nothing
    ASSERT_TRUE(AddEntry(second, "b.bin", "second", 2));
    ASSERT_TRUE(second.Finish());
    EXPECT_EQ(ReadArchive(archive),
              (std::vector<ReadEntry>{{"a.bin", Z_DEFLATED, "first"}, {"b.bin", Z_DEFLATED, "second"}}));
}

TEST(ZipArchiveWriterTest, AFullDiskFailsTheWriteAndRemovesTheArchive)
{
    TemporaryFolder folder;
    const std::string archive = folder / "full.vtr";
    const std::string noise = MakeNoise(4 * 1024 * 1024);
    LogRecorder log;
    {
        // While limit lives, files may not grow past 256 KiB. The 4 MiB of noise does not
        // compress, so the archive must cross the limit.
        const FileSizeLimit limit(256 * 1024);
        ZipArchiveWriter writer = ZipArchiveWriter::Create(File(archive));
        ASSERT_TRUE(writer.IsValid());
        // The failure shows at the write that reaches the limit, or at the latest when the entry or the archive is
        // closed; after it every call fails.
        const bool added = AddEntry(writer, "noise.bin", noise, 1024 * 1024);
        // Passes whether the failure came from AddEntry or from Finish.
        EXPECT_FALSE(added && writer.Finish());
        EXPECT_FALSE(writer.BeginEntry("more.bin"));
        EXPECT_FALSE(writer.Finish());
    }
    EXPECT_FALSE(std::filesystem::exists(archive));
    ASSERT_FALSE(log.GetLines().empty());
    EXPECT_EQ(log.GetLines()[0].level, "ERRR");
    // The first logged line comes from one of the writer's own methods.
    EXPECT_NE(log.GetLines()[0].text.find("orle::ZipArchiveWriter::"), std::string::npos);
}

} // namespace
} // namespace orle
