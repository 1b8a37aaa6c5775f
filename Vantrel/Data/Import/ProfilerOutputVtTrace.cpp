/*
 * Loads a trace that is a folder or a zip archive into the session store. Load opens the source as
 * a file system and refuses an archive if any entry leads outside it. It then opens an extractor
 * bounded by the disk budget and has ReadTraceFiles copy the files that GetFiles selects into the
 * store's folder. Only when every file was copied does it open the store from them. ReadTraceFiles
 * reports Copied, Failed, or Refused, the last when the extractor hit a limit. Progress goes to
 * m_status, which GetStatusText drains.
 */
#include "Data/Import/ProfilerOutputVtTrace.h"

#include "Core/FileSystemDirectory.h"
#include "Core/FileSystemZip.h"
#include "Core/LogScope.h"
#include "Core/Logger.h"
#include "Core/ZipArchiveExtractor.h"
#include "Core/ZipArchiveReader.h"
#include "Data/Import/ForEachWithProgress.h"
#include "Data/Store/ProfilerData.h"

#include <optional>
#include <string_view>

namespace orle
{

namespace
{

// The free space of the drive that folder is on, or will be on: the store's folder may not exist yet, the copy
// creates it and its missing parents.
[[nodiscard]] uint64_t GetDriveAvailableSpaceFor(const File& folder)
{
    File existing = folder;
    // Walks up to the nearest existing folder: for /a/b/c where only /a exists, it tries c, then
    // b, then a, and measures a's drive.
    while(!existing.GetPath().empty() && !existing.Exists())
    {
        existing = existing.GetContainingFolder();
    }
    if(existing.GetPath().empty())
    {
        // Reached when no ancestor exists, as the path runs out of parents.
        existing = File::GetSpecialLocation(SpecialLocation::CurrentDirectory);
    }
    return existing.GetDriveAvailableSpace();
}

} // namespace

std::unique_ptr<ProfilerOutputVtTrace> ProfilerOutputVtTrace::Create(TransferManager* transfers, ProfilerData& store,
                                                                     const File& path)
{
    // A default-constructed DiskBudget.
    return Create(transfers, store, path, DiskBudget{});
}

std::unique_ptr<ProfilerOutputVtTrace> ProfilerOutputVtTrace::Create(TransferManager* transfers, ProfilerData& store,
                                                                     const File& path, const DiskBudget& budget)
{
    std::unique_ptr<ProfilerOutputVtTrace> server(new ProfilerOutputVtTrace(transfers, store, path, budget));
    // Started after construction because the thread calls the virtual Load.
    server->StartServer();
    return server;
}

ProfilerOutputVtTrace::ProfilerOutputVtTrace(TransferManager* transfers, ProfilerData& store, const File& path,
                                             const DiskBudget& budget)
    : ProfilerDataServerFile(transfers, store, path)
    , m_diskBudget(budget)
{
}

ProfilerOutputVtTrace::~ProfilerOutputVtTrace()
{
    // Stops the thread before m_status and m_diskBudget, which Load uses, are destroyed.
    StopServer();
}

std::string ProfilerOutputVtTrace::GetStatusText()
{
    return m_status.TakeCurrent();
}

std::unique_ptr<FileSystem> ProfilerOutputVtTrace::OpenSource(const File& path)
{
    // A folder is read in place; any other path is opened as a zip archive.
    if(path.IsDirectoryPath())
    {
        return FileSystemDirectory::Create(path);
    }
    return FileSystemZip::Create(path);
}

bool ProfilerOutputVtTrace::HasOnlyContainedEntries(const File& archive)
{
    // The zip file system never lists such entries, which would let a tampered archive load with parts silently
    // missing; the whole archive is refused instead.
    ZipArchiveReader reader = ZipArchiveReader::Open(archive);
    // Every entry is checked, so each offending name is logged, not only the first.
    bool contained = true;
    for(const ZipArchiveReader::Entry& entry : reader.GetEntries())
    {
        if(!FileSystem::IsContainedPath(entry.name))
        {
            FileSystem::LogRefusedPath("orle::ProfilerOutputVtTrace::Load", entry.name);
            contained = false;
        }
    }
    return contained;
}

uint64_t ProfilerOutputVtTrace::GetWriteBudget(const ProfilerData& store) const
{
    // A given availableBytes replaces the measured free space of the store's drive.
    const uint64_t available =
        m_diskBudget.availableBytes.value_or(GetDriveAvailableSpaceFor(store.GetFolder().MakeAbsolute()));
    // Keeps the floor free and clamps at zero: 10 GB available with a 2 GB floor allows 8 GB, and
    // 1 GB available allows nothing.
    return available > m_diskBudget.captureFloorBytes ? available - m_diskBudget.captureFloorBytes : 0;
}

bool ProfilerOutputVtTrace::Load(ProfilerData& store, const File& path)
{
    LogScope scope(Logger::GetInstance(), LogLevel::INFO, "Loading profiling data from file ", path.GetPath());
    m_status.Set("Opening trace file");
    ReadResult read = ReadResult::Failed;
    {
        const std::unique_ptr<FileSystem> source = OpenSource(path);
        if(!source)
        {
            scope.EndWithMessage(LogLevel::ERRR, "Failed loading trace. Could not create source file system.");
            return false;
        }
        std::optional<ZipArchiveExtractor> archive;
        if(!path.IsDirectoryPath())
        {
            if(!HasOnlyContainedEntries(path))
            {
                scope.EndWithMessage(LogLevel::ERRR,
                                     "Failed loading trace. The archive holds entries that lead outside its folder.");
                return false;
            }
            archive = ZipArchiveExtractor::Open(path, GetWriteBudget(store));
        }
        if(IsStopRequested())
        {
            // A stop ends the load without an error message.
            return false;
        }
        // A null extractor makes ReadTraceFiles copy through the file system instead of
        // extracting.
        read = ReadTraceFiles(store, *source, archive.has_value() ? &*archive : nullptr);
    }
    if(read == ReadResult::Refused)
    {
        // The extractor has logged which limit the archive reached.
        scope.EndWithMessage(LogLevel::ERRR,
                             "Failed loading trace. The archive was refused before it could fill the disk.");
        return false;
    }
    // Failed copies and stop requests end here without a further message.
    if(read != ReadResult::Copied || IsStopRequested())
    {
        return false;
    }
    m_status.Set("Importing performance data");
    return store.OpenExisting();
}

ProfilerOutputVtTrace::ReadResult ProfilerOutputVtTrace::ReadTraceFiles(ProfilerData& store, const FileSystem& source,
                                                                        ZipArchiveExtractor* archive)
{
    const std::vector<URI> entries = source.GetFiles("bin;osbin");
    // Absolute so that the prefix check below compares two absolute paths.
    const File root = store.GetFolder().MakeAbsolute();
    bool allCopied = true;
    bool refused = false;
    const bool finished = ForEachWithProgress(
        m_status, "Reading trace data", entries.size(),
        [&](size_t index)
        {
            const String& entryPath = entries[index].GetPath();
            // The file systems refuse such entries already; the destination is checked here as well because the
            // store's folder is what must never be left, whatever the source's own rules are.
            if(!FileSystem::IsContainedPath(entryPath))
            {
                FileSystem::LogRefusedPath("orle::ProfilerOutputVtTrace::ReadTraceFiles", entryPath);
                allCopied = false;
                // Returning true goes on to the next entry, so every refused entry is logged while
                // the result still becomes Failed.
                return true;
            }
            const File destination = root.Join(entryPath);
            const std::string_view destinationText = destination.GetPath();
            // The joined path must begin with the root's text: with root /data/store, the path
            // /data/store/bin/a.bin passes.
            if(destinationText.substr(0, root.GetPath().size()) != std::string_view(root.GetPath()))
            {
                FileSystem::LogRefusedPath("orle::ProfilerOutputVtTrace::ReadTraceFiles", entryPath);
                allCopied = false;
                return true;
            }
            if(archive == nullptr)
            {
                // The copy is the left operand, so it still runs after an earlier entry failed.
                allCopied = source.CopyToFile(entries[index], destination) && allCopied;
                return true;
            }
            switch(archive->ExtractToFile(entryPath, destination))
            {
                case ZipArchiveExtractor::Result::Extracted:
                    return true;
                case ZipArchiveExtractor::Result::Failed:
                    allCopied = false;
                    return true;
                case ZipArchiveExtractor::Result::Refused:
                    refused = true;
                    // False ends ForEachWithProgress at once: once the extractor refuses, no
                    // further entry is written.
                    return false;
            }
            // Any result outside the three cases also ends the step.
            return false;
        },
        [this] { return IsStopRequested(); });
    // Refused is checked first, so Load logs the disk message even if other entries also failed.
    if(refused)
    {
        return ReadResult::Refused;
    }
    // Copied only when every entry ran and each was copied or extracted.
    return finished && allCopied ? ReadResult::Copied : ReadResult::Failed;
}

} // namespace orle
