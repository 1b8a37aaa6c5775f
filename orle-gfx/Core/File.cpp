#include "Core/File.h"

#include "Core/DetachedProcess.h"
#include "Core/InputStreamFile.h"
#include "Core/Logger.h"
#include "Core/OutputStreamFile.h"
#include "Core/SpecialLocationResolver.h"
#include "Core/SystemErrorMessage.h"
#include "Platform/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace orle
{

// Byte positions are used throughout this file where the rules speak of character positions. Every search here is
// for '/', '.', ":/" or "/../", and in UTF-8 such 7-bit bytes never occur inside a multi-byte character, so a byte
// position found this way is always a character boundary and cutting there equals cutting at the character index.

namespace
{

constexpr std::string_view kParentReference = "/../";

// The characters MakeValidFileName replaces: those that no file name may hold on one of the systems the viewer's
// files travel to, and '#', which would start the fragment of a URI naming the file.
constexpr std::string_view kInvalidFileNameCharacters = "\\/:*?\"<>|#";

// A path text in the quoted form the standard library writes for filesystem paths: in double quotes, with a
// backslash before every double quote or backslash inside.
String QuotedPath(const std::filesystem::path& path)
{
    std::ostringstream stream;
    stream << std::quoted(path.string());
    return String(stream.str());
}

bool IsExistingFolder(const String& platformPath)
{
    struct stat status = {};
    return stat(platformPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsExecutableFile(const String& platformPath)
{
    struct stat status = {};
    return stat(platformPath.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(platformPath.c_str(), X_OK) == 0;
}

// What ScanForChildren makes of one directory entry.
enum class EntryKind
{
    File,         // anything that is not a folder (regular files, devices, dangling links, ...)
    Folder,       // a folder, listed and descended into
    LinkedFolder, // a link to a folder: listed as a folder, but not descended into, so link cycles end
};

EntryKind ClassifyEntry(int folderDescriptor, const dirent& entry)
{
    if(entry.d_type == DT_DIR)
    {
        return EntryKind::Folder;
    }
    if(entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
    {
        return EntryKind::File;
    }
    // Some file systems do not report the type in the entry; ask for it without following a link first.
    struct stat status = {};
    if(entry.d_type == DT_UNKNOWN)
    {
        if(fstatat(folderDescriptor, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        {
            return EntryKind::File;
        }
        if(S_ISDIR(status.st_mode))
        {
            return EntryKind::Folder;
        }
        if(!S_ISLNK(status.st_mode))
        {
            return EntryKind::File;
        }
    }
    if(fstatat(folderDescriptor, entry.d_name, &status, 0) == 0 && S_ISDIR(status.st_mode))
    {
        return EntryKind::LinkedFolder;
    }
    return EntryKind::File;
}

struct FolderCloser
{
    void operator()(DIR* folder) const { closedir(folder); }
};

} // namespace

// ---- Construction and text operations ----

File::File(const char* path)
    : m_path(NormalizeSeparators(path != nullptr ? std::string_view(path) : std::string_view()))
{
}

File::File(std::string_view path)
    : m_path(NormalizeSeparators(path))
{
}

File::File(const String& path)
    : File(std::string_view(path))
{
}

File::File(const std::string& path)
    : File(std::string_view(path))
{
}

String File::NormalizeSeparators(std::string_view path)
{
    String normalized(path);
    std::replace(normalized.begin(), normalized.end(), '\\', '/');
    return normalized;
}

bool File::IsDirectoryPath() const
{
    return m_path.empty() || m_path.back() == '/';
}

bool File::IsAbsolute() const
{
    return (!m_path.empty() && m_path.front() == '/') || m_path.find(":/") != std::string::npos;
}

String File::GetFileName() const
{
    if(IsDirectoryPath())
    {
        return String();
    }
    const size_t slash = m_path.rfind('/');
    return slash == std::string::npos ? m_path : String(m_path.substr(slash + 1));
}

String File::GetFileNameWithoutExtension() const
{
    String name = GetFileName();
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : String(name.substr(0, dot));
}

String File::GetExtension() const
{
    const String name = GetFileName();
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? String() : String(name.substr(dot + 1)).ToLowerCase();
}

const String& File::GetExtensionSeparator()
{
    static const String kSeparator(".");
    return kSeparator;
}

String File::GetFolderName() const
{
    if(!IsDirectoryPath() || m_path.empty())
    {
        return String();
    }
    const std::string_view withoutSlash = std::string_view(m_path).substr(0, m_path.size() - 1);
    const size_t slash = withoutSlash.rfind('/');
    return slash == std::string_view::npos ? String() : String(withoutSlash.substr(slash + 1));
}

File File::GetDirectory() const
{
    if(IsDirectoryPath())
    {
        return *this;
    }
    const size_t slash = m_path.rfind('/');
    return slash == std::string::npos ? File() : File(std::string_view(m_path).substr(0, slash + 1));
}

File File::GetContainingFolder() const
{
    std::string_view text = m_path;
    if(IsDirectoryPath())
    {
        if(text.empty())
        {
            return File();
        }
        text.remove_suffix(1);
    }
    const size_t slash = text.rfind('/');
    return slash == std::string_view::npos ? File() : File(text.substr(0, slash + 1));
}

File File::Join(std::string_view child) const
{
    String joined = m_path;
    if(!IsDirectoryPath())
    {
        joined += '/';
    }
    // The child's separators are normalised before parent references are collapsed, so that a child written with
    // '\' (such as "..\x") collapses like its '/' form.
    joined += NormalizeSeparators(child);
    File result;
    result.m_path = std::move(joined);
    return result.CollapseParentReferences();
}

File File::CollapseParentReferences() const
{
    std::string path = m_path;
    size_t reference = path.find(kParentReference);
    while(reference != std::string::npos)
    {
        const std::string_view before = std::string_view(path).substr(0, reference);
        const size_t slash = before.rfind('/');
        std::string kept;
        if(slash != std::string_view::npos)
        {
            kept = before.substr(0, slash + 1);
        }
        else if(reference == 0)
        {
            // "/../x": there is no component before the reference, only the root, and the root stays.
            kept = "/";
        }
        path = kept + path.substr(reference + kParentReference.size());
        reference = path.find(kParentReference);
    }
    File result;
    result.m_path = String(std::move(path));
    return result;
}

File File::MakeAbsolute() const
{
    if(IsAbsolute())
    {
        return CollapseParentReferences();
    }
    return GetSpecialLocation(SpecialLocation::CurrentDirectory).Join(m_path);
}

File File::ChangeExtension(std::string_view newExtension) const
{
    if(IsDirectoryPath())
    {
        return *this;
    }
    String path = GetDirectory().m_path;
    path += GetFileNameWithoutExtension();
    path += GetExtensionSeparator();
    path += newExtension;
    return File(path);
}

String File::MakeValidFileName(std::string_view name)
{
    String valid(name);
    for(char& character : valid)
    {
        if(kInvalidFileNameCharacters.find(character) != std::string_view::npos)
        {
            character = '_';
        }
    }
    return valid;
}

File File::GetCommonFolder(const File& path1, const File& path2)
{
    if(path1.m_path.find('/') == std::string::npos)
    {
        Logger::GetInstance().Log(LogLevel::WARN, FormatFunctionPrefix("orle::File::GetCommonFolder"), ": Path1 '",
                                  path1.m_path, "' is not a valid path.");
        return File();
    }
    if(path2.m_path.find('/') == std::string::npos)
    {
        Logger::GetInstance().Log(LogLevel::WARN, FormatFunctionPrefix("orle::File::GetCommonFolder"), ": Path2 '",
                                  path2.m_path, "' is not a valid path.");
        return File();
    }
    const auto mismatch =
        std::mismatch(path1.m_path.begin(), path1.m_path.begin() + std::min(path1.m_path.size(), path2.m_path.size()),
                      path2.m_path.begin());
    const std::string_view common(path1.m_path.data(), size_t(mismatch.first - path1.m_path.begin()));
    const size_t slash = common.rfind('/');
    return slash == std::string_view::npos ? File() : File(common.substr(0, slash + 1));
}

String File::GetRelativePath(const File& from, const File& to)
{
    const File common = GetCommonFolder(from, to);
    if(common.m_path.empty())
    {
        return String();
    }
    const size_t commonLength = common.m_path.size();
    const std::string_view fromRest = std::string_view(from.m_path).substr(commonLength);
    String relative;
    for(size_t steps = size_t(std::count(fromRest.begin(), fromRest.end(), '/')); steps > 0; --steps)
    {
        relative += "../";
    }
    relative += std::string_view(to.m_path).substr(commonLength);
    return relative;
}

String File::GetPlatformPath() const
{
    return MakeAbsolute().m_path;
}

// ---- Disk operations ----

bool File::Exists() const
{
    if(m_path.empty())
    {
        return false;
    }
    struct stat status = {};
    return stat(GetPlatformPath().c_str(), &status) == 0;
}

int64_t File::GetFileSize() const
{
    if(IsDirectoryPath())
    {
        return 0;
    }
    struct stat status = {};
    if(stat(GetPlatformPath().c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    {
        return -1;
    }
    return int64_t(status.st_size);
}

bool File::Create() const
{
    if(m_path.empty())
    {
        return false;
    }
    if(Exists())
    {
        return true;
    }
    if(IsDirectoryPath())
    {
        // Not checked: when a parent is missing, the creation below fails and reports it.
        static_cast<void>(GetContainingFolder().Create());
        const String platformPath = GetPlatformPath();
        if(mkdir(platformPath.c_str(), 0700) == 0)
        {
            return true;
        }
        const int error = errno;
        // Another thread or process may have created the folder since Exists looked; it is there, as asked.
        if(error == EEXIST && IsExistingFolder(platformPath))
        {
            return true;
        }
        Logger::GetInstance().Log(LogLevel::WARN, "orle::File::Create", ": Failed creating '", platformPath,
                                  "' (error: '", GetSystemErrorMessage(uint32_t(error)), "').");
        return false;
    }
    static_cast<void>(GetDirectory().Create());
    // O_CREAT without O_TRUNC: a file that appeared since Exists looked keeps its contents.
    const int descriptor = open(GetPlatformPath().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if(descriptor < 0)
    {
        return false;
    }
    close(descriptor);
    return true;
}

bool File::CopyTo(const File& destination) const
{
    if(!Exists())
    {
        Logger::GetInstance().Log(LogLevel::WARN, FormatFunctionPrefix("orle::File::CopyTo"),
                                  ": Cannot copy a file that doesn't exist.");
        return false;
    }
    if(IsDirectoryPath() != destination.IsDirectoryPath())
    {
        Logger::GetInstance().Log(LogLevel::WARN, FormatFunctionPrefix("orle::File::CopyTo"),
                                  ": Cannot copy files as directories or vice-versa.");
        return false;
    }
    // Not checked: a destination folder that cannot be created makes the copy fail and report it.
    static_cast<void>(destination.GetDirectory().Create());
    const std::filesystem::path source(GetPlatformPath().c_str());
    const std::filesystem::path target(destination.GetPlatformPath().c_str());
    std::error_code error;
    std::filesystem::copy(source, target,
                          std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive,
                          error);
    if(error)
    {
        Logger::GetInstance().Log(LogLevel::WARN, FormatFunctionPrefix("orle::File::CopyTo"), ": Could not copy file '",
                                  QuotedPath(source), "' to '", QuotedPath(target), "'. Error ", error.value(), ": ",
                                  error.message());
        return false;
    }
    return true;
}

bool File::DeleteFile() const
{
    if(m_path.empty())
    {
        return true;
    }
    String platformPath = GetPlatformPath();
    // Without its trailing '/' a link to a folder is looked at (and removed) as the link itself; with it, the
    // system would follow the link, and the removal would empty the folder it points to.
    while(platformPath.size() > 1 && platformPath.back() == '/')
    {
        platformPath.pop_back();
    }
    // Not Exists: that follows links, and a dangling link would then stay behind although the call promises that
    // nothing is left at the path.
    struct stat status = {};
    if(lstat(platformPath.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR))
    {
        return true;
    }
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(platformPath.c_str()), error);
    if(error)
    {
        Logger::GetInstance().Log(LogLevel::WARN, FormatFunctionPrefix("orle::File::DeleteFile"),
                                  ": Could not delete file '", m_path, "'. Error ", error.value(), ": ",
                                  error.message());
        return false;
    }
    return true;
}

std::optional<std::vector<File>> File::ScanForChildren(std::string_view filter, bool recursive) const
{
    if(!IsDirectoryPath())
    {
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::File::ScanForChildren"), ": '", m_path,
                                  "' is not a directory, cannot scan for child files");
        return std::nullopt;
    }
    if(m_path.empty() || !Exists())
    {
        return std::nullopt;
    }
    std::vector<String> extensions = String(filter).Split(";");
    if(extensions.size() == 1 && extensions.front().empty())
    {
        extensions.clear();
    }
    const bool takesEveryFile = filter == "*";

    std::unique_ptr<DIR, FolderCloser> folder(opendir(GetPlatformPath().c_str()));
    if(folder == nullptr)
    {
        const int error = errno;
        // The folder vanished since Exists looked: it has no children.
        if(error == ENOENT)
        {
            return std::vector<File>();
        }
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::File::ScanForChildren"),
                                  ": Cannot find first child file in directory '", m_path,
                                  "'. Error: ", DescribeSystemError(error));
        return std::nullopt;
    }

    std::vector<File> children;
    const int folderDescriptor = dirfd(folder.get());
    while(const dirent* entry = readdir(folder.get()))
    {
        const std::string_view name = entry->d_name;
        if(name == "." || name == "..")
        {
            continue;
        }
        const EntryKind kind = ClassifyEntry(folderDescriptor, *entry);
        if(kind == EntryKind::File)
        {
            File candidate = Join(name);
            if(takesEveryFile ||
               std::find(extensions.begin(), extensions.end(), candidate.GetExtension()) != extensions.end())
            {
                children.push_back(std::move(candidate));
            }
            continue;
        }
        const File childFolder = Join(String(name) + "/");
        if(extensions.empty())
        {
            children.push_back(childFolder);
        }
        if(recursive && kind == EntryKind::Folder)
        {
            std::optional<std::vector<File>> grandchildren = childFolder.ScanForChildren(filter, true);
            if(grandchildren.has_value())
            {
                children.insert(children.end(), std::make_move_iterator(grandchildren->begin()),
                                std::make_move_iterator(grandchildren->end()));
            }
        }
    }
    return children;
}

uint64_t File::GetDriveAvailableSpace() const
{
    struct statvfs space = {};
    if(statvfs(GetPlatformPath().c_str(), &space) != 0)
    {
        Logger::GetInstance().Log(LogLevel::WARN, FormatFunctionPrefix("orle::File::GetDriveAvailableSpace"),
                                  ": Cannot get space info for file '", m_path,
                                  "'. Reporting as not available for writing.");
        return 0;
    }
    // f_bavail counts the blocks an unprivileged user may still take, which excludes those reserved for root.
    return uint64_t(space.f_bavail) * uint64_t(space.f_frsize);
}

std::optional<DateTime> File::GetModificationTime() const
{
    const String platformPath = GetPlatformPath();
    struct stat status = {};
    if(stat(platformPath.c_str(), &status) != 0)
    {
        const int error = errno;
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::File::GetModificationTime",
                                  ": Failed retreiving attributes for file '", platformPath,
                                  "'. Error: ", GetSystemErrorMessage(uint32_t(error)));
        return std::nullopt;
    }
    DateTime time;
    if(!DateTime::FromSecondsSinceEpoch(int64_t(status.st_mtim.tv_sec), uint16_t(status.st_mtim.tv_nsec / 1000000),
                                        time))
    {
        // The time lies outside the years a DateTime can hold; the system reports such a value as an overflow.
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::File::GetModificationTime",
                                  ": Failed converting file time to system time for file '", platformPath,
                                  "'. Error: ", GetSystemErrorMessage(uint32_t(EOVERFLOW)));
        return std::nullopt;
    }
    return time;
}

std::optional<std::vector<uint8_t>> File::ReadAllBytes() const
{
    std::unique_ptr<InputStream> stream = InputStreamFile::Open(*this);
    if(stream == nullptr)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Reading all contents of file '", m_path,
                                  "' failed, the file is not available.");
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(size_t(stream->GetSize()));
    const bool complete = stream->ReadAll(bytes.data(), bytes.size());
    stream.reset();
    if(!complete)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Reading all contents of file '", m_path, "' failed.");
        return std::nullopt;
    }
    return bytes;
}

std::optional<String> File::ReadAllText() const
{
    std::optional<std::vector<uint8_t>> bytes = ReadAllBytes();
    if(!bytes.has_value())
    {
        return std::nullopt;
    }
    const auto end = std::find(bytes->begin(), bytes->end(), uint8_t(0));
    return String(reinterpret_cast<const char*>(bytes->data()), size_t(end - bytes->begin()));
}

bool File::WriteAllBytes(const void* data, size_t count) const
{
    std::unique_ptr<OutputStreamFile> stream = OutputStreamFile::Open(*this);
    if(stream == nullptr)
    {
        Logger::GetInstance().Log(LogLevel::WARN, "Writing contents to file '", m_path,
                                  "' failed, no output stream could be created.");
        return false;
    }
    const bool written = stream->Write(data, count) == count;
    // The close counts as part of the write: bytes still in the buffer reach the disk only there, and a full disk
    // shows only then.
    const bool closed = stream->Close();
    if(!written || !closed)
    {
        Logger::GetInstance().Log(LogLevel::WARN, "Writing contents to file '", m_path,
                                  "' failed, error writing contents.");
        return false;
    }
    return true;
}

bool File::Launch(std::string_view parameters) const
{
    if(!Exists())
    {
        return false;
    }
    const String target = GetPlatformPath();
    // The program gets its arguments as a vector and no shell ever sees them, so nothing in a path or a parameter
    // is interpreted. xdg-open takes exactly one argument, so parameters can only go to a program run directly.
    std::vector<std::string> arguments;
    if(!parameters.empty() && IsExecutableFile(target))
    {
        arguments = {target, std::string(parameters)};
    }
    else
    {
        arguments = {"xdg-open", target};
    }
    return StartDetachedProcess(arguments) == 0;
}

File File::GetSpecialLocation(SpecialLocation kind)
{
    return SpecialLocationResolver::Resolve(kind);
}

} // namespace orle
