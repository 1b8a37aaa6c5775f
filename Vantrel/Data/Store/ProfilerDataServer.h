#pragma once

#include "Data/Store/DataRequest.h"
#include "Data/Store/ProfilerDataReader.h"

#include <cstdint>
#include <string>

namespace orle
{

// The status codes every data server reports. The live client uses the first six, the file servers the last four.
enum class DataServerStatus : int32_t
{
    Connected = 0,
    ConnectionFailed = 1,
    ApplicationUnavailable = 2,
    NetworkError = 3,
    DiskFull = 4,
    ProfilingStopped = 5,
    FileReadingInProgress = 6,
    FileReadingFailed = 7,
    FileLoaded = 8,
    FileChanged = 9,
};

// A source of profiling data as the state controller sees it: the live TCP client or one of the file importers.
// The state controller hands it the views' request, takes the newest snapshot and shows its status; it never knows
// which kind of source it talks to.
//
// An interface: holds no data. Every operation is called by the session's state controller thread; implementations
// synchronise with their own worker threads.
class ProfilerDataServer
{
public:
    ProfilerDataServer() = default;
    virtual ~ProfilerDataServer() = default;
    ProfilerDataServer(const ProfilerDataServer&) = delete;
    ProfilerDataServer& operator=(const ProfilerDataServer&) = delete;

    // Takes the views' current request; a request equal to the previous one changes nothing.
    virtual void SetRequest(const DataRequest& request) = 0;

    // A copy of the newest published snapshot (an empty one before the first).
    [[nodiscard]] virtual ProfilerDataReader GetReader() = 0;

    [[nodiscard]] virtual DataServerStatus GetStatus() = 0;

    // The source's current status text: the load progress of the file importers, empty for the live client.
    [[nodiscard]] virtual std::string GetStatusText() { return {}; }

    // What the source reads from: the path of an imported file, empty for the live client.
    [[nodiscard]] virtual std::string GetSourceName() { return {}; }
};

} // namespace orle
