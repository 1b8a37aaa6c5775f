#include "Support/XvfbServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace orle::window_test
{

namespace
{

// The parent's server, handed to the death-test children it runs again from the start.
constexpr const char* kInheritedDisplay = "ORLE_TEST_XVFB_DISPLAY";

} // namespace

std::unique_ptr<XvfbServer> XvfbServer::Start(uint32_t width, uint32_t height)
{
    // A death-test child uses its parent's server, which the parent stops; a server of its own would outlive it.
    const char* inherited = getenv(kInheritedDisplay);
    if(!GTEST_FLAG_GET(internal_run_death_test).empty() && inherited != nullptr)
    {
        std::unique_ptr<XvfbServer> server(new XvfbServer());
        server->m_displayName = inherited;
        return server;
    }

    int pipeFds[2];
    if(pipe2(pipeFds, O_CLOEXEC) != 0)
    {
        ADD_FAILURE() << "pipe2 failed: " << errno;
        return nullptr;
    }
    // Only the write end reaches the server, as its descriptor 3.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> arguments = {"Xvfb", "-displayfd", "3",   "-screen", "0",
                                          screen, "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    for(std::string& argument : arguments)
    {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    std::unique_ptr<XvfbServer> server(new XvfbServer());
    const int spawned = posix_spawnp(&server->m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if(spawned != 0)
    {
        close(pipeFds[0]);
        server->m_pid = -1;
        ADD_FAILURE() << "Xvfb could not be started (is the xvfb package installed?), error " << spawned;
        return nullptr;
    }

    // The server writes its display number and a line feed once it accepts connections.
    std::string number;
    pollfd readable{pipeFds[0], POLLIN, 0};
    while(number.empty() || number.back() != '\n')
    {
        if(poll(&readable, 1, 10000) <= 0)
        {
            break;
        }
        char buffer[16];
        const ssize_t count = read(pipeFds[0], buffer, sizeof(buffer));
        if(count <= 0)
        {
            break;
        }
        number.append(buffer, size_t(count));
    }
    close(pipeFds[0]);
    if(number.empty() || number.back() != '\n')
    {
        ADD_FAILURE() << "Xvfb did not report its display number";
        return nullptr;
    }
    number.pop_back();
    server->m_displayName = ":" + number;
    setenv(kInheritedDisplay, server->m_displayName.c_str(), 1);
    return server;
}

XvfbServer::~XvfbServer()
{
    if(m_pid > 0)
    {
        kill(m_pid, SIGTERM);
        int status = 0;
        while(waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
}

} // namespace orle::window_test
