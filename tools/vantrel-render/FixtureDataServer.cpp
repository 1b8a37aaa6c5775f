/*
 * Creates the fixture server and starts its thread only after construction, then stops it in the
 * destructor. On that thread it writes the held fixture into the session store and reports failure
 * when the writer does.
 */
#include "FixtureDataServer.h"

#include "Core/Logger.h"
#include "Data/Import/TraceStoreWriter.h"

#include <utility>

namespace orle::render_tool
{

std::unique_ptr<FixtureDataServer> FixtureDataServer::Create(TransferManager* transfers, ProfilerData& store,
                                                             const File& path, FixtureFile fixture)
{
    // The constructor is private, hence the plain new. The thread starts only once the object is
    // fully built, so Load never runs on a half-constructed server.
    std::unique_ptr<FixtureDataServer> server(new FixtureDataServer(transfers, store, path, std::move(fixture)));
    server->StartServer();
    return server;
}

FixtureDataServer::FixtureDataServer(TransferManager* transfers, ProfilerData& store, const File& path,
                                     FixtureFile fixture)
    : ProfilerDataServerFile(transfers, store, path)
    , m_fixture(std::move(fixture))
{
}

FixtureDataServer::~FixtureDataServer()
{
    // The thread is stopped here because m_fixture is destroyed right after this body and before
    // the base destructor runs, while Load on the thread reads it.
    StopServer();
}

bool FixtureDataServer::Load(ProfilerData& store, const File& path)
{
    const std::unique_ptr<TraceStoreWriter> writer = TraceStoreWriter::ForStore(store);
    m_fixture.Write(*writer);
    // Failure is checked once, after the whole fixture has been written, not after each call.
    if(writer->IsFailed())
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::render_tool::FixtureDataServer::Load: the session store "
                                                  "failed while the fixture '" +
                                                      path.GetPath() + "' was written");
        return false;
    }
    return true;
}

} // namespace orle::render_tool
