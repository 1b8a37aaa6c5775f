#pragma once

#include "Data/Import/ProfilerDataServerFile.h"
#include "Data/Import/StatusText.h"

#include <memory>
#include <string>

namespace orle
{

// The file data server of a Chrome-trace JSON file: its thread runs a ChromeTraceImporter over the file into the
// session store, then serves the views' requests from the store like any file server.
//
// Owns the status text the load reports through; the importer's document and records live only during Load. Points
// to the store through its base. GetStatusText is called by the state controller thread; Load runs on the server's
// thread.
class ProfilerOutputCTraceClient final : public ProfilerDataServerFile
{
public:
    // Builds the server and then starts its thread (the thread calls Load, so it may only start now).
    [[nodiscard]] static std::unique_ptr<ProfilerOutputCTraceClient> Create(TransferManager* transfers,
                                                                            ProfilerData& store, const File& path);

    // Stops the thread first: a running import ends after its current event.
    ~ProfilerOutputCTraceClient() override;

    [[nodiscard]] std::string GetStatusText() override;

private:
    ProfilerOutputCTraceClient(TransferManager* transfers, ProfilerData& store, const File& path);

    [[nodiscard]] bool Load(ProfilerData& store, const File& path) override;

    StatusText m_status;
};

} // namespace orle
