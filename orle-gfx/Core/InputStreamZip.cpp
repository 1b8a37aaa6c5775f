/*
 * Opens one zip entry as a stream through checks in a fixed order: the entry name must stay inside
 * the archive, the archive must open, and the entry must be found, supported and within the size
 * limit, all before anything is inflated. Each failure logs its own message and returns empty. On
 * success the open reader and the inflated block both move into the new stream.
 */
#include "Core/InputStreamZip.h"

#include "Core/FileSystem.h"
#include "Core/LogLevel.h"
#include "Core/Logger.h"

#include <algorithm>
#include <utility>

namespace orle
{

namespace
{

// Prefixes the refusal messages and names the caller for LogRefusedPath.
constexpr const char* kFunctionName = "orle::InputStreamZip::Open";

} // namespace

InputStreamZip::InputStreamZip(ZipArchiveReader reader, std::vector<uint8_t> block)
    : m_reader(std::move(reader))
    , m_view(std::move(block))
{
}

std::unique_ptr<InputStream> InputStreamZip::Open(const File& archive, std::string_view entry, uint64_t sizeLimit)
{
    Logger& logger = Logger::GetInstance();
    const String& archivePath = archive.GetPath();
    if(!FileSystem::IsContainedPath(entry))
    {
        FileSystem::LogRefusedPath(kFunctionName, entry);
        return nullptr;
    }

    ZipArchiveReader reader = ZipArchiveReader::Open(archive);
    if(!reader.IsValid())
    {
        logger.Log(LogLevel::ERRR, "Failed opening archive '", archivePath, "', cannot open stream to '", entry, "'.");
        return nullptr;
    }
    const std::optional<ZipArchiveReader::Entry> found = reader.Locate(entry);
    if(!found.has_value())
    {
        logger.Log(LogLevel::ERRR, entry, " could not be found in ", archivePath, ", cannot create input stream.");
        return nullptr;
    }
    if(!found->IsSupported())
    {
        logger.Log(LogLevel::ERRR, "Failed reading file contents for ", entry, " from ", archivePath,
                   ", compression method is unsupported.");
        return nullptr;
    }
    // A caller's limit can only lower the cap: a sizeLimit of 10 GiB still gives 4 GiB.
    const uint64_t limit = std::min(sizeLimit, kMaxEntrySize);
    if(found->uncompressedSize > limit)
    {
        logger.Log(LogLevel::ERRR, kFunctionName, ": Refused entry '", entry, "' of '", archivePath,
                   "', its declared size of ", found->uncompressedSize, " bytes exceeds the limit of ", limit,
                   " bytes.");
        return nullptr;
    }

    std::vector<uint8_t> block;
    // The declared size, already checked against the limit, is handed to the extraction, so the
    // inflated block is bounded by it.
    switch(reader.ExtractCurrent(found->uncompressedSize, block))
    {
        case ZipArchiveReader::ExtractResult::Extracted:
            break;
        case ZipArchiveReader::ExtractResult::ContentMismatch:
            logger.Log(LogLevel::ERRR, kFunctionName, ": Refused entry '", entry, "' of '", archivePath,
                       "', its contents do not match its declared size of ", found->uncompressedSize,
                       " bytes and its checksum.");
            return nullptr;
        case ZipArchiveReader::ExtractResult::Failed:
            logger.Log(LogLevel::ERRR, "Failed reading file contents for ", entry, " from ", archivePath,
                       ", cannot create input stream.");
            return nullptr;
    }
    // The reader and the block are moved, so the inflated bytes are not copied again.
    return std::unique_ptr<InputStream>(new InputStreamZip(std::move(reader), std::move(block)));
}

} // namespace orle
