#include "Core/DetachedProcess.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <vector>

// The environment handed to the programs started here: the viewer's own.
extern char** environ;

namespace orle
{

namespace
{

// Waits for the program on a thread of its own, because it may run for as long as the user keeps it open.
void ReapInBackground(pid_t processId)
{
    try
    {
        std::thread(
            [processId]
            {
                int status = 0;
                while(waitpid(processId, &status, 0) < 0 && errno == EINTR)
                {
                }
            })
            .detach();
    }
    catch(const std::system_error&)
    {
        // Without a thread the ended program stays a zombie until the viewer exits; the start itself succeeded.
    }
}

} // namespace

int StartDetachedProcess(std::span<const std::string> arguments)
{
    if(arguments.empty())
    {
        return EINVAL;
    }
    // posix_spawnp takes char* const[] but changes nothing behind the pointers.
    std::vector<char*> pointers;
    pointers.reserve(arguments.size() + 1);
    for(const std::string& argument : arguments)
    {
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    pid_t processId = 0;
    const int error = posix_spawnp(&processId, pointers.front(), nullptr, nullptr, pointers.data(), environ);
    if(error != 0)
    {
        return error;
    }
    ReapInBackground(processId);
    return 0;
}

} // namespace orle
