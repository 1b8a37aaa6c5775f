#include "Core/DirectoryWatcher.h"

#include "Core/Thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orle
{

namespace
{

// What a folder's watch reports: entries created, deleted or renamed inside it, writes to its files (whose sizes
// are then compared), and the folder itself going away. The kernel drops the watch by itself when the folder is
// deleted and then reports IN_IGNORED.
constexpr uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The longest the worker sleeps without looking at its stop request, in case it could not get its wake-up
// descriptor.
constexpr int kLongestSleepMilliseconds = 500;

std::string JoinPath(const std::string& folder, const char* name)
{
    return folder == "/" ? folder + name : folder + "/" + name;
}

// The folder without a trailing '/', which JoinPath adds back; the root folder "/" stays as it is.
std::string TrimFolderPath(const std::string& path)
{
    std::string folder = path;
    while(folder.size() > 1 && folder.back() == '/')
    {
        folder.pop_back();
    }
    return folder;
}

} // namespace

// The watcher's worker thread: it owns the inotify instance with one watch per folder of the tree, the file sizes it
// compares writes against, and a wake-up eventfd that its owner writes to when it stops it. It only points to the
// owner's changed event, which outlives it. The constructor sets up the watches on the owner's thread; from Start on,
// everything but the wake-up descriptor and the watching flag belongs to the worker thread alone.
class DirectoryWatcher::Pimpl : public Thread
{
public:
    Pimpl(const String& path, WaitableEvent* changed, uint32_t settleMilliseconds);
    ~Pimpl() override;

    [[nodiscard]] bool IsWatching() const { return m_watching.load() && IsRunning(); }

protected:
    void Run() override;

private:
    // A file descriptor closed when the holder goes.
    class ScopedDescriptor
    {
    public:
        ScopedDescriptor() = default;
        ~ScopedDescriptor() { Reset(); }

        ScopedDescriptor(const ScopedDescriptor&) = delete;
        ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;

        // Takes over descriptor, which may be -1 (a failed open) to make an invalid holder.
        [[nodiscard]] static ScopedDescriptor Adopt(int descriptor)
        {
            ScopedDescriptor holder;
            holder.m_descriptor = descriptor;
            return holder;
        }

        ScopedDescriptor(ScopedDescriptor&& other) noexcept
            : m_descriptor(other.Release())
        {
        }

        ScopedDescriptor& operator=(ScopedDescriptor&& other) noexcept
        {
            if(this != &other)
            {
                Reset();
                m_descriptor = other.Release();
            }
            return *this;
        }

        [[nodiscard]] bool IsValid() const { return m_descriptor >= 0; }
        [[nodiscard]] int Get() const { return m_descriptor; }

        // Hands the descriptor over without closing it.
        [[nodiscard]] int Release() { return std::exchange(m_descriptor, -1); }

        void Reset()
        {
            if(m_descriptor >= 0)
            {
                close(m_descriptor);
                m_descriptor = -1;
            }
        }

    private:
        int m_descriptor = -1;
    };

    enum class ReadResult
    {
        NothingChanged,
        Changed,
        Failed,
    };

    // Watches folder and every folder below it and records the sizes of their files. False when folder itself
    // cannot be watched.
    bool WatchTree(const std::string& folder);
    // Drops the watches and recorded sizes of folder and everything below it.
    void ForgetTree(const std::string& folder);
    void ForgetEverything();
    // Reads every queued event; Changed when one of them is a change worth reporting.
    [[nodiscard]] ReadResult ReadEvents();
    [[nodiscard]] bool HandleEvent(const inotify_event& event);
    [[nodiscard]] bool HandleWrite(const std::string& path);
    void RecordFileSize(const std::string& path);

    const std::string m_rootFolder;
    WaitableEvent* const m_changed; // the owner's; not owned
    const std::chrono::milliseconds m_settleTime;
    ScopedDescriptor m_wakeDescriptor; // eventfd written by the destructor
    std::atomic<bool> m_watching{false};

    // Worker thread only, once started.
    ScopedDescriptor m_notifyDescriptor; // the inotify instance, closed when Run ends
    std::unordered_map<int, std::string> m_folderByWatch;
    std::map<std::string, int> m_watchByFolder; // ordered, so that a subtree is one range of keys
    std::map<std::string, int64_t> m_fileSizes; // ordered for the same reason
};

DirectoryWatcher::Pimpl::Pimpl(const String& path, WaitableEvent* changed, uint32_t settleMilliseconds)
    : Thread(String("DirectoryWatcher: ") + path)
    , m_rootFolder(TrimFolderPath(path))
    , m_changed(changed)
    , m_settleTime(settleMilliseconds)
    , m_wakeDescriptor(ScopedDescriptor::Adopt(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)))
    , m_notifyDescriptor(ScopedDescriptor::Adopt(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)))
{
    // The watches are put in place here, on the owner's thread, before the worker starts: a change the owner makes
    // right after the constructor returns must not slip through while the worker is still setting up.
    if(m_notifyDescriptor.IsValid() && WatchTree(m_rootFolder))
    {
        m_watching.store(true);
    }
    else
    {
        m_notifyDescriptor.Reset();
        m_folderByWatch.clear();
        m_watchByFolder.clear();
        m_fileSizes.clear();
    }
}

DirectoryWatcher::Pimpl::~Pimpl()
{
    // The worker sleeps in poll, not on the thread's wake event, so it is woken through the eventfd; without one it
    // still sees the stop request within kLongestSleepMilliseconds.
    if(m_wakeDescriptor.IsValid())
    {
        const uint64_t one = 1;
        const ssize_t written = write(m_wakeDescriptor.Get(), &one, sizeof(one));
        static_cast<void>(written);
    }
    StopOrTerminate(kStopTimeoutMilliseconds);
}

void DirectoryWatcher::Pimpl::Run()
{
    if(!m_watching.load())
    {
        return;
    }

    using Clock = std::chrono::steady_clock;
    bool pending = false;
    Clock::time_point lastChange;
    while(!IsStopRequested())
    {
        int timeoutMs = kLongestSleepMilliseconds;
        if(pending)
        {
            const Clock::time_point settled = lastChange + m_settleTime;
            const Clock::time_point now = Clock::now();
            if(now >= settled)
            {
                m_changed->Set();
                pending = false;
                continue;
            }
            // Rounded up, so that the wake-up does not come a little early and spin until the burst has settled.
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(settled - now);
            timeoutMs = int(std::min<int64_t>(remaining.count(), kLongestSleepMilliseconds));
        }

        pollfd descriptors[2] = {
            {m_notifyDescriptor.Get(), POLLIN, 0},
            {m_wakeDescriptor.Get(), POLLIN, 0},
        };
        const nfds_t descriptorCount = m_wakeDescriptor.IsValid() ? 2 : 1;
        const int ready = poll(descriptors, descriptorCount, timeoutMs);
        if(ready < 0)
        {
            if(errno == EINTR)
            {
                continue;
            }
            break;
        }
        // The eventfd is written only to stop the worker; changes still settling are dropped.
        if(descriptorCount == 2 && (descriptors[1].revents & POLLIN) != 0)
        {
            break;
        }
        if((descriptors[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        {
            break;
        }
        if((descriptors[0].revents & POLLIN) != 0)
        {
            const ReadResult result = ReadEvents();
            if(result == ReadResult::Failed)
            {
                break;
            }
            if(result == ReadResult::Changed)
            {
                pending = true;
                lastChange = Clock::now();
            }
        }
    }
    m_watching.store(false);
    // Closing the instance drops every watch at once.
    m_notifyDescriptor.Reset();
    m_folderByWatch.clear();
    m_watchByFolder.clear();
    m_fileSizes.clear();
}

bool DirectoryWatcher::Pimpl::WatchTree(const std::string& folder)
{
    // Folders are walked one at a time from a list rather than by recursion, so that a deep tree holds one open
    // folder listing at a time. The watch is added before the listing, so that an entry created in between is
    // either listed or reported.
    std::vector<std::string> folders{folder};
    bool first = true;
    while(!folders.empty())
    {
        const std::string current = std::move(folders.back());
        folders.pop_back();
        // Below the root, links are not followed: a link to a folder is an entry, not part of the tree, so a link
        // cycle cannot make the walk endless.
        const uint32_t mask = first ? kFolderEvents : (kFolderEvents | IN_DONT_FOLLOW);
        const int watch = inotify_add_watch(m_notifyDescriptor.Get(), current.c_str(), mask);
        if(watch < 0)
        {
            // The root must be watchable; a subfolder that vanished already or that the system refuses (no access,
            // the user's watch limit reached) is left out quietly.
            if(first)
            {
                return false;
            }
            continue;
        }
        first = false;
        m_folderByWatch[watch] = current;
        m_watchByFolder[current] = watch;

        DIR* listing = opendir(current.c_str());
        if(listing == nullptr)
        {
            continue;
        }
        while(const dirent* entry = readdir(listing))
        {
            const std::string_view name(entry->d_name);
            if(name == "." || name == "..")
            {
                continue;
            }
            const std::string child = JoinPath(current, entry->d_name);
            struct stat status = {};
            if(lstat(child.c_str(), &status) != 0)
            {
                continue;
            }
            if(S_ISDIR(status.st_mode))
            {
                folders.push_back(child);
            }
            else if(S_ISREG(status.st_mode))
            {
                m_fileSizes[child] = int64_t(status.st_size);
            }
        }
        closedir(listing);
    }
    return true;
}

void DirectoryWatcher::Pimpl::ForgetTree(const std::string& folder)
{
    // The folder itself, then every key below it: those start with "folder/" and form one range of the ordered
    // maps (keys such as "folder-2" sort before "folder/" and are not touched).
    const std::string prefix = folder + "/";
    const auto isBelow = [&prefix](const std::string& key)
    {
        return key.compare(0, prefix.size(), prefix) == 0;
    };
    const auto forgetWatch = [this](std::map<std::string, int>::iterator position)
    {
        inotify_rm_watch(m_notifyDescriptor.Get(), position->second);
        m_folderByWatch.erase(position->second);
        return m_watchByFolder.erase(position);
    };

    if(const auto own = m_watchByFolder.find(folder); own != m_watchByFolder.end())
    {
        forgetWatch(own);
    }
    for(auto position = m_watchByFolder.lower_bound(prefix);
        position != m_watchByFolder.end() && isBelow(position->first);)
    {
        position = forgetWatch(position);
    }
    for(auto position = m_fileSizes.lower_bound(prefix); position != m_fileSizes.end() && isBelow(position->first);)
    {
        position = m_fileSizes.erase(position);
    }
}

void DirectoryWatcher::Pimpl::ForgetEverything()
{
    for(const auto& [watch, folder] : m_folderByWatch)
    {
        inotify_rm_watch(m_notifyDescriptor.Get(), watch);
    }
    m_folderByWatch.clear();
    m_watchByFolder.clear();
    m_fileSizes.clear();
}

DirectoryWatcher::Pimpl::ReadResult DirectoryWatcher::Pimpl::ReadEvents()
{
    // Room for many events at once; every event fits, since one is at most sizeof(inotify_event) + NAME_MAX + 1.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    bool changed = false;
    while(true)
    {
        const ssize_t length = read(m_notifyDescriptor.Get(), buffer, sizeof(buffer));
        if(length < 0)
        {
            if(errno == EINTR)
            {
                continue;
            }
            if(errno == EAGAIN || errno == EWOULDBLOCK)
            {
                break;
            }
            return ReadResult::Failed;
        }
        if(length == 0)
        {
            return ReadResult::Failed;
        }
        for(ssize_t offset = 0; offset < length;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Every event is handled, also after a change has been found, so that watches and sizes stay in step.
            changed = HandleEvent(*event) || changed;
            offset += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return changed ? ReadResult::Changed : ReadResult::NothingChanged;
}

bool DirectoryWatcher::Pimpl::HandleEvent(const inotify_event& event)
{
    if((event.mask & IN_Q_OVERFLOW) != 0)
    {
        // Events were lost, so the watches and sizes may no longer match the tree: start again from the disk.
        ForgetEverything();
        if(!WatchTree(m_rootFolder))
        {
            m_watching.store(false);
        }
        return true;
    }
    const auto watched = m_folderByWatch.find(event.wd);
    if((event.mask & IN_IGNORED) != 0)
    {
        // The kernel dropped the watch (its folder was deleted, or ForgetTree removed it).
        if(watched != m_folderByWatch.end())
        {
            const auto byFolder = m_watchByFolder.find(watched->second);
            if(byFolder != m_watchByFolder.end() && byFolder->second == event.wd)
            {
                m_watchByFolder.erase(byFolder);
            }
            m_folderByWatch.erase(watched);
        }
        return false;
    }
    if(watched == m_folderByWatch.end())
    {
        // A late event of a watch that has already been removed.
        return false;
    }
    // A copy: the handlers below change the maps.
    const std::string folder = watched->second;
    if((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0)
    {
        // A subfolder's parent reports its deletion or move; only the root has no watched parent. Once the root is
        // gone, nothing under its path is watched any more.
        if(folder == m_rootFolder)
        {
            ForgetEverything();
            m_watching.store(false);
            return true;
        }
        return false;
    }
    if(event.len == 0)
    {
        return false;
    }
    const std::string path = JoinPath(folder, event.name);
    const bool isFolder = (event.mask & IN_ISDIR) != 0;
    if((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0)
    {
        if(isFolder)
        {
            WatchTree(path);
        }
        else
        {
            RecordFileSize(path);
        }
        return true;
    }
    if((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0)
    {
        if(isFolder)
        {
            ForgetTree(path);
        }
        else
        {
            m_fileSizes.erase(path);
        }
        return true;
    }
    if((event.mask & IN_MODIFY) != 0 && !isFolder)
    {
        return HandleWrite(path);
    }
    return false;
}

bool DirectoryWatcher::Pimpl::HandleWrite(const std::string& path)
{
    // A write is a change only when it left the file with another size than the one recorded: rewriting a file
    // with contents of the same length is not reported.
    struct stat status = {};
    if(lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    {
        // Gone already: its deletion follows as an event of its own.
        return false;
    }
    const int64_t size = int64_t(status.st_size);
    const auto [entry, inserted] = m_fileSizes.try_emplace(path, size);
    if(inserted)
    {
        // A file whose size was not known (it appeared while its folder was being listed): count it as changed.
        return true;
    }
    if(entry->second == size)
    {
        return false;
    }
    entry->second = size;
    return true;
}

void DirectoryWatcher::Pimpl::RecordFileSize(const std::string& path)
{
    struct stat status = {};
    if(lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
    {
        m_fileSizes[path] = int64_t(status.st_size);
    }
}

DirectoryWatcher::DirectoryWatcher(const String& path, uint32_t settleMilliseconds)
    : m_path(path)
    , m_pimpl(std::make_unique<Pimpl>(path, &m_changed, settleMilliseconds))
{
    // Started here rather than in the private part's constructor, so that the thread never runs Run on an object
    // that is still being constructed.
    m_pimpl->Start();
}

DirectoryWatcher::~DirectoryWatcher()
{
    m_pimpl.reset();
}

bool DirectoryWatcher::HasChanged()
{
    return m_changed.WaitFor(0);
}

bool DirectoryWatcher::IsWatching() const
{
    return m_pimpl->IsWatching();
}

} // namespace orle
