#include "Core/ZipArchiveWriter.h"

#include "Core/FileSystem.h"
#include "Core/LogLevel.h"
#include "Core/Logger.h"
#include "Core/SystemErrorMessage.h"
#include "Core/ZipTime.h"

#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

namespace orle
{

namespace
{

// zipWriteInFileInZip takes an unsigned count; bytes are handed over in steps of at most this many.
constexpr size_t kWriteStep = size_t(1) << 30;

// "Made by" Unix (3) with zip format 2.0, so that unzip tools honour the permission bits below.
constexpr uLong kVersionMadeBy = (3u << 8) | 20u;
// A regular file readable by everyone and writable by its owner, in the high half of the external attributes.
constexpr uLong kExternalAttributes = uLong(0100644) << 16;

// minizip's file opening for a new archive: created exclusively ('x' is O_EXCL) and close-on-exec ('e'), so that an
// archive is never written over a file that appeared at its path, and programs the viewer starts do not inherit it.
// The writer asks for nothing but a new file.
voidpf ZCALLBACK OpenNewExclusively(voidpf /*opaque*/, const void* fileName, int mode)
{
    if(fileName == nullptr || (mode & ZLIB_FILEFUNC_MODE_CREATE) == 0)
    {
        errno = EINVAL;
        return nullptr;
    }
    return std::fopen(static_cast<const char*>(fileName), "wbxe");
}

} // namespace

ZipArchiveWriter::ZipArchiveWriter(void* handle, File archive)
    : m_handle(handle)
    , m_archive(std::move(archive))
{
}

ZipArchiveWriter::ZipArchiveWriter(ZipArchiveWriter&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
    , m_archive(std::move(other.m_archive))
    , m_entryOpen(std::exchange(other.m_entryOpen, false))
    , m_failed(std::exchange(other.m_failed, false))
{
}

ZipArchiveWriter& ZipArchiveWriter::operator=(ZipArchiveWriter&& other) noexcept
{
    if(this != &other)
    {
        Abandon();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_archive = std::move(other.m_archive);
        m_entryOpen = std::exchange(other.m_entryOpen, false);
        m_failed = std::exchange(other.m_failed, false);
    }
    return *this;
}

ZipArchiveWriter::~ZipArchiveWriter()
{
    Abandon();
}

ZipArchiveWriter ZipArchiveWriter::Create(const File& archive)
{
    Logger& logger = Logger::GetInstance();
    if(archive.IsDirectoryPath())
    {
        logger.Log(LogLevel::ERRR, "orle::ZipArchiveWriter::Create: Failed creating '", archive.GetPath(),
                   "', it is not a file path.");
        return ZipArchiveWriter();
    }
    // A folder that cannot be created is logged by File::Create and shows up as the failed open below.
    const File folder = archive.GetDirectory();
    if(!folder.GetPath().empty() && !folder.Exists())
    {
        static_cast<void>(folder.Create());
    }
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = OpenNewExclusively;
    errno = 0;
    zipFile handle = zipOpen2_64(archive.GetPath().c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    if(handle == nullptr)
    {
        const int error = errno;
        logger.Log(LogLevel::ERRR, "orle::ZipArchiveWriter::Create: Failed creating '", archive.GetPath(),
                   "': ", GetSystemErrorMessage(uint32_t(error)));
        return ZipArchiveWriter();
    }
    return ZipArchiveWriter(handle, archive);
}

void ZipArchiveWriter::Fail(const char* function, std::string_view what)
{
    const int error = errno;
    m_failed = true;
    Logger::GetInstance().Log(LogLevel::ERRR, function, ": ", what, " in '", m_archive.GetPath(), "'",
                              error != 0 ? String(": ") + GetSystemErrorMessage(uint32_t(error)) : String("."));
}

bool ZipArchiveWriter::BeginEntry(std::string_view name)
{
    constexpr const char* kFunction = "orle::ZipArchiveWriter::BeginEntry";
    if(m_handle == nullptr || m_failed || m_entryOpen)
    {
        return false;
    }
    if(!FileSystem::IsContainedPath(name))
    {
        FileSystem::LogRefusedPath(kFunction, name);
        return false;
    }
    if(name.empty() || name.ends_with('/'))
    {
        Logger::GetInstance().Log(LogLevel::ERRR, kFunction, ": Refused entry '", name, "' for '", m_archive.GetPath(),
                                  "', it is not a file name.");
        return false;
    }
    zip_fileinfo info{};
    info.tmz_date = GetZipTimeNow();
    info.external_fa = kExternalAttributes;
    const String entryName(name);
    errno = 0;
    if(zipOpenNewFileInZip4_64(m_handle, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                               kCompressionLevel, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                               kVersionMadeBy, 0, 1) != ZIP_OK)
    {
        Fail(kFunction, String("Failed adding entry '") + entryName + "'");
        return false;
    }
    m_entryOpen = true;
    return true;
}

bool ZipArchiveWriter::Write(std::span<const uint8_t> bytes)
{
    if(m_handle == nullptr || m_failed || !m_entryOpen)
    {
        return false;
    }
    errno = 0;
    for(size_t offset = 0; offset < bytes.size();)
    {
        const size_t step = std::min(bytes.size() - offset, kWriteStep);
        if(zipWriteInFileInZip(m_handle, bytes.data() + offset, unsigned(step)) != ZIP_OK)
        {
            Fail("orle::ZipArchiveWriter::Write", "Failed writing entry data");
            return false;
        }
        offset += step;
    }
    return true;
}

bool ZipArchiveWriter::EndEntry()
{
    if(m_handle == nullptr || m_failed || !m_entryOpen)
    {
        return false;
    }
    m_entryOpen = false;
    errno = 0;
    if(zipCloseFileInZip(m_handle) != ZIP_OK)
    {
        Fail("orle::ZipArchiveWriter::EndEntry", "Failed ending an entry");
        return false;
    }
    return true;
}

bool ZipArchiveWriter::Finish()
{
    if(m_handle == nullptr)
    {
        return false;
    }
    if(m_failed || m_entryOpen)
    {
        Abandon();
        return false;
    }
    errno = 0;
    // Closing writes the central directory and flushes the file, both of which can fail on a full disk.
    const int closed = zipClose(std::exchange(m_handle, nullptr), nullptr);
    if(closed != ZIP_OK)
    {
        Fail("orle::ZipArchiveWriter::Finish", "Failed writing the central directory");
        static_cast<void>(m_archive.DeleteFile());
        return false;
    }
    return true;
}

void ZipArchiveWriter::Abandon()
{
    if(m_handle == nullptr)
    {
        return;
    }
    // minizip has no way to drop an archive: closing writes a directory, which the removal throws away at once.
    zipClose(std::exchange(m_handle, nullptr), nullptr);
    m_entryOpen = false;
    static_cast<void>(m_archive.DeleteFile());
}

} // namespace orle
