/*
 * Checks ZipArchiveExtractor, which unpacks named entries of a zip archive to files under a byte
 * budget shared by every call on one extractor, and refuses entries that inflate to more than 200
 * times their compressed size. Archives are built with minizip, sometimes as raw stored bytes
 * under false declared sizes and checksums. Each test checks the Result, whether the destination
 * exists or keeps its earlier contents, GetBytesWritten, and the ERRR lines captured by
 * LogRecorder. FileSizeLimit, built from an rlim_t, lowers the allowed file size within its scope
 * to force write failures.
 */
#include "Core/ZipArchiveExtractor.h"

#include "Core/ZipArchiveReader.h"
#include "FileTestSupport.h"
#include "ZipTestSupport.h"

#include <gtest/gtest.h>

#include <minizip/zip.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace orle
{
namespace
{

using files_test::FileSizeLimit;
using files_test::LoggedLine;
using files_test::LogRecorder;
using files_test::TemporaryFolder;
using zip_test::Crc32;
using zip_test::MakeNoise;

using Result = ZipArchiveExtractor::Result;

// 1 << 20 = 1048576 bytes. kUnlimited is the largest uint64, a budget no test can use up.
constexpr uint64_t kMebibyte = uint64_t(1) << 20;
constexpr uint64_t kUnlimited = ~uint64_t(0);

// Units of 64 KiB that start with noiseBytes bytes of noise and are zero after them: contents whose deflate ratio
// follows the share of noise and stays about the same all along the entry, as records of a session do.
std::string MakeUnitsOfNoiseAndZeros(size_t units, size_t noiseBytes)
{
    // E.g. 64 units with 236 noise bytes give 4 MiB in all, each 65536-byte unit starting with its
    // own 236-byte slice of one noise buffer.
    constexpr size_t kUnitSize = 65536;
    std::string bytes(units * kUnitSize, '\0');
    const std::string noise = MakeNoise(units * noiseBytes);
    for(size_t unit = 0; unit < units; ++unit)
    {
        // Replaces noiseBytes characters with the same number taken from noise at offset unit *
        // noiseBytes, so the total size never changes.
        bytes.replace(unit * kUnitSize, noiseBytes, noise, unit * noiseBytes, noiseBytes);
    }
    return bytes;
}

// An entry as minizip writes it: deflated (or stored) normally, or, with a declared size, the bytes stored as they
// are under the given size and checksum, which is how a damaged or hostile archive is made.
struct RawEntry
{
    std::string name;
    std::string bytes;
    bool stored = false;
    // When set, the entry is written raw under this size and declaredCrc; otherwise minizip
    // computes both and declaredCrc is unused.
    std::optional<uint64_t> declaredSize;
    uint32_t declaredCrc = 0;
};

// Creates the archive on the first call and appends to it afterwards; returns false if any minizip
// step fails.
bool AddWithMinizip(const std::string& archive, const RawEntry& entry)
{
    zipFile zip =
        zipOpen64(archive.c_str(), std::filesystem::exists(archive) ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE);
    if(zip == nullptr)
    {
        return false;
    }
    zip_fileinfo info{};
    const bool raw = entry.declaredSize.has_value();
    // A raw entry is always stored, because its bytes go in as given and minizip takes size and
    // CRC from the raw close.
    const bool stored = raw || entry.stored;
    // Sizes of 0xFFFFFFFF or more do not fit the 32-bit size fields and need zip64 records.
    const int zip64 = raw && *entry.declaredSize >= 0xFFFFFFFFu ? 1 : 0;
    bool ok = zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      stored ? 0 : Z_DEFLATED, stored ? 0 : 6, raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                      Z_DEFAULT_STRATEGY, nullptr, 0, 20, 0, zip64) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, entry.bytes.data(), unsigned(entry.bytes.size())) == ZIP_OK;
    ok = ok &&
         (raw ? zipCloseFileInZipRaw64(zip, *entry.declaredSize, entry.declaredCrc) : zipCloseFileInZip(zip)) == ZIP_OK;
    // zipClose comes first in the && so it runs even after a failed step, and the result is false
    // if either failed.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// The entry's size divided by its compressed size, as the central directory declares them.
double GetDeclaredRatio(const std::string& archive, const std::string& name)
{
    ZipArchiveReader reader = ZipArchiveReader::Open(File(archive));
    const std::optional<ZipArchiveReader::Entry> entry = reader.Locate(name);
    // 0.0 when the entry is missing or its compressed size is 0, e.g. an empty stored entry.
    return entry.has_value() && entry->compressedSize > 0
               ? double(entry->uncompressedSize) / double(entry->compressedSize)
               : 0.0;
}

bool HasErrorContaining(const LogRecorder& log, std::string_view text)
{
    // Lines at other levels are ignored, and one matching ERRR line is enough.
    for(const LoggedLine& line : log.GetLines())
    {
        if(line.level == "ERRR" && line.text.find(text) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

class ZipArchiveExtractorTest : public ::testing::Test
{
protected:
    [[nodiscard]] std::string GetArchive() const { return m_folder / "session.vtr"; }
    // Destinations go under out/, which no test makes before its first extraction, and nested
    // names such as Global/ add deeper folders.
    [[nodiscard]] std::string GetDestination(const std::string& name) const { return m_folder / ("out/" + name); }

    TemporaryFolder m_folder;
};

TEST_F(ZipArchiveExtractorTest, EntriesOfEverySizeAroundTheChunkSizeAreUnpackedByteForByte)
{
    const size_t chunk = ZipArchiveReader::kExtractChunkSize;
    struct Case
    {
        const char* name;
        size_t size;
        bool stored;
    };
    // Sizes sit at and around kExtractChunkSize, including 0 and three chunks plus 5, so every
    // edge of a chunked copy is exercised, deflated and stored.
    const Case cases[] = {
        {"empty.bin", 0, false},
        {"one-byte.bin", 1, false},
        {"a-byte-short-of-a-chunk.bin", chunk - 1, false},
        {"one-chunk.bin", chunk, false},
        {"a-byte-over-a-chunk.bin", chunk + 1, false},
        {"Global/several-chunks.bin", 3 * chunk + 5, false},
        {"stored.bin", chunk + 1, true},
    };
    std::vector<std::string> contents;
    for(const Case& testCase : cases)
    {
        contents.push_back(MakeNoise(testCase.size, uint32_t(contents.size())));
        ASSERT_TRUE(AddWithMinizip(GetArchive(), {testCase.name, contents.back(), testCase.stored}));
    }
    // An unlimited budget, and noise that barely compresses, so neither limit applies here.
    ZipArchiveExtractor extractor = ZipArchiveExtractor::Open(File(GetArchive()), kUnlimited);
    ASSERT_TRUE(extractor.IsValid());
    LogRecorder log;

    uint64_t total = 0;
    for(size_t index = 0; index < std::size(cases); ++index)
    {
        SCOPED_TRACE(cases[index].name);

        EXPECT_EQ(extractor.ExtractToFile(cases[index].name, File(GetDestination(cases[index].name))),
                  Result::Extracted);

        EXPECT_EQ(TemporaryFolder::ReadFile(GetDestination(cases[index].name)), contents[index]);
        total += cases[index].size;
    }
    // The count accumulates across calls on one extractor, e.g. 0 + 1 + (chunk-1) + … for these
    // cases.
    EXPECT_EQ(extractor.GetBytesWritten(), total);
    EXPECT_TRUE(log.GetLines().empty());
}

TEST_F(ZipArchiveExtractorTest, TheRatioCapRefusesOnlyEntriesThatInflateBeyondItPastTheirFirstMebibyte)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        double minimumRatio; // the contents as deflated must lie in this range, or the case tests something else
        double maximumRatio;
        Result expected;
    };
    // The ratio cap applies only past an entry's first mebibyte: exactly 1 MiB of zeros, at a
    // ratio near 1000, extracts, while one more byte is refused. With 236 noise bytes per unit the
    // ratio stays just under 200, and with 224 it goes just over. The ratio bounds are asserted
    // first so that a different deflate result cannot make a case test something else.
    const Case cases[] = {
        {"a-mebibyte-of-zeros.bin", std::string(kMebibyte, '\0'), 500, 2000, Result::Extracted},
        {"a-mebibyte-and-a-byte-of-zeros.bin", std::string(kMebibyte + 1, '\0'), 500, 2000, Result::Refused},
        {"just-under-the-cap.bin", MakeUnitsOfNoiseAndZeros(64, 236), 190, 199.5, Result::Extracted},
        {"just-over-the-cap.bin", MakeUnitsOfNoiseAndZeros(64, 224), 200.5, 210, Result::Refused},
    };
    for(const Case& testCase : cases)
    {
        ASSERT_TRUE(AddWithMinizip(GetArchive(), {testCase.name, testCase.bytes}));
    }
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        const double ratio = GetDeclaredRatio(GetArchive(), testCase.name);
        ASSERT_GE(ratio, testCase.minimumRatio);
        ASSERT_LE(ratio, testCase.maximumRatio);
        // A new extractor per case, so the budget and byte count start fresh.
        ZipArchiveExtractor extractor = ZipArchiveExtractor::Open(File(GetArchive()), kUnlimited);
        LogRecorder log;

        EXPECT_EQ(extractor.ExtractToFile(testCase.name, File(GetDestination(testCase.name))), testCase.expected);

        if(testCase.expected == Result::Extracted)
        {
            EXPECT_EQ(TemporaryFolder::ReadFile(GetDestination(testCase.name)), testCase.bytes);
            EXPECT_TRUE(log.GetLines().empty());
        }
        else
        {
            EXPECT_FALSE(std::filesystem::exists(GetDestination(testCase.name)));
            // The refusal is decided from declared sizes before anything is written, so no file
            // exists and the count stays 0.
            EXPECT_EQ(extractor.GetBytesWritten(), 0u);
            EXPECT_TRUE(HasErrorContaining(
                log, std::string("orle::ZipArchiveExtractor::ExtractToFile: Refused entry '") + testCase.name +
                         "' of '" + GetArchive() + "', its declared size of " + std::to_string(testCase.bytes.size()) +
                         " bytes is more than 200 times its declared compressed size"));
        }
    }
}

TEST_F(ZipArchiveExtractorTest, AnEntryWhoseDeclaredSizesHideItsRatioIsStoppedWithinItsFirstMebibytes)
{
    // 2.5 GiB of zeros deflate to 2.6 MB; padding after the stream makes the declared compressed size 1/190 of it.
    const uint64_t size = uint64_t(5) << 29;
    ASSERT_TRUE(zip_test::AddZerosEntry(GetArchive(), "bomb.bin", size, size / 190));
    ASSERT_LT(GetDeclaredRatio(GetArchive(), "bomb.bin"), 200.0);
    ZipArchiveExtractor extractor = ZipArchiveExtractor::Open(File(GetArchive()), kUnlimited);
    LogRecorder log;
    // Checked only against the declared compressed size, the entry would write all of its 2.5 GiB.
    FileSizeLimit limit(8 * kMebibyte);

    EXPECT_EQ(extractor.ExtractToFile("bomb.bin", File(GetDestination("bomb.bin"))), Result::Refused);

    EXPECT_FALSE(std::filesystem::exists(GetDestination("bomb.bin")));
    EXPECT_TRUE(HasErrorContaining(log, "orle::ZipArchiveExtractor::ExtractToFile: Refused entry 'bomb.bin' of '" +
                                            GetArchive() +
                                            "', it inflates to more than 200 times its compressed "
                                            "size: "));
    EXPECT_FALSE(HasErrorContaining(log, "Failed writing FileSystem data"));
}

TEST_F(ZipArchiveExtractorTest, AllEntriesOfAnArchiveShareOneBudget)
{
    const std::vector<std::string> names = {"a.bin", "b.bin", "c.bin"};
    for(size_t index = 0; index < names.size(); ++index)
    {
        ASSERT_TRUE(AddWithMinizip(GetArchive(), {names[index], MakeNoise(1000 * (index + 1))}));
    }
    struct Case
    {
        uint64_t budget;
        std::vector<Result> expected;
    };
    // The entries hold 1000, 2000 and 3000 bytes, 6000 in all. With 5999 the last needs 3000 of
    // the 2999 left. With 2999, b needs 2000 of 1999 and c 3000 of 1999. A refused entry uses
    // nothing from the budget.
    const Case cases[] = {
        {6000, {Result::Extracted, Result::Extracted, Result::Extracted}},
        {5999, {Result::Extracted, Result::Extracted, Result::Refused}},
        {2999, {Result::Extracted, Result::Refused, Result::Refused}},
        {0, {Result::Refused, Result::Refused, Result::Refused}},
    };
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE("budget " + std::to_string(testCase.budget));
        // Clears earlier cases' files so the existence checks reflect this case alone.
        std::filesystem::remove_all(m_folder / "out");
        ZipArchiveExtractor extractor = ZipArchiveExtractor::Open(File(GetArchive()), testCase.budget);
        LogRecorder log;

        std::vector<Result> results;
        for(const std::string& name : names)
        {
            results.push_back(extractor.ExtractToFile(name, File(GetDestination(name))));
        }

        EXPECT_EQ(results, testCase.expected);
        for(size_t index = 0; index < names.size(); ++index)
        {
            EXPECT_EQ(std::filesystem::exists(GetDestination(names[index])), results[index] == Result::Extracted)
                << names[index];
        }
        EXPECT_LE(extractor.GetBytesWritten(), testCase.budget);
    }
}

TEST_F(ZipArchiveExtractorTest, ClaimsBeyondALimitAreRefusedBeforeTheDestinationIsTouched)
{
    struct Case
    {
        const char* name;
        uint64_t declaredSize;
        uint64_t budget;
        const char* message;
    };
    // Both entries hold 4 real bytes. The first declares 5000 against 4999 left; the second
    // declares 1 GiB, over 200 times 4 bytes.
    const Case cases[] = {
        {"beyond-the-budget.bin", 5000, 4999, "', its declared size of 5000 bytes exceeds the 4999 bytes left"},
        {"beyond-the-ratio.bin", uint64_t(1) << 30, kUnlimited,
         "', its declared size of 1073741824 bytes is more than 200 times its declared compressed size of 4 bytes."},
    };
    for(const Case& testCase : cases)
    {
        // The CRC is correct for "tiny", so only the declared size is false.
        ASSERT_TRUE(AddWithMinizip(GetArchive(), {testCase.name, "tiny", true, testCase.declaredSize, Crc32("tiny")}));
        m_folder.WriteFile(std::string("out/") + testCase.name, "what was there before");
    }
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        ZipArchiveExtractor extractor = ZipArchiveExtractor::Open(File(GetArchive()), testCase.budget);
        LogRecorder log;

        EXPECT_EQ(extractor.ExtractToFile(testCase.name, File(GetDestination(testCase.name))), Result::Refused);

        // Refusing before the destination is opened keeps the file's earlier contents intact.
        EXPECT_EQ(TemporaryFolder::ReadFile(GetDestination(testCase.name)), "what was there before");
        EXPECT_TRUE(HasErrorContaining(log, std::string("orle::ZipArchiveExtractor::ExtractToFile: Refused entry '") +
                                                testCase.name + "' of '" + GetArchive() + testCase.message));
    }
}

TEST_F(ZipArchiveExtractorTest, AnEntryThatCannotBeUnpackedFailsAndLeavesNoFileBehind)
{
    const std::string noise = MakeNoise(3 * kMebibyte);
    ASSERT_TRUE(AddWithMinizip(GetArchive(), {"longer.bin", noise, true, 1000, Crc32(noise)}));
    ASSERT_TRUE(AddWithMinizip(GetArchive(), {"shorter.bin", "short", true, 50, Crc32("short")}));
    ASSERT_TRUE(AddWithMinizip(GetArchive(), {"wrong-checksum.bin", noise, true, noise.size(), Crc32("other")}));
    ASSERT_TRUE(AddWithMinizip(GetArchive(), {"noise.bin", noise}));
    m_folder.WriteFile("plain", "a file where a folder would have to be");
    struct Case
    {
        const char* name;
        std::string destination;
        rlim_t fileSizeLimit;
        std::string message;
    };
    const std::string mismatch = "' of '" + GetArchive() + "', its contents do not match its declared size of ";
    // Stored entries whose real size is larger, smaller, or right but with a wrong CRC; a name not
    // in the archive; a name climbing out with ".."; a destination folder blocked by a plain file;
    // and a 1 MiB file-size cap against 3 MiB of noise. Every case yields Failed, even those
    // logged as "Refused".
    const Case cases[] = {
        {"longer.bin", GetDestination("longer.bin"), RLIM_INFINITY, "Refused entry 'longer.bin" + mismatch + "1000"},
        {"shorter.bin", GetDestination("shorter.bin"), RLIM_INFINITY, "Refused entry 'shorter.bin" + mismatch + "50"},
        {"wrong-checksum.bin", GetDestination("wrong-checksum.bin"), RLIM_INFINITY,
         "Refused entry 'wrong-checksum.bin" + mismatch + std::to_string(noise.size())},
        {"missing.bin", GetDestination("missing.bin"), RLIM_INFINITY,
         "orle::ZipArchiveExtractor::ExtractToFile: Failed unpacking 'missing.bin', it could not be found in '" +
             GetArchive() + "'."},
        {"../noise.bin", GetDestination("noise.bin"), RLIM_INFINITY,
         "orle::ZipArchiveExtractor::ExtractToFile: Refused entry '../noise.bin'"},
        {"noise.bin", m_folder / "plain/noise.bin", RLIM_INFINITY,
         "Failed creating destination file stream to '" + m_folder / "plain/noise.bin" + "'."},
        {"noise.bin", GetDestination("noise.bin"), kMebibyte,
         "Failed writing FileSystem data to '" + GetDestination("noise.bin") + "'."},
    };
    // One extractor for every case, so the final byte count shows that failed and partly written
    // entries count nothing.
    ZipArchiveExtractor extractor = ZipArchiveExtractor::Open(File(GetArchive()), kUnlimited);
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name + std::string(" to ") + testCase.destination);
        LogRecorder log;
        Result result = Result::Extracted;
        {
            // The limit lasts only for this call and ends before the checks and the next case.
            FileSizeLimit limit(testCase.fileSizeLimit);
            result = extractor.ExtractToFile(testCase.name, File(testCase.destination));
        }

        EXPECT_EQ(result, Result::Failed);
        // Even after a partial write, no destination file remains.
        EXPECT_FALSE(std::filesystem::exists(testCase.destination));
        EXPECT_TRUE(HasErrorContaining(log, testCase.message));
    }
    // A failed entry does not stop the next one.
    EXPECT_EQ(extractor.ExtractToFile("noise.bin", File(GetDestination("noise.bin"))), Result::Extracted);
    // Only the last successful extraction is counted, exactly the 3 MiB of noise.
    EXPECT_EQ(extractor.GetBytesWritten(), noise.size());
}

TEST_F(ZipArchiveExtractorTest, AnArchiveThatCannotBeOpenedFailsEveryEntry)
{
    m_folder.WriteFile("session.vtr", "this is not a zip archive");
    ZipArchiveExtractor extractor = ZipArchiveExtractor::Open(File(GetArchive()), kUnlimited);
    LogRecorder log;

    // The recorder starts after Open, so the only line expected is the one from the extraction
    // attempt.
    EXPECT_FALSE(extractor.IsValid());
    EXPECT_EQ(extractor.ExtractToFile("a.bin", File(GetDestination("a.bin"))), Result::Failed);

    EXPECT_FALSE(std::filesystem::exists(GetDestination("a.bin")));
    EXPECT_EQ(log.GetLines(), (std::vector<LoggedLine>{{"ERRR", "orle::ZipArchiveExtractor::ExtractToFile: Failed "
                                                                "opening archive '" +
                                                                    GetArchive() + "' to unpack 'a.bin'."}}));
}

} // namespace
} // namespace orle
