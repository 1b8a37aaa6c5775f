#pragma once

#include "Data/Live/HostAddress.h"

#include <cstdint>
#include <string>

namespace orle
{

// One thing the viewer can open: a saved session, a Chrome-trace file, a discovered application on this host or on
// another one, or a sampling session started through the REST interface. The source selection lists them, and the
// application names what it opens with them.
//
// A plain value (copyable, movable; any thread). Only the fields of its kind are filled; the others stay empty, 0 or
// the default address. Two records are equal when every field is, the endpoints compared by their "address:port"
// key; that is how the source list recognises a row across refreshes.
struct AvailableDataSource
{
    // Stored and compared as a 32-bit code; the values are fixed.
    enum class Kind : int32_t
    {
        SavedSession = 0,      // path: a ".vtr" archive, or a session folder (its path ends in '/')
        TraceFile = 1,         // path: a Chrome-trace JSON file
        LocalApplication = 2,  // applicationName, processId of a program discovered on this host
        RemoteApplication = 3, // applicationName, hostName, processId of a program discovered on another host
        SamplingSession = 4,   // endpoint of the sampling session's TCP output, applicationName
    };

    Kind kind = Kind::SavedSession;
    std::string path; // UTF-8, '/' separators
    std::string applicationName;
    std::string hostName;
    uint64_t processId = 0;
    HostAddress endpoint;

    // A SavedSession with an empty path; the source list fills such records field by field.
    AvailableDataSource() = default;

    // A SavedSession or a TraceFile.
    AvailableDataSource(Kind sourceKind, std::string sourcePath);

    // A RemoteApplication.
    AvailableDataSource(std::string sourceApplicationName, std::string sourceHostName, uint64_t sourceProcessId);

    // A SamplingSession.
    AvailableDataSource(const HostAddress& sourceEndpoint, std::string sourceApplicationName);

    [[nodiscard]] bool operator==(const AvailableDataSource& other) const;
};

} // namespace orle
