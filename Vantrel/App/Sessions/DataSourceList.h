#pragma once

#include "App/AvailableDataSource.h"
#include "Core/File.h"
#include "Data/Live/DiscoveredServer.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{

// Everything the user can open, in the order the source selection receives it: the discovered programs in the
// discovery list's order (on this host or another, told apart by host name), the ".vtr" archives directly in the
// traces folder, then its session folders, then the recent trace files, newest first. A missing traces folder, or an
// empty path for it, adds no saved sessions. The source selection sorts the list itself.
//
// A program on this host is a LocalApplication whose host name stays empty: its host is this host by its kind, and
// leaving it out keeps the record equal across refreshes whatever the system says its name is. FindDiscoveredServer
// puts the local host name back when it matches the record against the discovery list.
//
// Reads the traces folder from the disk; any thread (the application calls it on the GUI thread).
[[nodiscard]] std::vector<AvailableDataSource> CollectDataSources(const std::vector<DiscoveredServer>& servers,
                                                                  std::string_view localHostName,
                                                                  const File& tracesFolder,
                                                                  const std::vector<std::string>& recentTraceFiles);

// The discovered program a LocalApplication or RemoteApplication record names: the first server with the record's
// application name, host name (the local host name for a LocalApplication) and process id, so that two instances of
// one program, or a program on another host with the name of a local one, are never taken for each other. None for
// the other kinds, or when the program is no longer in the list.
[[nodiscard]] std::optional<DiscoveredServer> FindDiscoveredServer(const std::vector<DiscoveredServer>& servers,
                                                                   const AvailableDataSource& source,
                                                                   std::string_view localHostName);

} // namespace orle
