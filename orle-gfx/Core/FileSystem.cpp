/*
 * Implements the entry rule shared by both file systems. GetEntryPath filters a URI by scheme,
 * then containment, then relativity. IsContainedPath checks the path text one component at a time.
 * LogRefusedPath writes the refusal line.
 */
#include "Core/FileSystem.h"

#include "Core/LogLevel.h"
#include "Core/Logger.h"

namespace orle
{

std::optional<String> FileSystem::GetEntryPath(const URI& entry, const char* functionName)
{
    if(!entry.GetScheme().empty() && entry.GetScheme() != "file")
    {
        return std::nullopt;
    }
    const String& path = entry.GetPath();
    // Containment is tested before relativity, so a path beginning with '/' is logged as refused;
    // the relativity failure below stays silent.
    if(!IsContainedPath(path))
    {
        LogRefusedPath(functionName, path);
        return std::nullopt;
    }
    if(!entry.IsRelativePath())
    {
        return std::nullopt;
    }
    return path;
}

bool FileSystem::IsContainedPath(std::string_view path)
{
    if(path.starts_with('/') || path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos)
    {
        return false;
    }
    size_t start = 0;
    // The loop runs while start <= size, so the last component is checked too: "a/.." yields "a"
    // and "..", and the empty path checks a single empty piece and passes.
    while(start <= path.size())
    {
        size_t end = path.find('/', start);
        if(end == std::string_view::npos)
        {
            end = path.size();
        }
        if(path.substr(start, end - start) == "..")
        {
            return false;
        }
        start = end + 1;
    }
    return true;
}

void FileSystem::LogRefusedPath(const char* functionName, std::string_view path)
{
    // A NUL byte would end the line early in most viewers of the log, so it is shown escaped.
    const String shown = String(path).Replace(std::string_view("\0", 1), "\\0");
    Logger::GetInstance().Log(LogLevel::ERRR, functionName, ": Refused entry '", shown,
                              "', its path leads outside the root of the file system.");
}

} // namespace orle
