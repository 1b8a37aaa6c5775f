#include "Core/SpecialLocationResolver.h"

#include "Core/Logger.h"
#include "Platform/ProcessEnvironment.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace orle
{

namespace
{

constexpr const char* kFunctionName = "orle::File::GetSpecialLocation";

std::string ReadUserDatabaseHome()
{
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    if(bufferSize <= 0)
    {
        bufferSize = 16384;
    }
    std::vector<char> buffer(size_t(bufferSize), '\0');
    passwd entry = {};
    passwd* found = nullptr;
    if(getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
       found->pw_dir == nullptr)
    {
        return {};
    }
    return found->pw_dir;
}

const SpecialLocationResolver::SystemQueries kSystemQueries = {&GetExecutablePath, &ReadUserDatabaseHome};

std::atomic<const SpecialLocationResolver::SystemQueries*> g_queries{&kSystemQueries};

void LogFailure(const char* text)
{
    Logger::GetInstance().Log(LogLevel::WARN, kFunctionName, text);
}

// text as a folder path: '\' turned into '/' and exactly one '/' at the end (the empty text gives "/"). The system
// texts here never end in '/' except the root, which would otherwise get a second one.
File AsFolder(std::string_view text)
{
    String path(text);
    if(path.empty() || path.back() != '/')
    {
        path += '/';
    }
    return File(path);
}

// The value of an environment variable when it is set to an absolute path; empty otherwise.
String AbsolutePathFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if(value == nullptr || value[0] != '/')
    {
        return String();
    }
    return String::FromUTF8(value);
}

String GetHome(const SpecialLocationResolver::SystemQueries& queries)
{
    String home = AbsolutePathFromEnvironment("HOME");
    if(home.empty())
    {
        home = String(queries.userDatabaseHome());
    }
    return home;
}

// $variable when it is an absolute path, else the home folder joined with belowHome; the empty path without a
// home.
File GetBaseFolder(const char* variable, std::string_view belowHome, const String& home)
{
    const String value = AbsolutePathFromEnvironment(variable);
    if(!value.empty())
    {
        return AsFolder(value);
    }
    if(home.empty())
    {
        return File();
    }
    return AsFolder(home).Join(belowHome);
}

// The value assigned in one line of user-dirs.dirs, in the shell syntax the file uses: a double-quoted text in
// which a backslash takes the next character literally, or else the bare rest of the line.
String ParseAssignedValue(std::string_view value)
{
    if(value.empty() || value.front() != '"')
    {
        const size_t end = value.find_first_of(" \t\r");
        return String(value.substr(0, end));
    }
    String parsed;
    for(size_t index = 1; index < value.size() && value[index] != '"'; ++index)
    {
        if(value[index] == '\\' && index + 1 < value.size())
        {
            ++index;
        }
        parsed += value[index];
    }
    return parsed;
}

// XDG_DOCUMENTS_DIR as the user's user-dirs.dirs sets it (the last assignment wins, as in the shell), with a leading
// "$HOME" replaced by home. Empty when the file or the entry is missing, or the value is neither absolute nor
// relative to "$HOME" (the only two forms the file may hold).
String ReadDocumentsEntry(const File& configFolder, const String& home)
{
    std::ifstream file(configFolder.Join("user-dirs.dirs").GetPath());
    if(!file.is_open())
    {
        return String();
    }
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    constexpr std::string_view kHomeVariable = "$HOME";
    String documents;
    std::string line;
    while(std::getline(file, line))
    {
        std::string_view text = line;
        text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t")));
        if(text.substr(0, kKey.size()) != kKey)
        {
            continue;
        }
        const String value = ParseAssignedValue(text.substr(kKey.size()));
        if(value.substr(0, kHomeVariable.size()) == kHomeVariable &&
           (value.size() == kHomeVariable.size() || value[kHomeVariable.size()] == '/'))
        {
            documents = home.empty() ? String() : String(home + value.substr(kHomeVariable.size()));
        }
        else if(!value.empty() && value.front() == '/')
        {
            documents = value;
        }
        else
        {
            documents.clear();
        }
    }
    return documents;
}

File GetDocumentsFolder(const SpecialLocationResolver::SystemQueries& queries)
{
    const String home = GetHome(queries);
    const File configFolder = GetBaseFolder("XDG_CONFIG_HOME", ".config/", home);
    if(!configFolder.GetPath().empty())
    {
        const String documents = ReadDocumentsEntry(configFolder, home);
        if(!documents.empty())
        {
            return AsFolder(documents);
        }
    }
    if(home.empty())
    {
        return File();
    }
    return AsFolder(home).Join("Documents/");
}

File GetWorkingFolder()
{
    char* folder = getcwd(nullptr, 0);
    const String text = folder != nullptr ? String::FromUTF8(folder) : String();
    std::free(folder);
    return AsFolder(text);
}

File GetExecutableFile(const SpecialLocationResolver::SystemQueries& queries, const char* failureText)
{
    const std::string path = queries.executablePath();
    if(path.empty())
    {
        LogFailure(failureText);
        return File();
    }
    return File(path);
}

// A folder that is empty when the system could not name it, with its failure logged.
File Checked(File folder, const char* failureText)
{
    if(folder.GetPath().empty())
    {
        LogFailure(failureText);
    }
    return folder;
}

} // namespace

File SpecialLocationResolver::Resolve(SpecialLocation kind)
{
    const SystemQueries& queries = *g_queries.load(std::memory_order_acquire);
    switch(kind)
    {
        case SpecialLocation::CurrentDirectory:
            return GetWorkingFolder();
        case SpecialLocation::CurrentModuleFile:
            return GetExecutableFile(queries, ": Failed resolving current module path.");
        case SpecialLocation::CurrentModuleFolder:
            return Resolve(SpecialLocation::CurrentModuleFile).GetDirectory();
        case SpecialLocation::CurrentExecutableFile:
            return GetExecutableFile(queries, ": Failed resolving current executable path.");
        case SpecialLocation::CurrentExecutableFolder:
            return Resolve(SpecialLocation::CurrentExecutableFile).GetDirectory();
        case SpecialLocation::UserDocuments:
            return Checked(GetDocumentsFolder(queries), ": Failed resolving user documents path.");
        case SpecialLocation::UserApplicationData:
            return Checked(GetBaseFolder("XDG_CONFIG_HOME", ".config/", GetHome(queries)),
                           ": Failed resolving user application data path.");
        case SpecialLocation::LocalUserApplicationData:
            return Checked(GetBaseFolder("XDG_DATA_HOME", ".local/share/", GetHome(queries)),
                           ": Failed resolving local user application data path.");
        case SpecialLocation::GlobalApplicationData:
            // The machine-wide, writable state of programs (the counterpart of a shared program-data folder).
            return File("/var/lib/");
        case SpecialLocation::TemporaryFolder:
        {
            const String folder = AbsolutePathFromEnvironment("TMPDIR");
            return AsFolder(folder.empty() ? String("/tmp") : folder);
        }
        case SpecialLocation::SystemFolder:
            // The folder of the system's own libraries, as the system folder is elsewhere.
            return File("/usr/lib/");
        case SpecialLocation::GlobalApplications:
            // Where the programs installed for every user are found.
            return File("/usr/bin/");
        case SpecialLocation::GlobalApplicationsX86:
            // The second place for programs: self-contained add-on packages, each in a folder of its own.
            return File("/opt/");
        case SpecialLocation::Resources:
            return Resolve(SpecialLocation::CurrentModuleFolder).Join("Resources/");
        case SpecialLocation::UserCache:
            return Checked(GetBaseFolder("XDG_CACHE_HOME", ".cache/", GetHome(queries)),
                           ": Failed resolving user cache path.");
        case SpecialLocation::UserHome:
        {
            const String home = GetHome(queries);
            return Checked(home.empty() ? File() : AsFolder(home), ": Failed resolving user home path.");
        }
    }
    return File();
}

void SpecialLocationResolver::SetSystemQueriesForTesting(const SystemQueries* queries)
{
    g_queries.store(queries != nullptr ? queries : &kSystemQueries, std::memory_order_release);
}

} // namespace orle
