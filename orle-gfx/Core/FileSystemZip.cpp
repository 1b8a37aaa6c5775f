/*
 * Presents one zip archive as a file system. Each entry operation applies the entry rule to the
 * URI, then opens the archive anew through ZipArchiveReader, InputStreamZip or OutputStreamZip, so
 * no reader stays open between calls. Besides the archive path, the only state is the archive's
 * modification time: Create reads it and HasChanged compares against it. CopyToFile inflates an
 * entry in chunks into a file, after checking its size against the free space at the destination.
 */
#include "Core/FileSystemZip.h"

#include "Core/InputStreamZip.h"
#include "Core/LogLevel.h"
#include "Core/Logger.h"
#include "Core/OutputStreamFile.h"
#include "Core/OutputStreamZip.h"
#include "Core/ZipArchiveReader.h"

#include <algorithm>
#include <array>
#include <utility>

namespace orle
{

namespace
{

// The bytes the calling user may still write where destination will be created: the free space of its nearest
// folder that exists already (the copy creates the missing ones).
[[nodiscard]] uint64_t GetSpaceAvailableFor(const File& destination)
{
    // Climbs from the destination's folder until one exists. For "out/a/b/x.bin" with only "out/"
    // present, it tries "out/a/b/", then "out/a/", and stops at "out/".
    File folder = destination.GetDirectory();
    while(!folder.GetPath().empty() && !folder.Exists())
    {
        folder = folder.GetContainingFolder();
    }
    // A relative path whose folders are all missing resolves against the working folder, so that
    // folder's drive is asked.
    if(folder.GetPath().empty())
    {
        folder = File::GetSpecialLocation(SpecialLocation::CurrentDirectory);
    }
    return folder.GetDriveAvailableSpace();
}

} // namespace

FileSystemZip::FileSystemZip(File archive, DateTime archiveTime)
    : m_archive(std::move(archive))
    , m_archiveTime(archiveTime)
{
}

std::unique_ptr<FileSystem> FileSystemZip::Create(const File& archive)
{
    if(archive.IsDirectoryPath())
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::FileSystemZip::Create", ": '", archive.GetPath(),
                                  "' is a folder path, not the path of an archive.");
        return nullptr;
    }
    const File folder = archive.GetDirectory();
    // Only the archive's parent folder is made here, and a path without a folder part needs none;
    // the archive file itself is not created.
    if(!folder.GetPath().empty() && !folder.Exists() && !folder.Create())
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Cannot create zip filesystem to \"", archive.GetPath(),
                                  "\", could not create parent folder.");
        return nullptr;
    }
    auto fileSystem = std::unique_ptr<FileSystemZip>(new FileSystemZip(archive, DateTime()));
    // The time is read after construction because ReadArchiveTime works on the member path. A
    // missing archive gives the zero date, so creating the archive later counts as a change.
    fileSystem->m_archiveTime = fileSystem->ReadArchiveTime();
    return fileSystem;
}

DateTime FileSystemZip::ReadArchiveTime() const
{
    // A missing archive is the normal state of a session not saved yet; asking for its time would log an error.
    if(!m_archive.Exists())
    {
        return DateTime();
    }
    return m_archive.GetModificationTime().value_or(DateTime());
}

std::vector<URI> FileSystemZip::GetFiles(std::string_view filter) const
{
    std::vector<URI> uris;
    ZipArchiveReader reader = ZipArchiveReader::Open(m_archive);
    if(!reader.IsValid())
    {
        return uris;
    }
    // Each piece of the filter gets a leading '.': "bin;osbin" becomes ".bin" and ".osbin", so a
    // name must end in a whole extension.
    std::vector<String> suffixes = String(filter).Split(";");
    for(String& suffix : suffixes)
    {
        suffix = String(".") + suffix;
    }

    for(const ZipArchiveReader::Entry& entry : reader.GetEntries())
    {
        // Unsupported entries and folder entries (names ending in '/') are never listed; Exists
        // likewise treats unsupported entries as absent.
        if(!entry.IsSupported() || entry.name.ends_with('/'))
        {
            continue;
        }
        // This counts how many suffixes match, and the entry is added that many times: "gz;tar.gz"
        // lists "a.tar.gz" twice.
        const size_t matches = size_t(std::count_if(
            suffixes.begin(), suffixes.end(), [&entry](const String& suffix) { return entry.name.EndsWith(suffix); }));
        if(matches == 0)
        {
            continue;
        }
        // The importer copies each listed entry to its own path below a session folder, so a name that leaves the
        // root, or that does not read back as itself, is never handed out.
        const URI uri = URI::Parse(entry.name);
        if(!IsContainedPath(entry.name))
        {
            LogRefusedPath("orle::FileSystemZip::GetFiles", entry.name);
            continue;
        }
        // Beyond the entry rule, the parsed path must equal the raw name. A name that the URI
        // parser splits or changes is skipped with a warning rather than handed out under another
        // address.
        if(!GetEntryPath(uri, "orle::FileSystemZip::GetFiles").has_value() || uri.GetPath() != entry.name)
        {
            Logger::GetInstance().Log(LogLevel::WARN, "orle::FileSystemZip::GetFiles", ": Skipped entry '", entry.name,
                                      "' of '", m_archive.GetPath(),
                                      "', its name cannot be written as a relative address.");
            continue;
        }
        uris.insert(uris.end(), matches, uri);
    }
    return uris;
}

std::unique_ptr<InputStream> FileSystemZip::OpenInputStream(const URI& entry) const
{
    const std::optional<String> path = GetEntryPath(entry, "orle::FileSystemZip::OpenInputStream");
    if(!path.has_value())
    {
        return nullptr;
    }
    return InputStreamZip::Open(m_archive, *path);
}

std::unique_ptr<FileSystem::EntryOutputStream> FileSystemZip::OpenOutputStream(const URI& entry) const
{
    const std::optional<String> path = GetEntryPath(entry, "orle::FileSystemZip::OpenOutputStream");
    if(!path.has_value())
    {
        return nullptr;
    }
    // No further check is made here: an OutputStreamZip is returned for every URI that passes the
    // entry rule.
    return std::make_unique<OutputStreamZip>(m_archive, *path);
}

bool FileSystemZip::CopyToFile(const URI& entry, const File& destination) const
{
    const std::optional<String> path = GetEntryPath(entry, "orle::FileSystemZip::CopyToFile");
    if(!path.has_value())
    {
        return false;
    }
    Logger& logger = Logger::GetInstance();
    // The entry's declared size is checked against the space left before anything is inflated.
    std::unique_ptr<InputStream> source = InputStreamZip::Open(m_archive, *path, GetSpaceAvailableFor(destination));
    if(source == nullptr)
    {
        logger.Log(LogLevel::ERRR, "Failed creating source file stream to '", entry.GetText(), "'.");
        return false;
    }
    std::unique_ptr<OutputStreamFile> target = OutputStreamFile::Open(destination);
    if(target == nullptr)
    {
        logger.Log(LogLevel::ERRR, "Failed creating destination file stream to '", destination.GetPath(), "'.");
        return false;
    }

    std::array<uint8_t, kCopyChunkSize> chunk;
    // Copies exactly the size the source reports, in chunks of kCopyChunkSize. A source of 2.5
    // chunks goes as two full chunks and then half of one; any short read or write ends the copy
    // with false.
    for(uint64_t remaining = source->GetSize(); remaining > 0;)
    {
        const size_t count = size_t(std::min<uint64_t>(remaining, chunk.size()));
        if(source->Read(chunk.data(), count) != count)
        {
            logger.Log(LogLevel::ERRR, "Failed reading source file stream from '", entry.GetText(), "'.");
            return false;
        }
        if(target->Write(chunk.data(), count) != count)
        {
            logger.Log(LogLevel::ERRR, "Failed writing FileSystem data to '", destination.GetPath(), "'.");
            return false;
        }
        remaining -= count;
    }
    // Buffered bytes reach the disk only when the file is closed, and that can fail too.
    if(!target->Close())
    {
        logger.Log(LogLevel::ERRR, "Failed writing FileSystem data to '", destination.GetPath(), "'.");
        return false;
    }
    return true;
}

bool FileSystemZip::Delete()
{
    return m_archive.DeleteFile();
}

bool FileSystemZip::Exists(const URI& entry) const
{
    const std::optional<String> path = GetEntryPath(entry, "orle::FileSystemZip::Exists");
    if(!path.has_value())
    {
        return false;
    }
    ZipArchiveReader reader = ZipArchiveReader::Open(m_archive);
    // The archive is opened again on each call, and an entry that is found but unsupported counts
    // as missing.
    const std::optional<ZipArchiveReader::Entry> found = reader.Locate(*path);
    return found.has_value() && found->IsSupported();
}

std::optional<DateTime> FileSystemZip::GetModificationTime(const URI& entry) const
{
    const std::optional<String> path = GetEntryPath(entry, "orle::FileSystemZip::GetModificationTime");
    if(!path.has_value())
    {
        return std::nullopt;
    }
    ZipArchiveReader reader = ZipArchiveReader::Open(m_archive);
    const std::optional<ZipArchiveReader::Entry> found = reader.Locate(*path);
    if(!found.has_value() || !found->IsSupported())
    {
        return std::nullopt;
    }
    // This is the time stored in the archive for the entry, not the archive file's own time.
    return found->modified;
}

bool FileSystemZip::HasChanged()
{
    const DateTime current = ReadArchiveTime();
    const int64_t distance = m_archiveTime.MillisecondsTo(current);
    // Differences below kChangeMilliseconds in either direction count as no change and leave the
    // stored time untouched, so small shifts add up until they cross the limit.
    if(distance < kChangeMilliseconds && distance > -kChangeMilliseconds)
    {
        return false;
    }
    // The new time is stored so that one change is reported once. A deleted archive reads as the
    // zero date and is reported as well.
    m_archiveTime = current;
    return true;
}

} // namespace orle
