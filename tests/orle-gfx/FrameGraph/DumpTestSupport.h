#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orle::framegraph_test
{

// Whether a program of that name lies on the command search path, as "dot" and "tiffinfo" must for the tests that
// run them.
[[nodiscard]] inline bool IsProgramOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    size_t start = 0;
    while(start <= folders.size())
    {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if(end > start && access(candidate.c_str(), X_OK) == 0)
        {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Runs a program from the command search path with these arguments (the first is its name), its standard output
// going into `outputFile` (none: inherited), and waits for it. Its exit code; none when it could not be started or
// did not exit normally.
[[nodiscard]] inline std::optional<int> RunProgram(std::vector<std::string> arguments,
                                                   const std::string& outputFile = "")
{
    std::vector<char*> pointers;
    for(std::string& argument : arguments)
    {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if(!outputFile.empty())
    {
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    pid_t process = 0;
    const int spawned = posix_spawnp(&process, pointers.front(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if(spawned != 0)
    {
        return std::nullopt;
    }
    int status = 0;
    if(waitpid(process, &status, 0) != process || !WIFEXITED(status))
    {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

// Replaces the command search path while it exists.
class ScopedSearchPath
{
public:
    explicit ScopedSearchPath(const std::string& path)
    {
        const char* previous = std::getenv("PATH");
        if(previous != nullptr)
        {
            m_previous = previous;
        }
        setenv("PATH", path.c_str(), 1);
    }

    ~ScopedSearchPath()
    {
        if(m_previous)
        {
            setenv("PATH", m_previous->c_str(), 1);
        }
        else
        {
            unsetenv("PATH");
        }
    }

    ScopedSearchPath(const ScopedSearchPath&) = delete;
    ScopedSearchPath& operator=(const ScopedSearchPath&) = delete;

private:
    std::optional<std::string> m_previous;
};

// Puts an executable shell script named `name` into `folder`.
inline void WriteScript(const std::string& folder, const std::string& name, const std::string& body)
{
    const std::filesystem::path path = std::filesystem::path(folder) / name;
    std::filesystem::create_directories(path.parent_path());
    FILE* file = std::fopen(path.c_str(), "w");
    if(file != nullptr)
    {
        std::fputs(("#!/bin/sh\n" + body).c_str(), file);
        std::fclose(file);
    }
    chmod(path.c_str(), 0700);
}

} // namespace orle::framegraph_test
