/*
 * Exercises FileSystemZip, which presents a zip archive as a FileSystem of entries addressed by
 * URI. It works together with OutputStreamZip, which appends one entry on each commit, and
 * InputStreamZip, which opens one entry for reading. Archives are built either through the
 * program's own streams (WriteEntry, the fixture's Write) or directly with minizip
 * (AddWithMinizip), with PatchHeaders altering header bytes to make damaged or hostile archives.
 * Nothing is written to disk until a stream with content commits, so the fixture's file system
 * starts with no archive file. The cases cover suffix listing, case-insensitive lookups, copying
 * out, refusal of oversized, mismatched or escaping entries, commit failures that must leave the
 * archive untouched, URI rules, time stamps, HasChanged, Delete and interchange with the system's
 * unzip.
 */
#include "Core/FileSystemZip.h"
#include "Core/InputStreamZip.h"
#include "Core/OutputStreamZip.h"
#include "Core/ZipArchiveReader.h"

#include "Core/DateTime.h"
#include "FileTestSupport.h"
#include "ZipTestSupport.h"

#include <gtest/gtest.h>

#include <minizip/zip.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using files_test::TemporaryFolder;
using zip_test::Crc32;
using zip_test::MakeNoise;

// ---- Helpers that build archives ----

// Writes one entry through the program's own zip stream and commits it.
bool WriteEntry(const std::string& archive, const std::string& name, std::string_view content)
{
    OutputStreamZip stream{File(archive), String(name)};
    // && short-circuits, so Commit is skipped when WriteAll fails.
    return stream.WriteAll(content.data(), content.size()) && stream.Commit();
}

// Adds an entry with minizip directly, bypassing every check of the program: how a hostile or damaged archive is
// made. With declaredSize the bytes are stored as they are and the size and checksum are the given ones.
struct RawEntry
{
    std::string name;
    std::string bytes;
    std::optional<uint64_t> declaredSize; // no value: deflate bytes normally
    uint32_t declaredCrc = 0;
};

bool AddWithMinizip(const std::string& archive, const RawEntry& entry)
{
    const bool exists = std::filesystem::exists(archive);
    // APPEND_STATUS_ADDINZIP adds to the existing archive's directory, while APPEND_STATUS_CREATE
    // starts a new file, so repeated calls build up one archive.
    zipFile zip = zipOpen64(archive.c_str(), exists ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE);
    if(zip == nullptr)
    {
        return false;
    }
    zip_fileinfo info{};
    // A fixed time stamp keeps these entries independent of the clock.
    info.tmz_date = tm_zip{0, 0, 12, 1, 0, 2024};
    const bool raw = entry.declaredSize.has_value();
    // A declared size that does not fit in 32 bits needs zip64 fields. 0xFFFFFFFF itself marks a
    // zip64 value, hence >=.
    const int zip64 = raw && *entry.declaredSize >= 0xFFFFFFFFu ? 1 : 0;
    // With the raw flag set and method 0, minizip stores the given bytes unchanged. It then takes
    // size and CRC from zipCloseFileInZipRaw64, which lets a case declare values that do not match
    // the bytes.
    bool ok = zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      raw ? 0 : Z_DEFLATED, raw ? 0 : 6, raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                      Z_DEFAULT_STRATEGY, nullptr, 0, 20, 0, zip64) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, entry.bytes.data(), unsigned(entry.bytes.size())) == ZIP_OK;
    ok = ok &&
         (raw ? zipCloseFileInZipRaw64(zip, *entry.declaredSize, entry.declaredCrc) : zipCloseFileInZip(zip)) == ZIP_OK;
    // zipClose runs even after an earlier step failed, so the handle is always released. The
    // result is true only if every step succeeded.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Rewrites the method and flag fields of the local and central headers of the entry named name.
void PatchHeaders(const std::string& archive, const std::string& name, uint16_t method, uint16_t flags)
{
    std::string bytes = TemporaryFolder::ReadFile(archive);
    // Zip header fields are little-endian: the low byte goes first.
    const auto put16 = [&bytes](size_t offset, uint16_t value)
    {
        bytes[offset] = char(value & 0xFF);
        bytes[offset + 1] = char(value >> 8);
    };
    const auto get16 = [&bytes](size_t offset)
    {
        return size_t(uint8_t(bytes[offset])) | size_t(uint8_t(bytes[offset + 1])) << 8;
    };
    // Local header: name length at 26, name at 30; central header: name length at 28, name at 46.
    for(size_t at = bytes.find("PK\x03\x04"); at != std::string::npos; at = bytes.find("PK\x03\x04", at + 4))
    {
        // The length check keeps a longer name that merely starts with name from being patched.
        // Every matching header is patched, so duplicate names all change.
        if(bytes.compare(at + 30, get16(at + 26), name) == 0 && get16(at + 26) == name.size())
        {
            // In the local header the flags sit at 6 and the method at 8. The central header has
            // an extra version field, so there they sit at 8 and 10.
            put16(at + 6, flags);
            put16(at + 8, method);
        }
    }
    for(size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4))
    {
        if(bytes.compare(at + 46, get16(at + 28), name) == 0 && get16(at + 28) == name.size())
        {
            put16(at + 8, flags);
            put16(at + 10, method);
        }
    }
    // Rewrites the whole file with only the two fields changed; data and CRC stay as they were.
    std::ofstream stream(archive, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), std::streamsize(bytes.size()));
}

std::vector<std::string> GetEntryNames(const std::string& archive)
{
    std::vector<std::string> names;
    ZipArchiveReader reader = ZipArchiveReader::Open(File(archive));
    // Lists names as the core reader sees them, without the file system's filtering, duplicates
    // included.
    for(const ZipArchiveReader::Entry& entry : reader.GetEntries())
    {
        names.push_back(entry.name);
    }
    return names;
}

std::vector<std::string> GetTexts(const std::vector<URI>& uris)
{
    std::vector<std::string> texts;
    for(const URI& uri : uris)
    {
        texts.push_back(uri.GetText());
    }
    return texts;
}

std::optional<std::string> ReadEntry(const FileSystem& fileSystem, std::string_view uri)
{
    const std::unique_ptr<InputStream> stream = fileSystem.OpenInputStream(URI::Parse(uri));
    if(stream == nullptr)
    {
        return std::nullopt;
    }
    // The buffer is sized from GetSize, and ReadAll must fill it exactly, so a stream shorter than
    // it claims yields nullopt.
    std::string bytes(size_t(stream->GetSize()), '\0');
    if(!stream->ReadAll(bytes.data(), bytes.size()))
    {
        return std::nullopt;
    }
    return bytes;
}

bool HasErrorContaining(const LogRecorder& log, std::string_view text)
{
    for(const LoggedLine& line : log.GetLines())
    {
        // Only error-level lines count; other levels are ignored.
        if(line.level == "ERRR" && line.text.find(text) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

// ---- Creation ----

TEST(FileSystemZipTest, CreateMakesTheFoldersButNotTheArchive)
{
    TemporaryFolder folder;
    const std::string archive = folder / "a/b/session.vtr";
    LogRecorder log;

    // Create only prepares the parent folders; the archive file is left for the first commit.
    const std::unique_ptr<FileSystem> fileSystem = FileSystemZip::Create(File(archive));

    ASSERT_NE(fileSystem, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "a/b"));
    EXPECT_FALSE(std::filesystem::exists(archive));
    EXPECT_TRUE(fileSystem->GetFiles("bin").empty());
    // With no archive on disk there is nothing to report as changed.
    EXPECT_FALSE(fileSystem->HasChanged());
    EXPECT_TRUE(log.GetLines().empty());
}

TEST(FileSystemZipTest, CreateFailsWhenTheFolderCannotBeCreated)
{
    TemporaryFolder folder;
    // "plain" is a regular file, so "plain/" cannot become a folder.
    folder.WriteFile("plain", "x");
    const std::string archive = folder / "plain/session.vtr";
    LogRecorder log;

    EXPECT_EQ(FileSystemZip::Create(File(archive)), nullptr);

    ASSERT_FALSE(log.GetLines().empty());
    EXPECT_EQ(log.GetLines().back(), (LoggedLine{"ERRR", "Cannot create zip filesystem to \"" + archive +
                                                             "\", could not create parent folder."}));
}

TEST(FileSystemZipTest, CreateRefusesAFolderPath)
{
    TemporaryFolder folder;
    LogRecorder log;

    // A path ending in a slash names a folder, not an archive file.
    EXPECT_EQ(FileSystemZip::Create(File(folder / "session/")), nullptr);

    EXPECT_TRUE(HasErrorContaining(log, "orle::FileSystemZip::Create: "));
}

// ---- Writing and listing ----

class FileSystemZipEntryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a fresh folder, and the archive file appears only after the first commit
        // that carries content.
        m_fileSystem = FileSystemZip::Create(File(GetArchive()));
        ASSERT_NE(m_fileSystem, nullptr);
    }

    [[nodiscard]] std::string GetArchive() const { return m_folder / "session.vtr"; }

    [[nodiscard]] bool Write(std::string_view uri, std::string_view content) const
    {
        std::unique_ptr<FileSystem::EntryOutputStream> stream = m_fileSystem->OpenOutputStream(URI::Parse(uri));
        // A null stream means the URI was refused, and the short-circuit returns false without
        // writing.
        return stream != nullptr && stream->WriteAll(content.data(), content.size()) && stream->Commit();
    }

    TemporaryFolder m_folder;
    std::unique_ptr<FileSystem> m_fileSystem;
};

TEST_F(FileSystemZipEntryTest, AnEmptyOutputStreamCreatesNoEntryAndNoArchive)
{
    {
        // Destroyed without any write, the stream adds no entry and creates no file.
        std::unique_ptr<FileSystem::EntryOutputStream> stream = m_fileSystem->OpenOutputStream(URI::Parse("x.bin"));
        ASSERT_NE(stream, nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(GetArchive()));

    std::unique_ptr<FileSystem::EntryOutputStream> stream = m_fileSystem->OpenOutputStream(URI::Parse("x.bin"));
    ASSERT_NE(stream, nullptr);
    // Commit of an empty stream reports success yet writes nothing.
    EXPECT_TRUE(stream->Commit());
    EXPECT_FALSE(std::filesystem::exists(GetArchive()));
}

TEST_F(FileSystemZipEntryTest, EntriesAppearInTheOrderTheirStreamsAreCommittedOrDestroyed)
{
    std::unique_ptr<FileSystem::EntryOutputStream> first = m_fileSystem->OpenOutputStream(URI::Parse("a.bin"));
    std::unique_ptr<FileSystem::EntryOutputStream> second = m_fileSystem->OpenOutputStream(URI::Parse("b.bin"));
    std::unique_ptr<FileSystem::EntryOutputStream> third =
        m_fileSystem->OpenOutputStream(URI::Parse("file:Global/c.bin"));
    ASSERT_TRUE(first && second && third);
    // Writing a C string also writes its terminating zero, which is why the read-back below
    // expects "first\0".
    first->Write("first");
    second->Write("second");
    third->Write("third");
    EXPECT_FALSE(std::filesystem::exists(GetArchive()));

    // Destroying a stream commits it, so b.bin is appended first, a.bin by the explicit Commit
    // next, and Global/c.bin when third is reset. The archive file appears only with the first of
    // these.
    second.reset();
    EXPECT_TRUE(first->Commit());
    third.reset();

    EXPECT_EQ(GetTexts(m_fileSystem->GetFiles("bin")), (std::vector<std::string>{"b.bin", "a.bin", "Global/c.bin"}));
    EXPECT_EQ(ReadEntry(*m_fileSystem, "a.bin"), std::string("first\0", 6));
    EXPECT_EQ(ReadEntry(*m_fileSystem, "Global/c.bin"), std::string("third\0", 6));
}

TEST_F(FileSystemZipEntryTest, TypedWritesAndSeeksLandInTheEntry)
{
    std::unique_ptr<FileSystem::EntryOutputStream> stream = m_fileSystem->OpenOutputStream(URI::Parse("t.bin"));
    ASSERT_NE(stream, nullptr);
    // Writes 44 33 22 11 for the integer, 01 for true, and "z" plus its zero: 7 bytes. Seek(1) and
    // the write of 0xAA then replace 0x33, giving "\x44\xAA\x22\x11\x01z\0".
    stream->Write(uint32_t(0x11223344)).Write(true).Write("z");
    ASSERT_TRUE(stream->Seek(1));
    EXPECT_EQ(stream->Tell(), 1u);
    stream->Write(uint8_t(0xAA));
    ASSERT_TRUE(stream->Commit());

    // After Commit the stream accepts nothing: writes return 0 and Seek fails.
    EXPECT_EQ(stream->Write("late", 4), 0u);
    EXPECT_FALSE(stream->Seek(0));
    EXPECT_EQ(ReadEntry(*m_fileSystem, "t.bin"), std::string("\x44\xAA\x22\x11\x01z\0", 7));
}

TEST_F(FileSystemZipEntryTest, WritingANameTwiceKeepsBothEntries)
{
    ASSERT_TRUE(Write("dup.bin", "one"));
    ASSERT_TRUE(Write("dup.bin", "two"));

    // A second commit of the same name appends a new entry rather than replacing the first.
    EXPECT_EQ(GetEntryNames(GetArchive()), (std::vector<std::string>{"dup.bin", "dup.bin"}));
    EXPECT_EQ(GetTexts(m_fileSystem->GetFiles("bin")), (std::vector<std::string>{"dup.bin", "dup.bin"}));
    // Lookups find the first entry of a name.
    EXPECT_EQ(ReadEntry(*m_fileSystem, "dup.bin"), "one");
}

TEST_F(FileSystemZipEntryTest, GetFilesComparesSuffixesCaseSensitivelyInCentralDirectoryOrder)
{
    for(const char* name : {"a.bin", "A.BIN", "sub/c.osbin", "d.", "e.txt", "x.bin.bin"})
    {
        ASSERT_TRUE(Write(name, "content")) << name;
    }
    // A folder entry, named with a trailing slash, is added to show that it appears in no listing.
    ASSERT_TRUE(AddWithMinizip(GetArchive(), {"folder.bin/", "", std::nullopt}));

    struct Case
    {
        const char* filter;
        std::vector<std::string> expected;
    };
    // Pieces are split at ';' and each must match the end of a name as "." plus the piece,
    // case-sensitively. Names come in directory order, once per matching piece: x.bin.bin ends in
    // both ".bin" and ".bin.bin", so it appears twice. sub/c.osbin does not end in ".bin".
    const Case cases[] = {
        {"bin", {"a.bin", "x.bin.bin"}},
        {"BIN", {"A.BIN"}},
        // An empty piece stands for the suffix "." alone: only names that end in a dot.
        {"", {"d."}},
        {"bin;", {"a.bin", "d.", "x.bin.bin"}},
        {"bin;osbin", {"a.bin", "sub/c.osbin", "x.bin.bin"}},
        {"bin;bin.bin", {"a.bin", "x.bin.bin", "x.bin.bin"}},
        {"qqq", {}},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(GetTexts(m_fileSystem->GetFiles(testCase.filter)), testCase.expected)
            << "filter: '" << testCase.filter << "'";
    }
}

TEST_F(FileSystemZipEntryTest, LookupsIgnoreTheCaseOfAsciiLetters)
{
    ASSERT_TRUE(Write("Global/A.BIN", "upper"));

    // Listing stays case-sensitive even though lookups are not.
    EXPECT_TRUE(m_fileSystem->GetFiles("bin").empty());
    EXPECT_TRUE(m_fileSystem->Exists(URI::Parse("global/a.bin")));
    EXPECT_EQ(ReadEntry(*m_fileSystem, "GLOBAL/a.Bin"), "upper");
    // A prefix of a stored name does not match it.
    EXPECT_FALSE(m_fileSystem->Exists(URI::Parse("Global/A.BI")));
    EXPECT_FALSE(m_fileSystem->Exists(URI::Parse("missing.bin")));
}

TEST_F(FileSystemZipEntryTest, ReadOperationsOnAMissingOrBrokenArchiveFailQuietly)
{
    // The null case writes no file, giving a missing archive; the second case gives a file that is
    // not a zip.
    for(const char* content : {static_cast<const char*>(nullptr), "this is not a zip archive"})
    {
        SCOPED_TRACE(content == nullptr ? "missing archive" : "broken archive");
        if(content != nullptr)
        {
            m_folder.WriteFile("session.vtr", content);
        }
        LogRecorder log;

        EXPECT_TRUE(m_fileSystem->GetFiles("bin").empty());
        EXPECT_FALSE(m_fileSystem->Exists(URI::Parse("a.bin")));
        EXPECT_FALSE(m_fileSystem->GetModificationTime(URI::Parse("a.bin")).has_value());

        // These three operations stay silent on a missing or broken archive, unlike
        // OpenInputStream.
        EXPECT_TRUE(log.GetLines().empty());
    }
}

TEST_F(FileSystemZipEntryTest, OpenInputStreamReportsAMissingArchiveOrEntry)
{
    const std::string archive = GetArchive();
    {
        LogRecorder log;
        EXPECT_EQ(m_fileSystem->OpenInputStream(URI::Parse("a.bin")), nullptr);
        EXPECT_EQ(log.GetLines(), (std::vector<LoggedLine>{{"ERRR", "Failed opening archive '" + archive +
                                                                        "', cannot open stream to 'a.bin'."}}));
    }
    // Once the archive exists, a missing entry gets the not-found message instead.
    ASSERT_TRUE(Write("present.bin", "x"));
    {
        LogRecorder log;
        EXPECT_EQ(m_fileSystem->OpenInputStream(URI::Parse("a.bin")), nullptr);
        EXPECT_EQ(log.GetLines(), (std::vector<LoggedLine>{{"ERRR", "a.bin could not be found in " + archive +
                                                                        ", cannot create input stream."}}));
    }
}

TEST_F(FileSystemZipEntryTest, UnreadableEntriesAreRefusedAndCountAsAbsent)
{
    struct Case
    {
        const char* name;
        uint16_t method;
        uint16_t flags;
    };
    // Only header fields are rewritten: the data stays deflated, and the case name tells which
    // value is set.
    const Case cases[] = {
        {"lzma.bin", 14, 0},
        {"bzip2.bin", 12, 0},
        {"encrypted.bin", 8, 0x01},
        {"patch.bin", 8, 0x20},
    };
    for(const Case& testCase : cases)
    {
        ASSERT_TRUE(Write(testCase.name, "content"));
        PatchHeaders(GetArchive(), testCase.name, testCase.method, testCase.flags);
    }
    ASSERT_TRUE(Write("fine.bin", "fine"));

    // Entries with an unsupported method or flag are left out of listings.
    EXPECT_EQ(GetTexts(m_fileSystem->GetFiles("bin")), (std::vector<std::string>{"fine.bin"}));
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        LogRecorder log;
        EXPECT_FALSE(m_fileSystem->Exists(URI::Parse(testCase.name)));
        EXPECT_FALSE(m_fileSystem->GetModificationTime(URI::Parse(testCase.name)).has_value());
        EXPECT_EQ(m_fileSystem->OpenInputStream(URI::Parse(testCase.name)), nullptr);
        // Across the three calls exactly one error line appears: Exists and GetModificationTime
        // log nothing.
        EXPECT_EQ(log.GetLines(), (std::vector<LoggedLine>{{"ERRR", std::string("Failed reading file contents for ") +
                                                                        testCase.name + " from " + GetArchive() +
                                                                        ", compression method is unsupported."}}));
    }
}

// ---- Copying out ----

TEST_F(FileSystemZipEntryTest, CopyToFileCopiesEntriesOfEverySizeAroundTheChunkSize)
{
    const size_t chunk = FileSystemZip::kCopyChunkSize;
    // Sizes sit around kCopyChunkSize: nothing, one byte, one short of a chunk, exactly one chunk,
    // one over, and 40000.
    for(const size_t size : {size_t(0), size_t(1), chunk - 1, chunk, chunk + 1, size_t(40000)})
    {
        SCOPED_TRACE("size " + std::to_string(size));
        const std::string name = "entry" + std::to_string(size) + ".bin";
        // Seeding with the size makes each entry's contents differ.
        const std::string content = MakeNoise(size, uint32_t(size));
        // An empty stream writes no entry, so the empty entry comes from another zip writer.
        ASSERT_TRUE(size == 0 ? AddWithMinizip(GetArchive(), {name, "", std::nullopt}) : Write(name, content));
        const std::string destination = m_folder / ("out/deeper/" + name);

        // The out/deeper folders do not exist yet, so CopyToFile has to create them.
        EXPECT_TRUE(m_fileSystem->CopyToFile(URI::Parse(name), File(destination)));

        ASSERT_TRUE(std::filesystem::exists(destination));
        EXPECT_EQ(TemporaryFolder::ReadFile(destination), content);
    }
}

TEST_F(FileSystemZipEntryTest, CopyToFileReplacesAnExistingDestination)
{
    ASSERT_TRUE(Write("a.bin", "new"));
    // The old content is longer, so reading back "new" shows the destination is truncated, not
    // overwritten in place.
    m_folder.WriteFile("out/a.bin", "old and longer");

    EXPECT_TRUE(m_fileSystem->CopyToFile(URI::Parse("a.bin"), File(m_folder / "out/a.bin")));

    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "out/a.bin"), "new");
}

TEST_F(FileSystemZipEntryTest, CopyToFileOfAMissingEntryLogsAndCreatesNothing)
{
    ASSERT_TRUE(Write("a.bin", "x"));
    LogRecorder log;

    EXPECT_FALSE(m_fileSystem->CopyToFile(URI::Parse("file:missing.bin"), File(m_folder / "out/missing.bin")));

    ASSERT_FALSE(log.GetLines().empty());
    EXPECT_EQ(log.GetLines().back(), (LoggedLine{"ERRR", "Failed creating source file stream to 'file:missing.bin'."}));
    // A failed source leaves no destination file behind.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "out/missing.bin"));
}

TEST_F(FileSystemZipEntryTest, CopyToFileReportsADestinationThatCannotBeOpened)
{
    ASSERT_TRUE(Write("a.bin", "x"));
    m_folder.WriteFile("plain", "x");
    const std::string destination = m_folder / "plain/a.bin";
    LogRecorder log;

    EXPECT_FALSE(m_fileSystem->CopyToFile(URI::Parse("a.bin"), File(destination)));

    ASSERT_FALSE(log.GetLines().empty());
    EXPECT_EQ(log.GetLines().back(),
              (LoggedLine{"ERRR", "Failed creating destination file stream to '" + destination + "'."}));
}

// ---- Outside input: hostile archives ----

TEST_F(FileSystemZipEntryTest, AnEntryDeclaringMoreThanTheBoundIsRefusedBeforeItIsInflated)
{
    const std::string bytes = "tiny";
    // One byte over the bound, declared in the header of a raw entry, so the refusal must come
    // from the declared size before any inflating.
    const uint64_t declared = InputStreamZip::kMaxEntrySize + 1;
    ASSERT_TRUE(AddWithMinizip(GetArchive(), {"bomb.bin", bytes, declared, Crc32(bytes)}));
    ASSERT_TRUE(Write("fine.bin", "fine"));
    LogRecorder log;

    EXPECT_EQ(m_fileSystem->OpenInputStream(URI::Parse("bomb.bin")), nullptr);
    EXPECT_FALSE(m_fileSystem->CopyToFile(URI::Parse("bomb.bin"), File(m_folder / "out/bomb.bin")));

    EXPECT_TRUE(HasErrorContaining(log, "orle::InputStreamZip::Open: Refused entry 'bomb.bin' of '" + GetArchive() +
                                            "', its declared size of " + std::to_string(declared) +
                                            " bytes exceeds the limit of " +
                                            std::to_string(InputStreamZip::kMaxEntrySize) + " bytes."));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "out/bomb.bin"));
    // The refused entry does not spoil the rest of the archive.
    EXPECT_EQ(ReadEntry(*m_fileSystem, "fine.bin"), "fine");
}

TEST_F(FileSystemZipEntryTest, AnEntryLargerThanTheCallersLimitIsRefused)
{
    ASSERT_TRUE(Write("a.bin", MakeNoise(100)));
    LogRecorder log;

    // The third argument is the caller's own limit, and it is inclusive: a 100-byte entry passes a
    // limit of 100.
    EXPECT_EQ(InputStreamZip::Open(File(GetArchive()), "a.bin", 99), nullptr);
    EXPECT_NE(InputStreamZip::Open(File(GetArchive()), "a.bin", 100), nullptr);

    EXPECT_TRUE(HasErrorContaining(log, "its declared size of 100 bytes exceeds the limit of 99 bytes."));
}

TEST_F(FileSystemZipEntryTest, ContentsThatRunPastTheDeclaredSizeAreRefused)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        uint64_t declaredSize;
        uint32_t crc;
    };
    const std::string long1000 = MakeNoise(1000);
    // The cases are 1000 bytes declared as 10, 5 bytes declared as 50, 4 bytes declared just under
    // the bound, and the right size with the checksum of a different string. All get the same
    // refusal.
    const Case cases[] = {
        {"longer.bin", long1000, 10, Crc32(long1000)},
        {"shorter.bin", "short", 50, Crc32("short")},
        // Just under the bound: nothing is reserved for the claim, memory follows the four bytes that arrive.
        {"claims-4gib.bin", "tiny", InputStreamZip::kMaxEntrySize - 2, Crc32("tiny")},
        {"wrongcrc.bin", "abcdef", 6, Crc32("abcdeF")},
    };
    for(const Case& testCase : cases)
    {
        ASSERT_TRUE(AddWithMinizip(GetArchive(), {testCase.name, testCase.bytes, testCase.declaredSize, testCase.crc}));
    }
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        LogRecorder log;
        EXPECT_EQ(m_fileSystem->OpenInputStream(URI::Parse(testCase.name)), nullptr);
        EXPECT_TRUE(HasErrorContaining(log, std::string("orle::InputStreamZip::Open: Refused entry '") + testCase.name +
                                                "' of '" + GetArchive() +
                                                "', its contents do not match its declared size of " +
                                                std::to_string(testCase.declaredSize) + " bytes and its checksum."));
    }
}

TEST_F(FileSystemZipEntryTest, EntryNamesThatLeaveTheRootAreNeverListedOrRead)
{
    // ok.bin is the one well-formed name, included as a control.
    for(const char* name : {"../evil.bin", "/abs.bin", "sub/../../evil.bin", "back\\slash.bin", "ok.bin"})
    {
        ASSERT_TRUE(AddWithMinizip(GetArchive(), {name, "payload", std::nullopt})) << name;
    }
    LogRecorder log;

    EXPECT_EQ(GetTexts(m_fileSystem->GetFiles("bin")), (std::vector<std::string>{"ok.bin"}));
    EXPECT_EQ(InputStreamZip::Open(File(GetArchive()), "../evil.bin"), nullptr);
    EXPECT_FALSE(m_fileSystem->Exists(URI::Parse("../evil.bin")));

    size_t refusals = 0;
    for(const LoggedLine& line : log.GetLines())
    {
        refusals += line.level == "ERRR" && line.text.find(": Refused entry '") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(refusals, 6u); // four listed names, the direct open and the lookup
}

TEST_F(FileSystemZipEntryTest, WritingAnEntryThatLeavesTheRootIsRefused)
{
    LogRecorder log;

    // The escaping name is refused both by OpenOutputStream and by the Commit of a stream built
    // directly.
    EXPECT_EQ(m_fileSystem->OpenOutputStream(URI::Parse("../x.bin")), nullptr);
    OutputStreamZip direct(File(GetArchive()), String("../x.bin"));
    direct.Write("payload");
    EXPECT_FALSE(direct.Commit());

    // With both refused, no archive file is created.
    EXPECT_FALSE(std::filesystem::exists(GetArchive()));
    EXPECT_TRUE(HasErrorContaining(log, "orle::FileSystemZip::OpenOutputStream: Refused entry '../x.bin'"));
    EXPECT_TRUE(HasErrorContaining(log, "orle::OutputStreamZip::Commit: Refused entry '../x.bin'"));
}

// ---- Commit failures ----

TEST_F(FileSystemZipEntryTest, CommitReportsAnArchiveThatIsNotAZipAndLeavesItAsItWas)
{
    m_folder.WriteFile("session.vtr", "this is not a zip archive");
    LogRecorder log;
    std::unique_ptr<FileSystem::EntryOutputStream> stream = m_fileSystem->OpenOutputStream(URI::Parse("a.bin"));
    ASSERT_NE(stream, nullptr);
    stream->Write("payload");

    EXPECT_FALSE(stream->Commit());
    // A second Commit fails again rather than reporting success.
    EXPECT_FALSE(stream->Commit());

    // The foreign file is left byte for byte as it was.
    EXPECT_EQ(TemporaryFolder::ReadFile(GetArchive()), "this is not a zip archive");
    EXPECT_TRUE(HasErrorContaining(log, "orle::OutputStreamZip::Commit: Failed adding 'a.bin' to '" + GetArchive() +
                                            "', the archive is not a readable zip file."));
}

TEST_F(FileSystemZipEntryTest, DestroyingAStreamThatFailsToCommitLogsTheFailure)
{
    m_folder.WriteFile("session.vtr", "this is not a zip archive");
    LogRecorder log;
    {
        std::unique_ptr<FileSystem::EntryOutputStream> stream = m_fileSystem->OpenOutputStream(URI::Parse("a.bin"));
        ASSERT_NE(stream, nullptr);
        stream->Write("payload");
    }
    // The destructor commits, and its failure still reaches the log.
    EXPECT_TRUE(HasErrorContaining(log, "orle::OutputStreamZip::Commit: Failed adding 'a.bin'"));
}

TEST(OutputStreamZipTest, CommitReportsAnArchiveWhoseFolderCannotBeCreated)
{
    TemporaryFolder folder;
    folder.WriteFile("plain", "x");
    LogRecorder log;
    OutputStreamZip stream(File(folder / "plain/session.vtr"), String("a.bin"));
    stream.Write("payload");

    EXPECT_FALSE(stream.Commit());

    EXPECT_TRUE(HasErrorContaining(log, "the archive cannot be opened for writing"));
}

// Runs in a child process: the file size limit stands a little above the archive, so writing a large entry fails
// the way a full disk does. The commit must report it and leave the archive exactly as it was (or, for a new
// archive, not there at all). The exit code tells which check failed.
int CommitUnderAFileSizeLimit()
{
    TemporaryFolder folder;
    const std::string archive = folder / "session.vtr";
    if(!WriteEntry(archive, "first.bin", MakeNoise(3000)) || !WriteEntry(archive, "second.bin", "second"))
    {
        return 10;
    }
    const std::string before = TemporaryFolder::ReadFile(archive);
    // SIGXFSZ is ignored so that exceeding RLIMIT_FSIZE fails the write with an error instead of
    // killing the child.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limits allow 2000 more bytes than the archive holds: room for small.bin but
    // not for 100000 bytes of noise.
    const rlimit limit{before.size() + 2000, before.size() + 2000};
    if(setrlimit(RLIMIT_FSIZE, &limit) != 0)
    {
        return 11;
    }

    // Exit codes 1 to 5 name the check that failed; 10 and 11 mean setup failed.
    if(WriteEntry(archive, "large.bin", MakeNoise(100000)))
    {
        return 1;
    }
    if(TemporaryFolder::ReadFile(archive) != before)
    {
        return 2;
    }
    // A fresh file system must still read the old entries after the failed commit.
    const std::unique_ptr<FileSystem> fileSystem = FileSystemZip::Create(File(archive));
    if(fileSystem == nullptr || ReadEntry(*fileSystem, "second.bin") != "second" ||
       GetTexts(fileSystem->GetFiles("bin")) != std::vector<std::string>{"first.bin", "second.bin"})
    {
        return 3;
    }
    // A small entry still fits and is appended after the restored directory.
    if(!WriteEntry(archive, "small.bin", "small") || ReadEntry(*fileSystem, "small.bin") != "small")
    {
        return 4;
    }
    // A new archive that cannot take its first entry is removed again.
    const std::string fresh = folder / "fresh.vtr";
    if(WriteEntry(fresh, "large.bin", MakeNoise(100000)) || std::filesystem::exists(fresh))
    {
        return 5;
    }
    return 0;
}

TEST(OutputStreamZipDeathTest, AFailedWriteIsReportedAndTheArchiveIsLeftAsItWas)
{
    // The threadsafe style runs the test in a freshly started child. The file size limit and the
    // ignored signal therefore never reach the parent or other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(CommitUnderAFileSizeLimit()), ::testing::ExitedWithCode(0), "");
}

// ---- Scheme and path rule ----

TEST_F(FileSystemZipEntryTest, URIsOfOtherSchemesOrWithDrivePathsFailEveryOperationQuietly)
{
    ASSERT_TRUE(Write("a.bin", "content"));
    // "zip:" is a scheme other than file, and "C:/" is a drive path. Every operation fails and
    // logs nothing.
    for(const char* text : {"zip:a.bin", "C:/a.bin"})
    {
        SCOPED_TRACE(text);
        LogRecorder log;

        EXPECT_EQ(m_fileSystem->OpenInputStream(URI::Parse(text)), nullptr);
        EXPECT_EQ(m_fileSystem->OpenOutputStream(URI::Parse(text)), nullptr);
        EXPECT_FALSE(m_fileSystem->CopyToFile(URI::Parse(text), File(m_folder / "out.bin")));
        EXPECT_FALSE(m_fileSystem->Exists(URI::Parse(text)));
        EXPECT_FALSE(m_fileSystem->GetModificationTime(URI::Parse(text)).has_value());

        EXPECT_TRUE(log.GetLines().empty());
    }
    EXPECT_FALSE(std::filesystem::exists(m_folder / "out.bin"));
}

// ---- Times, changes, deletion ----

TEST_F(FileSystemZipEntryTest, AnEntryIsStampedWithTheTimeItWasWritten)
{
    ASSERT_TRUE(Write("a.bin", "content"));

    const std::optional<DateTime> time = m_fileSystem->GetModificationTime(URI::Parse("a.bin"));

    ASSERT_TRUE(time.has_value());
    EXPECT_EQ(time->GetMillisecond(), 0);
    // Zip times have a resolution of two seconds; the rest is slack for a slow machine.
    EXPECT_LT(std::abs(time->MillisecondsTo(DateTime::UTCNow())), 60'000);
    EXPECT_FALSE(m_fileSystem->GetModificationTime(URI::Parse("missing.bin")).has_value());
}

TEST_F(FileSystemZipEntryTest, HasChangedReportsEachMoveOfTheArchiveTimeOnce)
{
    namespace fs = std::filesystem;
    EXPECT_FALSE(m_fileSystem->HasChanged());

    ASSERT_TRUE(Write("a.bin", "content"));
    EXPECT_TRUE(m_fileSystem->HasChanged());
    EXPECT_FALSE(m_fileSystem->HasChanged());

    const fs::file_time_type written = fs::last_write_time(GetArchive());
    // Moving the archive time 10 seconds forward is one change, reported on the first call only.
    fs::last_write_time(GetArchive(), written + std::chrono::seconds(10));
    EXPECT_TRUE(m_fileSystem->HasChanged());
    EXPECT_FALSE(m_fileSystem->HasChanged());

    // A further 2000 ms is within tolerance and not reported. The next step, 10 s - 2001 ms, lies
    // 2001 ms from the 10 s mark, just past it.
    fs::last_write_time(GetArchive(), written + std::chrono::seconds(10) + std::chrono::milliseconds(2000));
    EXPECT_FALSE(m_fileSystem->HasChanged());
    fs::last_write_time(GetArchive(), written + std::chrono::seconds(10) - std::chrono::milliseconds(2001));
    EXPECT_TRUE(m_fileSystem->HasChanged());

    // Deleting the archive counts as one more change.
    ASSERT_TRUE(m_fileSystem->Delete());
    EXPECT_TRUE(m_fileSystem->HasChanged());
    EXPECT_FALSE(m_fileSystem->HasChanged());
}

TEST_F(FileSystemZipEntryTest, DeleteRemovesTheArchive)
{
    ASSERT_TRUE(Write("a.bin", "content"));

    EXPECT_TRUE(m_fileSystem->Delete());

    EXPECT_FALSE(std::filesystem::exists(GetArchive()));
    // Deleting an archive that is already gone still reports success.
    EXPECT_TRUE(m_fileSystem->Delete());
}

TEST_F(FileSystemZipEntryTest, AnInputStreamKeepsItsContentsWhenTheArchiveGoes)
{
    ASSERT_TRUE(Write("a.bin", "content"));
    const std::unique_ptr<InputStream> stream = m_fileSystem->OpenInputStream(URI::Parse("a.bin"));
    ASSERT_NE(stream, nullptr);
    // The stream keeps its contents after the archive file is deleted.
    ASSERT_TRUE(m_fileSystem->Delete());

    std::string bytes(7, '\0');
    EXPECT_TRUE(stream->Seek(0));
    EXPECT_TRUE(stream->ReadAll(bytes.data(), bytes.size()));
    EXPECT_EQ(bytes, "content");
    // At the end of the contents Read returns 0.
    EXPECT_EQ(stream->Read(bytes.data(), 1), 0u);
}

// ---- Interchange ----

TEST_F(FileSystemZipEntryTest, ArchivesWeWriteAreReadByTheSystemsUnzip)
{
    // The test depends on an external unzip, so it is skipped where none is installed.
    if(std::system("command -v unzip > /dev/null 2>&1") != 0)
    {
        GTEST_SKIP() << "unzip is not installed";
    }
    ASSERT_TRUE(Write("Global/Counter-1.bin", MakeNoise(40000)));
    ASSERT_TRUE(Write("Strings.bin", std::string(5000, 'a')));
    ASSERT_TRUE(Write("empty-ish.osbin", "x"));
    const std::string listing = m_folder / "listing.txt";

    // "unzip -tq" checks every entry quietly, and "unzip -l" lists the names. Both write to one
    // file, which is printed on failure.
    const std::string command = "unzip -tq '" + GetArchive() + "' > '" + listing + "' 2>&1 && unzip -l '" +
                                GetArchive() + "' >> '" + listing + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << TemporaryFolder::ReadFile(listing);

    const std::string output = TemporaryFolder::ReadFile(listing);
    EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;
    for(const char* name : {"Global/Counter-1.bin", "Strings.bin", "empty-ish.osbin"})
    {
        EXPECT_NE(output.find(name), std::string::npos) << name;
    }
}

} // namespace
} // namespace orle
