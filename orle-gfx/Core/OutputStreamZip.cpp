#include "Core/OutputStreamZip.h"

#include "Core/LogLevel.h"
#include "Core/Logger.h"
#include "Core/SystemErrorMessage.h"
#include "Core/ZipArchiveReader.h"
#include "Core/ZipTime.h"

#include <minizip/zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orle
{

namespace
{

constexpr const char* kFunctionName = "orle::OutputStreamZip::Commit";

constexpr int kCompressionLevel = 6;

// zipWriteInFileInZip takes an unsigned count; the buffer is handed over in steps of at most this many bytes.
constexpr size_t kWriteStep = size_t(1) << 30;

// "Made by" Unix (3) with zip format 2.0, so that the permission bits below are honoured by unzip tools.
constexpr uLong kVersionMadeBy = (3u << 8) | 20u;
// A regular file readable by everyone and writable by its owner, in the high half of the external attributes.
constexpr uLong kExternalAttributes = uLong(0100644) << 16;

// End-of-directory records (little-endian signatures) and their sizes.
constexpr uint32_t kEndOfDirectorySignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndOfDirectorySignature = 0x06064b50;
constexpr uint64_t kEndOfDirectorySize = 22;
constexpr uint64_t kZip64LocatorSize = 20;
constexpr uint64_t kZip64EndOfDirectorySize = 56;
constexpr uint64_t kMaxCommentSize = 0xFFFF;

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using ScopedFile = std::unique_ptr<std::FILE, FileCloser>;

// The part of an existing archive that appending an entry overwrites, kept so that a failed append can be undone.
// An append writes the new entry where the central directory began and a new directory and end record after it:
//
//   [entries ...][central directory][zip64 end record + locator][end record]     before
//                ^ position                                                  ^ size
//   [entries ...][new entry][central directory + 1][end records]                 after
//
// Writing the saved bytes back at position and cutting the file to its old size restores it exactly.
struct ArchiveTail
{
    uint64_t size = 0;
    uint64_t position = 0;
    std::vector<uint8_t> bytes;
};

[[nodiscard]] uint64_t ReadLittleEndian(const uint8_t* bytes, size_t count)
{
    uint64_t value = 0;
    for(size_t index = count; index > 0; --index)
    {
        value = (value << 8) | bytes[index - 1];
    }
    return value;
}

[[nodiscard]] bool ReadAt(std::FILE* file, uint64_t position, void* destination, size_t count)
{
    return fseeko(file, off_t(position), SEEK_SET) == 0 && std::fread(destination, 1, count, file) == count;
}

// Finds where the central directory starts, the way minizip does when it appends: from the zip64 end record when
// a zip64 locator is present, else from the end record (the last one found, searching backwards over at most the
// largest archive comment). No value when the file is not a readable zip.
[[nodiscard]] std::optional<ArchiveTail> ReadArchiveTail(const File& archive)
{
    ScopedFile file(std::fopen(archive.GetPath().c_str(), "rbe"));
    if(file == nullptr || fseeko(file.get(), 0, SEEK_END) != 0)
    {
        return std::nullopt;
    }
    const off_t end = ftello(file.get());
    if(end < off_t(kEndOfDirectorySize))
    {
        return std::nullopt;
    }
    ArchiveTail tail;
    tail.size = uint64_t(end);
    const uint64_t searchLength = std::min(tail.size, kMaxCommentSize + kEndOfDirectorySize + kZip64LocatorSize);
    const uint64_t searchStart = tail.size - searchLength;
    std::vector<uint8_t> search(searchLength);
    if(!ReadAt(file.get(), searchStart, search.data(), search.size()))
    {
        return std::nullopt;
    }

    std::optional<uint64_t> endRecord;
    std::optional<uint64_t> directorySize;
    for(uint64_t offset = searchLength - 4 + 1; offset-- > 0;)
    {
        if(ReadLittleEndian(&search[offset], 4) == kZip64LocatorSignature && offset + kZip64LocatorSize <= searchLength)
        {
            const uint64_t recordPosition = ReadLittleEndian(&search[offset + 8], 8);
            std::array<uint8_t, kZip64EndOfDirectorySize> record{};
            if(recordPosition <= tail.size - kZip64EndOfDirectorySize &&
               ReadAt(file.get(), recordPosition, record.data(), record.size()) &&
               ReadLittleEndian(record.data(), 4) == kZip64EndOfDirectorySignature)
            {
                endRecord = recordPosition;
                directorySize = ReadLittleEndian(&record[40], 8);
            }
            break;
        }
    }
    if(!endRecord.has_value())
    {
        for(uint64_t offset = searchLength - kEndOfDirectorySize + 1; offset-- > 0;)
        {
            if(ReadLittleEndian(&search[offset], 4) == kEndOfDirectorySignature)
            {
                endRecord = searchStart + offset;
                directorySize = ReadLittleEndian(&search[offset + 12], 4);
                break;
            }
        }
    }
    if(!endRecord.has_value() || *directorySize > *endRecord)
    {
        return std::nullopt;
    }
    tail.position = *endRecord - *directorySize;
    tail.bytes.resize(size_t(tail.size - tail.position));
    if(!ReadAt(file.get(), tail.position, tail.bytes.data(), tail.bytes.size()))
    {
        return std::nullopt;
    }
    return tail;
}

// Puts the saved tail back and cuts the archive to its old size.
[[nodiscard]] bool RestoreArchiveTail(const File& archive, const ArchiveTail& tail)
{
    ScopedFile file(std::fopen(archive.GetPath().c_str(), "r+be"));
    if(file == nullptr || fseeko(file.get(), off_t(tail.position), SEEK_SET) != 0 ||
       std::fwrite(tail.bytes.data(), 1, tail.bytes.size(), file.get()) != tail.bytes.size() ||
       std::fflush(file.get()) != 0 || ftruncate(fileno(file.get()), off_t(tail.size)) != 0)
    {
        return false;
    }
    return std::fclose(file.release()) == 0;
}

// Writes one entry into an open archive; false when minizip reports a failure.
[[nodiscard]] bool WriteEntry(zipFile zip, const String& name, const std::vector<uint8_t>& bytes)
{
    zip_fileinfo info{};
    info.tmz_date = GetZipTimeNow();
    info.external_fa = kExternalAttributes;
    const int zip64 = bytes.size() >= 0xFFFFFFFFu ? 1 : 0;
    if(zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, kCompressionLevel,
                               0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kVersionMadeBy, 0,
                               zip64) != ZIP_OK)
    {
        return false;
    }
    bool written = true;
    for(size_t offset = 0; written && offset < bytes.size();)
    {
        const size_t step = std::min(bytes.size() - offset, kWriteStep);
        written = zipWriteInFileInZip(zip, bytes.data() + offset, unsigned(step)) == ZIP_OK;
        offset += step;
    }
    return zipCloseFileInZip(zip) == ZIP_OK && written;
}

} // namespace

OutputStreamZip::OutputStreamZip(File archive, String entryName)
    : m_archive(std::move(archive))
    , m_entryName(std::move(entryName))
{
}

OutputStreamZip::~OutputStreamZip()
{
    if(!m_committed)
    {
        static_cast<void>(Commit());
    }
}

size_t OutputStreamZip::Write(const void* data, size_t count)
{
    return m_committed ? 0 : m_buffer.Write(data, count);
}

bool OutputStreamZip::Seek(uint64_t position)
{
    return !m_committed && m_buffer.Seek(position);
}

bool OutputStreamZip::Commit()
{
    if(m_committed)
    {
        return m_committedWell;
    }
    m_committed = true;
    m_committedWell = m_buffer.GetBytes().empty() || AddEntry();
    return m_committedWell;
}

bool OutputStreamZip::AddEntry()
{
    Logger& logger = Logger::GetInstance();
    const String& archivePath = m_archive.GetPath();
    if(!FileSystem::IsContainedPath(m_entryName))
    {
        FileSystem::LogRefusedPath(kFunctionName, m_entryName);
        return false;
    }
    if(m_entryName.empty() || m_entryName.ends_with('/'))
    {
        logger.Log(LogLevel::ERRR, kFunctionName, ": Failed adding '", m_entryName, "' to '", archivePath,
                   "', the entry name is not a file name.");
        return false;
    }
    if(archivePath.empty() || m_archive.IsDirectoryPath())
    {
        logger.Log(LogLevel::ERRR, kFunctionName, ": Failed adding '", m_entryName, "' to '", archivePath,
                   "', the archive path is not a file path.");
        return false;
    }

    const bool existed = m_archive.Exists();
    std::optional<ArchiveTail> tail;
    if(existed)
    {
        tail = ReadArchiveTail(m_archive);
        if(!tail.has_value())
        {
            logger.Log(LogLevel::ERRR, kFunctionName, ": Failed adding '", m_entryName, "' to '", archivePath,
                       "', the archive is not a readable zip file.");
            return false;
        }
    }
    else
    {
        // A folder that cannot be created is logged by File::Create and shows up as the failed open below.
        const File folder = m_archive.GetDirectory();
        if(!folder.GetPath().empty())
        {
            static_cast<void>(folder.Create());
        }
    }

    zlib_filefunc64_def functions;
    ZipArchiveReader::FillFileFunctions(functions);
    errno = 0;
    zipFile zip =
        zipOpen2_64(archivePath.c_str(), existed ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE, nullptr, &functions);
    if(zip == nullptr)
    {
        const int error = errno;
        if(!existed)
        {
            static_cast<void>(m_archive.DeleteFile());
        }
        logger.Log(LogLevel::ERRR, kFunctionName, ": Failed adding '", m_entryName, "' to '", archivePath,
                   "', the archive cannot be opened for writing: ", GetSystemErrorMessage(uint32_t(error)));
        return false;
    }
    const bool written = WriteEntry(zip, m_entryName, m_buffer.GetBytes());
    // Closing writes the central directory, so it must succeed as well.
    const bool closed = zipClose(zip, nullptr) == ZIP_OK;
    if(written && closed)
    {
        return true;
    }

    const int error = errno;
    const bool restored = existed ? RestoreArchiveTail(m_archive, *tail) : m_archive.DeleteFile();
    logger.Log(LogLevel::ERRR, kFunctionName, ": Failed adding '", m_entryName, "' to '", archivePath,
               "', writing the archive failed: ", GetSystemErrorMessage(uint32_t(error)),
               restored ? String(". The archive was left as it was.")
                        : String(". The archive could not be restored to its previous state."));
    return false;
}

} // namespace orle
