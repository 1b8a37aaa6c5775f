#pragma once

#include <cstdint>
#include <string>

namespace orle
{

// What the panels show about a session's data source.
//
// A sub-state of StateSnapshot, shared and copied on write (MakeWritable); written by the state controller thread.
struct DataServerState
{
    // The description of the data source given when the session started.
    std::string name;
    // The data server's status code: 0 live source connected, 1 connection failed, 2 application unavailable,
    // 3 network error, 4 disk full, 5 profiling stopped, 6 file reading in progress, 7 file reading failed, 8 file
    // loaded, 9 file changed on disk.
    int32_t status = 0;
    // The file path of an import; empty for a live source.
    std::string sourceName;
};

} // namespace orle
