#include "App/CacheFolder.h"

#include "App/AppConfig.h"
#include "Core/Logger.h"
#include "Core/SystemErrorMessage.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orle
{

namespace
{

// Session folders hold a few levels of data files; a tree deeper than this was not made by a session.
constexpr int kMaxRemovalDepth = 32;

struct DirectoryCloser
{
    void operator()(DIR* directory) const { closedir(directory); }
};

// An open folder; closing it closes its descriptor too.
using ScopedDirectory = std::unique_ptr<DIR, DirectoryCloser>;

// Opens the folder name inside the folder parent (or the path name when parent is AT_FDCWD) without following a
// link at the last step. Null on failure, with errno telling why (ELOOP or ENOTDIR for a link).
ScopedDirectory OpenFolderNoFollow(int parent, const char* name)
{
    const int descriptor = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if(descriptor < 0)
    {
        return nullptr;
    }
    DIR* directory = fdopendir(descriptor);
    if(directory == nullptr)
    {
        const int error = errno;
        close(descriptor);
        errno = error;
    }
    return ScopedDirectory(directory);
}

// The names in an open folder, without "." and "..". Collected before anything is deleted, so that deleting never
// disturbs the listing.
std::vector<std::string> ListNames(DIR* directory)
{
    std::vector<std::string> names;
    while(const dirent* entry = readdir(directory))
    {
        const std::string_view name = entry->d_name;
        if(name != "." && name != "..")
        {
            names.emplace_back(name);
        }
    }
    return names;
}

void LogRemovalFailure(const std::string& path, int error)
{
    Logger::GetInstance().Log(LogLevel::WARN, "orle::ClearSessionFolders: Cannot remove '", path, "' (error: '",
                              GetSystemErrorMessage(uint32_t(error)), "').");
}

// Removes the entry name of the folder parent: a link or file with unlinkat, a folder with everything below it.
// Works on descriptors throughout, so that a folder replaced by a link on the way is removed as the link and never
// followed. Stays on the file system device. path names the entry in log lines only.
bool RemoveEntry(int parent, const std::string& name, const std::string& path, dev_t device, int depth)
{
    struct stat status = {};
    if(fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    {
        if(errno == ENOENT)
        {
            return true;
        }
        LogRemovalFailure(path, errno);
        return false;
    }
    if(!S_ISDIR(status.st_mode))
    {
        if(unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT)
        {
            LogRemovalFailure(path, errno);
            return false;
        }
        return true;
    }
    if(status.st_dev != device)
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::ClearSessionFolders: '", path,
                                  "' is on another file system; it is left in place.");
        return false;
    }
    if(depth >= kMaxRemovalDepth)
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::ClearSessionFolders: '", path,
                                  "' lies too deep for a session folder; it is left in place.");
        return false;
    }
    const ScopedDirectory folder = OpenFolderNoFollow(parent, name.c_str());
    if(folder == nullptr)
    {
        if(errno == ELOOP || errno == ENOTDIR)
        {
            // Replaced by something else since fstatat looked: remove that as it is.
            return RemoveEntry(parent, name, path, device, depth + 1);
        }
        LogRemovalFailure(path, errno);
        return false;
    }
    bool removedAll = true;
    for(const std::string& child : ListNames(folder.get()))
    {
        removedAll = RemoveEntry(dirfd(folder.get()), child, path + "/" + child, device, depth + 1) && removedAll;
    }
    if(!removedAll)
    {
        return false;
    }
    if(unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    {
        LogRemovalFailure(path, errno);
        return false;
    }
    return true;
}

// The absolute path in one form, for comparing and for system calls: "." and empty components dropped, ".."
// resolved textually, no '/' at the end except for the root. Empty for a path that does not begin with '/'.
std::string NormalizeAbsolutePath(const File& folder)
{
    const String& text = folder.GetPath();
    if(text.empty() || text.front() != '/')
    {
        return {};
    }
    std::vector<std::string_view> components;
    std::string_view rest = text;
    while(!rest.empty())
    {
        const size_t end = rest.find('/');
        const std::string_view component = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if(component.empty() || component == ".")
        {
            continue;
        }
        if(component == "..")
        {
            if(!components.empty())
            {
                components.pop_back();
            }
            continue;
        }
        components.push_back(component);
    }
    std::string normalized;
    for(const std::string_view component : components)
    {
        normalized += '/';
        normalized += component;
    }
    return normalized.empty() ? std::string("/") : normalized;
}

// True when both paths name the same folder: the same text once normalised, or, when both exist, the same folder
// on disk (links followed, so a link to the home folder counts as the home folder).
bool IsSameFolder(const std::string& normalized, const File& other)
{
    const std::string otherNormalized = NormalizeAbsolutePath(other);
    if(otherNormalized.empty())
    {
        return false;
    }
    if(normalized == otherNormalized)
    {
        return true;
    }
    struct stat first = {};
    struct stat second = {};
    return stat(normalized.c_str(), &first) == 0 && stat(otherNormalized.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

String MakeSessionFolderName(const DateTime& time)
{
    return File::MakeValidFileName(time.ToString());
}

File MakeSessionFolder(const File& cacheFolder, const DateTime& time)
{
    return cacheFolder.Join(MakeSessionFolderName(time) + "/");
}

bool IsSessionFolderName(std::string_view name)
{
    constexpr std::string_view kPattern = "dddd-dd-ddTdd_dd_dd.dddZ";
    if(name.size() != kPattern.size())
    {
        return false;
    }
    for(size_t index = 0; index < kPattern.size(); ++index)
    {
        const bool matches =
            kPattern[index] == 'd' ? (name[index] >= '0' && name[index] <= '9') : name[index] == kPattern[index];
        if(!matches)
        {
            return false;
        }
    }
    return true;
}

const char* GetCacheFolderRefusal(const File& folder)
{
    const std::string normalized = NormalizeAbsolutePath(folder);
    if(normalized.empty())
    {
        return "it is not an absolute path";
    }
    if(IsSameFolder(normalized, File("/")))
    {
        return "it is the root folder";
    }
    if(IsSameFolder(normalized, File::GetSpecialLocation(SpecialLocation::UserHome)))
    {
        return "it is the home folder";
    }
    if(IsSameFolder(normalized, File::GetSpecialLocation(SpecialLocation::UserDocuments)))
    {
        return "it is the documents folder";
    }
    return nullptr;
}

bool PrepareCacheFolder(const File& folder)
{
    if(const char* refusal = GetCacheFolderRefusal(folder))
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::PrepareCacheFolder: Cache folder '", folder.GetPath(),
                                  "' is not used: ", refusal, ".");
        return false;
    }
    const std::string path = NormalizeAbsolutePath(folder);
    struct stat status = {};
    if(lstat(path.c_str(), &status) != 0 && errno == ENOENT && !File(path + "/").Create())
    {
        return false; // File::Create logged why.
    }
    const char* problem = nullptr;
    if(lstat(path.c_str(), &status) != 0)
    {
        problem = "it cannot be examined";
    }
    else if(S_ISLNK(status.st_mode))
    {
        problem = "it is a symbolic link";
    }
    else if(!S_ISDIR(status.st_mode))
    {
        problem = "it is not a folder";
    }
    else if(status.st_uid != geteuid())
    {
        problem = "it belongs to another user";
    }
    if(problem != nullptr)
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::PrepareCacheFolder: Cache folder '", folder.GetPath(),
                                  "' is not used: ", problem, ".");
        return false;
    }
    return true;
}

bool ClearSessionFolders(const File& folder)
{
    const std::string path = NormalizeAbsolutePath(folder);
    if(path.empty())
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::ClearSessionFolders: Cache folder '", folder.GetPath(),
                                  "' is not an absolute path; nothing is removed.");
        return false;
    }
    const ScopedDirectory cache = OpenFolderNoFollow(AT_FDCWD, path.c_str());
    if(cache == nullptr)
    {
        const int error = errno;
        if(error == ENOENT)
        {
            return true;
        }
        Logger::GetInstance().Log(LogLevel::WARN, "orle::ClearSessionFolders: Cannot open cache folder '", path,
                                  "' (error: '", GetSystemErrorMessage(uint32_t(error)), "'); nothing is removed.");
        return false;
    }
    struct stat status = {};
    if(fstat(dirfd(cache.get()), &status) != 0 || status.st_uid != geteuid())
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::ClearSessionFolders: Cache folder '", path,
                                  "' does not belong to the user; nothing is removed.");
        return false;
    }
    const int cacheDescriptor = dirfd(cache.get());
    bool removedAll = true;
    for(const std::string& name : ListNames(cache.get()))
    {
        // Only folders and links to anything bear session names by right; a file of that name is not ours.
        struct stat child = {};
        if(!IsSessionFolderName(name) || fstatat(cacheDescriptor, name.c_str(), &child, AT_SYMLINK_NOFOLLOW) != 0 ||
           !(S_ISDIR(child.st_mode) || S_ISLNK(child.st_mode)))
        {
            continue;
        }
        removedAll = RemoveEntry(cacheDescriptor, name, path + "/" + name, status.st_dev, 0) && removedAll;
    }
    return removedAll;
}

void ClearCacheOnShutdown(const AppConfig& config)
{
    if(config.clearCacheOnShutdown)
    {
        static_cast<void>(ClearSessionFolders(config.GetCacheFolder()));
    }
}

} // namespace orle
