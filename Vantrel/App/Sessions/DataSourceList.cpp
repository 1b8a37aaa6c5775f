#include "App/Sessions/DataSourceList.h"

#include <algorithm>

namespace orle
{
namespace
{

// The traces folder as a folder path, so that a path given without its final '/' is still scanned.
File AsFolder(const File& folder)
{
    if(folder.IsDirectoryPath())
    {
        return folder;
    }
    return File(folder.GetPath() + "/");
}

// One SavedSession record per child of the folder that passes the filter; nothing when the folder cannot be scanned.
void AddSavedSessions(const File& folder, std::string_view filter, std::vector<AvailableDataSource>& sources)
{
    const std::optional<std::vector<File>> children = folder.ScanForChildren(filter, false);
    if(!children.has_value())
    {
        return;
    }
    for(const File& child : *children)
    {
        sources.emplace_back(AvailableDataSource::Kind::SavedSession, child.GetPath());
    }
}

} // namespace

std::vector<AvailableDataSource> CollectDataSources(const std::vector<DiscoveredServer>& servers,
                                                    std::string_view localHostName, const File& tracesFolder,
                                                    const std::vector<std::string>& recentTraceFiles)
{
    std::vector<AvailableDataSource> sources;
    sources.reserve(servers.size() + recentTraceFiles.size());
    for(const DiscoveredServer& server : servers)
    {
        if(server.hostName == localHostName)
        {
            AvailableDataSource& local = sources.emplace_back();
            local.kind = AvailableDataSource::Kind::LocalApplication;
            local.applicationName = server.applicationName;
            local.processId = server.processId;
        }
        else
        {
            sources.emplace_back(server.applicationName, server.hostName, server.processId);
        }
    }

    // Archives first, then folders: the empty filter yields the subfolders only. The empty path would name the
    // working folder, which holds no saved sessions.
    if(!tracesFolder.GetPath().empty())
    {
        const File folder = AsFolder(tracesFolder);
        AddSavedSessions(folder, "vtr", sources);
        AddSavedSessions(folder, "", sources);
    }

    for(const std::string& path : recentTraceFiles)
    {
        sources.emplace_back(AvailableDataSource::Kind::TraceFile, path);
    }
    return sources;
}

std::optional<DiscoveredServer> FindDiscoveredServer(const std::vector<DiscoveredServer>& servers,
                                                     const AvailableDataSource& source, std::string_view localHostName)
{
    std::string_view hostName;
    switch(source.kind)
    {
        case AvailableDataSource::Kind::LocalApplication:
            hostName = localHostName;
            break;
        case AvailableDataSource::Kind::RemoteApplication:
            hostName = source.hostName;
            break;
        case AvailableDataSource::Kind::SavedSession:
        case AvailableDataSource::Kind::TraceFile:
        case AvailableDataSource::Kind::SamplingSession:
            return std::nullopt;
    }
    const auto found = std::find_if(servers.begin(), servers.end(),
                                    [&](const DiscoveredServer& server)
                                    {
                                        return server.applicationName == source.applicationName &&
                                               server.hostName == hostName && server.processId == source.processId;
                                    });
    if(found == servers.end())
    {
        return std::nullopt;
    }
    return *found;
}

} // namespace orle
