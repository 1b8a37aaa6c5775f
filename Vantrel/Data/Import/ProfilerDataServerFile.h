#pragma once

#include "Core/DateTime.h"
#include "Core/File.h"
#include "Core/Thread.h"
#include "Data/Store/DataRequest.h"
#include "Data/Store/ProfilerDataReader.h"
#include "Data/Store/ProfilerDataServer.h"

#include <atomic>
#include <mutex>

namespace orle
{

class ProfilerData;
class TransferManager;

// The common base of the file importers: a thread named "File data server" that first loads the file into the
// session store through the importer's Load, then builds a new snapshot each time the views' request changes.
//
// Owns its thread, the newest request and the newest snapshot; points to the session store (owned by the session,
// outliving the server) and to the engine's transfer manager handed on to the GPU upload. SetRequest, GetReader and
// GetStatus are called by the state controller thread; Load and the snapshot builds run on the server's thread, which
// is the store's only writer. The lock guards only the request and the snapshot, never Load or a build.
//
// Construction does not start the thread: the loop calls the importer's Load, so a derived class starts it with
// StartServer once it is completely built, and stops it with StopServer at the top of its own destructor. Importers
// poll IsStopRequested between events, so destroying a server during a long import (closing or replacing the
// session) ends the load promptly instead of blocking the caller until the file is read.
class ProfilerDataServerFile : public ProfilerDataServer, public Thread
{
public:
    // Loaded data is reported as changed when the file's time moved further than this.
    static constexpr int64_t kChangeMilliseconds = 2000;

    ~ProfilerDataServerFile() override;

    void SetRequest(const DataRequest& request) override;
    [[nodiscard]] ProfilerDataReader GetReader() override;
    [[nodiscard]] DataServerStatus GetStatus() override;
    // The imported file's path.
    [[nodiscard]] std::string GetSourceName() override { return m_path.GetPath(); }

    [[nodiscard]] const File& GetPath() const { return m_path; }

protected:
    // transfers (not owned, outliving the server) uploads the snapshots' activities; null builds snapshots without
    // GPU data.
    ProfilerDataServerFile(TransferManager* transfers, ProfilerData& store, File path);

    void StartServer();
    void StopServer();

    // Reads the file into store; true on success. Runs once, on the server's thread.
    [[nodiscard]] virtual bool Load(ProfilerData& store, const File& path) = 0;

    // Builds the snapshot for one request with the GPU upload of its activities (ProfilerData::UpdateReader). The
    // upload works within its time and staging budgets and marks the snapshot incomplete when it stops early, which
    // makes the loop build again at once.
    [[nodiscard]] virtual ProfilerDataReader BuildSnapshot(ProfilerData& store, const DataRequest& request);

    [[nodiscard]] TransferManager* GetTransferManager() const { return m_transfers; }

private:
    void Run() override;

    TransferManager* m_transfers; // not owned, may be null
    ProfilerData& m_store;        // not owned
    const File m_path;
    DateTime m_fileTime;
    std::atomic<bool> m_loaded{false};
    std::atomic<bool> m_loadAttempted{false};
    std::mutex m_lock;
    DataRequest m_request;       // guarded by m_lock
    ProfilerDataReader m_reader; // guarded by m_lock
};

} // namespace orle
