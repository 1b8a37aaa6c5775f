#include "Data/Import/ProfilerOutputCTraceClient.h"

#include "Data/Import/ChromeTraceImporter.h"
#include "Data/Import/TraceStoreWriter.h"

namespace orle
{

std::unique_ptr<ProfilerOutputCTraceClient> ProfilerOutputCTraceClient::Create(void* engineContext, ProfilerData& store,
                                                                               const File& path)
{
    std::unique_ptr<ProfilerOutputCTraceClient> server(new ProfilerOutputCTraceClient(engineContext, store, path));
    server->StartServer();
    return server;
}

ProfilerOutputCTraceClient::ProfilerOutputCTraceClient(void* engineContext, ProfilerData& store, const File& path)
    : ProfilerDataServerFile(engineContext, store, path)
{
    m_status.Set("Starting file server...");
}

ProfilerOutputCTraceClient::~ProfilerOutputCTraceClient()
{
    StopServer();
}

std::string ProfilerOutputCTraceClient::GetStatusText()
{
    return m_status.TakeCurrent();
}

bool ProfilerOutputCTraceClient::Load(ProfilerData& store, const File& path)
{
    const std::unique_ptr<TraceStoreWriter> writer = TraceStoreWriter::ForStore(store);
    ChromeTraceImporter importer(m_status, [this] { return IsStopRequested(); });
    return importer.Load(path, *writer);
}

} // namespace orle
