#include "Data/Import/ProfilerOutputVtTrace.h"

#include "Core/FileSystemDirectory.h"
#include "Core/FileSystemZip.h"
#include "Core/LogScope.h"
#include "Core/Logger.h"
#include "Core/ZipArchiveReader.h"
#include "Data/Import/ForEachWithProgress.h"
#include "Data/Store/ProfilerData.h"

#include <string_view>

namespace orle
{

std::unique_ptr<ProfilerOutputVtTrace> ProfilerOutputVtTrace::Create(void* engineContext, ProfilerData& store,
                                                                     const File& path)
{
    std::unique_ptr<ProfilerOutputVtTrace> server(new ProfilerOutputVtTrace(engineContext, store, path));
    server->StartServer();
    return server;
}

ProfilerOutputVtTrace::ProfilerOutputVtTrace(void* engineContext, ProfilerData& store, const File& path)
    : ProfilerDataServerFile(engineContext, store, path)
{
}

ProfilerOutputVtTrace::~ProfilerOutputVtTrace()
{
    StopServer();
}

std::string ProfilerOutputVtTrace::GetStatusText()
{
    return m_status.TakeCurrent();
}

std::unique_ptr<FileSystem> ProfilerOutputVtTrace::OpenSource(const File& path)
{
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

bool ProfilerOutputVtTrace::Load(ProfilerData& store, const File& path)
{
    LogScope scope(Logger::GetInstance(), LogLevel::INFO, "Loading profiling data from file ", path.GetPath());
    m_status.Set("Opening trace file");
    bool copied = false;
    {
        const std::unique_ptr<FileSystem> source = OpenSource(path);
        if(!source)
        {
            scope.EndWithMessage(LogLevel::ERRR, "Failed loading trace. Could not create source file system.");
            return false;
        }
        if(!path.IsDirectoryPath() && !HasOnlyContainedEntries(path))
        {
            scope.EndWithMessage(LogLevel::ERRR,
                                 "Failed loading trace. The archive holds entries that lead outside its folder.");
            return false;
        }
        if(IsStopRequested())
        {
            return false;
        }
        copied = ReadTraceFiles(store, *source);
    }
    if(!copied || IsStopRequested())
    {
        return false;
    }
    m_status.Set("Importing performance data");
    return store.OpenExisting();
}

bool ProfilerOutputVtTrace::ReadTraceFiles(ProfilerData& store, const FileSystem& source)
{
    const std::vector<URI> entries = source.GetFiles("bin;osbin");
    const File root = store.GetFolder().MakeAbsolute();
    bool allCopied = true;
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
                return true;
            }
            const File destination = root.Join(entryPath);
            const std::string_view destinationText = destination.GetPath();
            if(destinationText.substr(0, root.GetPath().size()) != std::string_view(root.GetPath()))
            {
                FileSystem::LogRefusedPath("orle::ProfilerOutputVtTrace::ReadTraceFiles", entryPath);
                allCopied = false;
                return true;
            }
            if(!source.CopyToFile(entries[index], destination))
            {
                allCopied = false;
            }
            return true;
        },
        [this] { return IsStopRequested(); });
    return finished && allCopied;
}

} // namespace orle
