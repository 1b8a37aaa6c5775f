/*
 * Serves a Chrome-trace JSON file. Create builds the server and then starts its thread. Load, on
 * that thread, runs a ChromeTraceImporter over the file into the store through a TraceStoreWriter
 * and reports progress into m_status, which GetStatusText drains.
 */
#include "Data/Import/ProfilerOutputCTraceClient.h"

#include "Data/Import/ChromeTraceImporter.h"
#include "Data/Import/TraceStoreWriter.h"

namespace orle
{

std::unique_ptr<ProfilerOutputCTraceClient> ProfilerOutputCTraceClient::Create(TransferManager* transfers,
                                                                               ProfilerData& store, const File& path)
{
    std::unique_ptr<ProfilerOutputCTraceClient> server(new ProfilerOutputCTraceClient(transfers, store, path));
    // Started only now because the thread calls the virtual Load, which must find the object fully
    // built.
    server->StartServer();
    return server;
}

ProfilerOutputCTraceClient::ProfilerOutputCTraceClient(TransferManager* transfers, ProfilerData& store,
                                                       const File& path)
    : ProfilerDataServerFile(transfers, store, path)
{
    m_status.Set("Starting file server...");
}

ProfilerOutputCTraceClient::~ProfilerOutputCTraceClient()
{
    // The import writes into m_status, so the thread must end before that member is destroyed.
    StopServer();
}

std::string ProfilerOutputCTraceClient::GetStatusText()
{
    return m_status.TakeCurrent();
}

bool ProfilerOutputCTraceClient::Load(ProfilerData& store, const File& path)
{
    const std::unique_ptr<TraceStoreWriter> writer = TraceStoreWriter::ForStore(store);
    // Forwards the thread's stop request, so closing the session ends the import between events.
    ChromeTraceImporter importer(m_status, [this] { return IsStopRequested(); });
    return importer.Load(path, *writer);
}

} // namespace orle
