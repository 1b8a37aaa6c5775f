#pragma once

// Starts the sampler tests' target program (vtapi-sampler-target) and ends it again: its workers spin in
// SamplerTargetOuter -> SamplerTargetMiddle -> SamplerTargetInner until its standard input closes.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace orle::test
{

// Owns the child process and the write end of its standard input. Used by one test thread.
class SamplerChild
{
public:
    // The exit code when the child was reaped by someone else (a sampler that waited for one of its threads).
    static constexpr int kReapedElsewhere = -2;

    // Starts the target with the given number of spinning workers (and the mode "deep" or "leaderexit") and waits, at
    // most 30 s, until it reports that every worker spins. Null on failure.
    static std::unique_ptr<SamplerChild> Start(const char* path, int workerCount, const char* mode = nullptr)
    {
        int input[2];
        int output[2];
        if(pipe2(input, O_CLOEXEC) != 0)
        {
            return nullptr;
        }
        if(pipe2(output, O_CLOEXEC) != 0)
        {
            close(input[0]);
            close(input[1]);
            return nullptr;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        const std::string count = std::to_string(workerCount);
        char* arguments[] = {const_cast<char*>(path), const_cast<char*>(count.c_str()), const_cast<char*>(mode),
                             nullptr};
        pid_t pid = 0;
        const int error = posix_spawn(&pid, path, &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        if(error != 0)
        {
            close(input[1]);
            close(output[0]);
            return nullptr;
        }
        std::unique_ptr<SamplerChild> child(new SamplerChild(pid, input[1]));
        const bool ready = WaitForReady(output[0]);
        close(output[0]);
        return ready ? std::move(child) : nullptr;
    }

    ~SamplerChild()
    {
        CloseInput();
        if(!m_waited)
        {
            if(Wait(10) == kTimedOut)
            {
                kill(m_pid, SIGKILL);
                static_cast<void>(Wait(10));
            }
        }
    }

    SamplerChild(const SamplerChild&) = delete;
    SamplerChild& operator=(const SamplerChild&) = delete;

    [[nodiscard]] pid_t GetPid() const { return m_pid; }

    // Closing the input makes the child stop its workers and exit.
    void CloseInput()
    {
        if(m_input >= 0)
        {
            close(m_input);
            m_input = -1;
        }
    }

    [[nodiscard]] bool WriteInput(const char* text) const
    {
        const size_t length = std::strlen(text);
        return m_input >= 0 && write(m_input, text, length) == static_cast<ssize_t>(length);
    }

    // Waits at most timeoutSeconds for the child to end; its exit code, kReapedElsewhere, or kTimedOut.
    static constexpr int kTimedOut = -1;
    int Wait(int timeoutSeconds)
    {
        for(int poll = 0; poll < timeoutSeconds * 1000; ++poll)
        {
            int status = 0;
            const pid_t waited = waitpid(m_pid, &status, WNOHANG);
            if(waited == m_pid)
            {
                m_waited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if(waited < 0)
            {
                m_waited = true;
                return kReapedElsewhere;
            }
            const timespec pause = {0, 1'000'000};
            nanosleep(&pause, nullptr);
        }
        return kTimedOut;
    }

    // The ids of the child's threads whose name starts with the prefix (all threads for an empty prefix).
    [[nodiscard]] std::vector<uint64_t> FindThreads(const std::string& namePrefix) const
    {
        std::vector<uint64_t> tids;
        const std::string taskPath = "/proc/" + std::to_string(m_pid) + "/task";
        DIR* directory = opendir(taskPath.c_str());
        if(directory == nullptr)
        {
            return tids;
        }
        while(const dirent* entry = readdir(directory))
        {
            if(entry->d_name[0] < '0' || entry->d_name[0] > '9')
            {
                continue;
            }
            const std::string commPath = taskPath + "/" + entry->d_name + "/comm";
            FILE* file = std::fopen(commPath.c_str(), "r");
            if(file == nullptr)
            {
                continue;
            }
            char name[64] = {};
            const bool read = std::fgets(name, sizeof(name), file) != nullptr;
            std::fclose(file);
            if(read && std::string(name).starts_with(namePrefix))
            {
                tids.push_back(std::stoull(entry->d_name));
            }
        }
        closedir(directory);
        std::sort(tids.begin(), tids.end());
        return tids;
    }

private:
    SamplerChild(pid_t pid, int input)
        : m_pid(pid)
        , m_input(input)
    {
    }

    static bool WaitForReady(int fd)
    {
        std::string text;
        for(;;)
        {
            pollfd entry = {fd, POLLIN, 0};
            if(::poll(&entry, 1, 30'000) <= 0)
            {
                return false;
            }
            char buffer[64];
            const ssize_t count = read(fd, buffer, sizeof(buffer));
            if(count <= 0)
            {
                return false;
            }
            text.append(buffer, static_cast<size_t>(count));
            if(text.find("ready\n") != std::string::npos)
            {
                return true;
            }
        }
    }

    pid_t m_pid;
    int m_input;
    bool m_waited = false;
};

} // namespace orle::test
