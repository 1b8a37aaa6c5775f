/*
 * Unpacks one named entry of a zip archive into a file while holding back archives that would
 * inflate too far. Open builds the extractor from a reader over the archive. ExtractToFile checks
 * the name, finds the entry and refuses declared sizes beyond the limits. It then streams chunks
 * through a lambda that checks the ratio and the remaining budget before each write. The running
 * m_bytesWritten is shared across calls, so every extraction draws on the same budget. Any outcome
 * other than Extracted deletes the destination.
 */
#include "Core/ZipArchiveExtractor.h"

#include "Core/FileSystem.h"
#include "Core/LogLevel.h"
#include "Core/Logger.h"
#include "Core/OutputStreamFile.h"

#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace orle
{

namespace
{

// Prefix of the log messages written by ExtractToFile and by IsWithinLimitsAsDeclared on its
// behalf.
constexpr const char* kFunctionName = "orle::ZipArchiveExtractor::ExtractToFile";

// True when inflated bytes of an entry break the ratio cap against the compressed bytes behind them.
[[nodiscard]] bool ExceedsRatio(uint64_t inflated, uint64_t compressed)
{
    if(inflated <= ZipArchiveExtractor::kRatioFreeBytes)
    {
        return false;
    }
    // A compressed count this large (only ever declared, never read) allows any inflated count.
    if(compressed > std::numeric_limits<uint64_t>::max() / ZipArchiveExtractor::kMaxInflationRatio)
    {
        return false;
    }
    // For example, 10,000 compressed bytes allow up to 2,000,000 inflated bytes, so 3,000,000
    // inflated bytes return true.
    return inflated > compressed * ZipArchiveExtractor::kMaxInflationRatio;
}

// Why inflating an entry was stopped before its end.
enum class Stop : uint8_t
{
    None,
    Ratio,
    Budget,
    Write,
};

} // namespace

ZipArchiveExtractor::ZipArchiveExtractor(ZipArchiveReader reader, File archive, uint64_t budgetBytes)
    : m_reader(std::move(reader))
    , m_archive(std::move(archive))
    , m_budgetBytes(budgetBytes)
{
}

ZipArchiveExtractor ZipArchiveExtractor::Open(const File& archive, uint64_t budgetBytes)
{
    // The reader may be invalid; IsValid reports that, and ExtractToFile fails every entry then.
    return ZipArchiveExtractor(ZipArchiveReader::Open(archive), archive, budgetBytes);
}

bool ZipArchiveExtractor::IsWithinLimitsAsDeclared(const ZipArchiveReader::Entry& entry) const
{
    Logger& logger = Logger::GetInstance();
    // This cannot wrap: m_bytesWritten only grows by bytes that passed the per-chunk budget check.
    // With a 100 MiB budget and 60 MiB written, 40 MiB are left, so an entry declaring 50 MiB is
    // refused.
    const uint64_t left = m_budgetBytes - m_bytesWritten;
    if(entry.uncompressedSize > left)
    {
        logger.Log(LogLevel::ERRR, kFunctionName, ": Refused entry '", entry.name, "' of '", m_archive.GetPath(),
                   "', its declared size of ", entry.uncompressedSize, " bytes exceeds the ", left,
                   " bytes left of the archive's budget of ", m_budgetBytes, " bytes.");
        return false;
    }
    if(ExceedsRatio(entry.uncompressedSize, entry.compressedSize))
    {
        logger.Log(LogLevel::ERRR, kFunctionName, ": Refused entry '", entry.name, "' of '", m_archive.GetPath(),
                   "', its declared size of ", entry.uncompressedSize, " bytes is more than ", kMaxInflationRatio,
                   " times its declared compressed size of ", entry.compressedSize, " bytes.");
        return false;
    }
    return true;
}

ZipArchiveExtractor::Result ZipArchiveExtractor::ExtractToFile(std::string_view entry, const File& destination)
{
    Logger& logger = Logger::GetInstance();
    const String& archivePath = m_archive.GetPath();
    // A name rejected here is Failed, not Refused, so the caller may still unpack other entries.
    if(!FileSystem::IsContainedPath(entry))
    {
        FileSystem::LogRefusedPath(kFunctionName, entry);
        return Result::Failed;
    }
    if(!m_reader.IsValid())
    {
        logger.Log(LogLevel::ERRR, kFunctionName, ": Failed opening archive '", archivePath, "' to unpack '", entry,
                   "'.");
        return Result::Failed;
    }
    // Locate makes the found entry the reader's current one, which ExtractCurrent below relies on;
    // no other reader call may come between them.
    const std::optional<ZipArchiveReader::Entry> found = m_reader.Locate(entry);
    if(!found.has_value())
    {
        logger.Log(LogLevel::ERRR, kFunctionName, ": Failed unpacking '", entry, "', it could not be found in '",
                   archivePath, "'.");
        return Result::Failed;
    }
    if(!found->IsSupported())
    {
        logger.Log(LogLevel::ERRR, "Failed reading file contents for ", entry, " from ", archivePath,
                   ", compression method is unsupported.");
        return Result::Failed;
    }
    // Returns before the destination is opened, so nothing is created and nothing needs deleting.
    if(!IsWithinLimitsAsDeclared(*found))
    {
        return Result::Refused;
    }

    std::unique_ptr<OutputStreamFile> target = OutputStreamFile::Open(destination);
    if(target == nullptr)
    {
        logger.Log(LogLevel::ERRR, "Failed creating destination file stream to '", destination.GetPath(), "'.");
        return Result::Failed;
    }
    Stop stop = Stop::None;
    // inflated counts every chunk handed over, the rejected one included; written counts only the
    // bytes accepted into the file.
    uint64_t inflated = 0;
    uint64_t compressed = 0;
    uint64_t written = 0;
    // Each chunk is judged before it is written, so nothing beyond a limit ever reaches the disk.
    const auto writeChunk = [&](std::span<const uint8_t> chunk, uint64_t compressedRead)
    {
        inflated += chunk.size();
        compressed = compressedRead;
        if(ExceedsRatio(inflated, compressedRead))
        {
            stop = Stop::Ratio;
            return false;
        }
        // The declared size, checked against the budget above, already bounds what is inflated; the budget is still
        // checked here so that it caps the bytes really written, not what the archive declares.
        if(chunk.size() > m_budgetBytes - m_bytesWritten - written)
        {
            stop = Stop::Budget;
            return false;
        }
        if(target->Write(chunk.data(), chunk.size()) != chunk.size())
        {
            stop = Stop::Write;
            return false;
        }
        written += chunk.size();
        return true;
    };
    // When the lambda returns false, the reader reports Failed, and stop records which check
    // fired.
    const ZipArchiveReader::ExtractResult extracted = m_reader.ExtractCurrent(found->uncompressedSize, writeChunk);
    // Buffered bytes reach the disk only when the file is closed, and that can fail too.
    const bool closed = target->Close();
    // Destroys the stream before the file may be deleted below.
    target.reset();
    if(extracted == ZipArchiveReader::ExtractResult::Extracted && closed)
    {
        // Bytes are added only for a kept file, so a removed file never uses up budget.
        m_bytesWritten += written;
        return Result::Extracted;
    }

    Result result = Result::Failed;
    // Stop::None means the reader ended on its own, or the close failed after a full extraction.
    switch(stop)
    {
        case Stop::Ratio:
            logger.Log(LogLevel::ERRR, kFunctionName, ": Refused entry '", entry, "' of '", archivePath,
                       "', it inflates to more than ", kMaxInflationRatio, " times its compressed size: ", inflated,
                       " bytes from ", compressed, " compressed bytes.");
            result = Result::Refused;
            break;
        case Stop::Budget:
            logger.Log(LogLevel::ERRR, kFunctionName, ": Refused entry '", entry, "' of '", archivePath,
                       "', it inflates to more than the ", m_budgetBytes - m_bytesWritten,
                       " bytes left of the archive's budget of ", m_budgetBytes, " bytes.");
            result = Result::Refused;
            break;
        case Stop::Write:
            logger.Log(LogLevel::ERRR, "Failed writing FileSystem data to '", destination.GetPath(), "'.");
            break;
        case Stop::None:
            // Logged with the refusal wording, but the result stays Failed, so other entries may
            // still be unpacked.
            if(extracted == ZipArchiveReader::ExtractResult::ContentMismatch)
            {
                logger.Log(LogLevel::ERRR, kFunctionName, ": Refused entry '", entry, "' of '", archivePath,
                           "', its contents do not match its declared size of ", found->uncompressedSize,
                           " bytes and its checksum.");
            }
            else if(extracted == ZipArchiveReader::ExtractResult::Failed)
            {
                logger.Log(LogLevel::ERRR, kFunctionName, ": Failed inflating entry '", entry, "' of '", archivePath,
                           "'.");
            }
            else
            {
                // Only reached when extraction succeeded but closing the file failed.
                logger.Log(LogLevel::ERRR, "Failed writing FileSystem data to '", destination.GetPath(), "'.");
            }
            break;
    }
    // What was written is not the entry; the file would only pass for it. A removal error is logged as a warning.
    static_cast<void>(destination.DeleteFile());
    return result;
}

} // namespace orle
