#pragma once

#include "FixtureFile.h"

#include "Data/Import/ProfilerDataServerFile.h"

#include <memory>

namespace orle::render_tool
{

// The file data server of a fixture: its thread writes the fixture, already read and checked, into the session
// store through the importers' store writer, then serves the views' requests from the store like any file server,
// so a fixture reaches the state controller exactly as an imported trace does.
//
// Owns the fixture; points to the store through its base. Load runs on the server's thread.
class FixtureDataServer final : public ProfilerDataServerFile
{
public:
    // Builds the server over the fixture read from path and starts its thread.
    [[nodiscard]] static std::unique_ptr<FixtureDataServer> Create(TransferManager* transfers, ProfilerData& store,
                                                                   const File& path, FixtureFile fixture);

    // Stops the thread first.
    ~FixtureDataServer() override;

private:
    FixtureDataServer(TransferManager* transfers, ProfilerData& store, const File& path, FixtureFile fixture);

    [[nodiscard]] bool Load(ProfilerData& store, const File& path) override;

    const FixtureFile m_fixture;
};

} // namespace orle::render_tool
