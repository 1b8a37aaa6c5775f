#pragma once

#include "Core/String.h"
#include "Core/WaitableEvent.h"

#include <cstdint>
#include <memory>

namespace orle
{

// Tells its owner that something changed inside a folder tree: a file or folder was created, deleted or renamed,
// or a file's size changed. It does not say what changed; it raises one flag per burst of changes once the burst has
// settled (no further change for the settling time, 500 ms), so that a file being written for seconds is reported
// once, after the writer stopped. A rewrite that leaves a file's size as it was is not a change. The folder file
// system (FileSystemDirectory::HasChanged) answers from it.
//
// Owns the changed event and its private part, a worker thread ("DirectoryWatcher: " and the path) that watches the
// tree with inotify, one watch per folder, adding folders as they appear and dropping them as they go. The watches
// are in place when the constructor returns, so every change made after that is seen. The worker only sets the
// changed event; the owner's thread constructs, tests and destroys the watcher. A folder that cannot be watched
// (missing, not a folder, no access, no inotify instance left) ends the worker quietly, and the watcher then never
// reports.
class DirectoryWatcher
{
public:
    // A burst of changes is reported once nothing further changed for this long.
    static constexpr uint32_t kSettleMilliseconds = 500;

    // How long destruction waits for the worker before giving it up.
    static constexpr uint32_t kStopTimeoutMilliseconds = 2000;

    // Puts the watches on the tree of path (a folder), then starts the worker. settleMilliseconds replaces the settling
    // time, for tests that must not depend on a writer keeping a steady pace on a loaded machine. Throws
    // std::system_error when the system cannot create a thread.
    explicit DirectoryWatcher(const String& path, uint32_t settleMilliseconds = kSettleMilliseconds);

    // Stops the worker; changes still settling are not reported.
    ~DirectoryWatcher();

    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    // True once per settled burst of changes since the last true result: the test consumes the report. Never waits.
    [[nodiscard]] bool HasChanged();

    // The automatic-reset event behind HasChanged, set by the worker at the end of each burst. It outlives the
    // worker; an owner must not destroy the watcher while a thread waits on it.
    [[nodiscard]] WaitableEvent& GetChangedEvent() { return m_changed; }

    // True while the worker is running with its watches in place: false from the start for a folder that cannot be
    // watched, and false once the watched folder itself has been deleted or moved away.
    [[nodiscard]] bool IsWatching() const;

    [[nodiscard]] const String& GetPath() const { return m_path; }

private:
    class Pimpl;

    const String m_path;
    WaitableEvent m_changed{EventReset::Automatic};
    // Declared after the event it points to, so that it is destroyed (and its thread stopped) first.
    std::unique_ptr<Pimpl> m_pimpl;
};

} // namespace orle
