#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace orle::shader_tool_test
{

// One run of orle-shader-tool with its standard output and standard error read through pipes, so that a test can
// wait for a line of output while the tool runs and then see everything it wrote and its exit code. The tool inherits
// the test's environment (the driver and the validation settings CTest sets).
//
// Owns the child process and the read ends of both pipes; a run not finished by the test is finished, to its end,
// when the object goes. Used by one test thread.
class ShaderToolProcess
{
public:
    // Null when the tool could not be started.
    [[nodiscard]] static std::unique_ptr<ShaderToolProcess> Start(const std::vector<std::string>& arguments)
    {
        std::array<int, 2> output{-1, -1};
        std::array<int, 2> errors{-1, -1};
        if(pipe2(output.data(), O_CLOEXEC) != 0)
        {
            return nullptr;
        }
        if(pipe2(errors.data(), O_CLOEXEC) != 0)
        {
            close(output[0]);
            close(output[1]);
            return nullptr;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
        std::string path = ORLE_SHADER_TOOL_PATH;
        std::vector<std::string> texts = arguments;
        std::vector<char*> argv{path.data()};
        for(std::string& text : texts)
        {
            argv.push_back(text.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        close(errors[1]);
        if(error != 0)
        {
            close(output[0]);
            close(errors[0]);
            return nullptr;
        }
        return std::unique_ptr<ShaderToolProcess>(new ShaderToolProcess(pid, output[0], errors[0]));
    }

    ~ShaderToolProcess() { (void)Finish(); }

    ShaderToolProcess(const ShaderToolProcess&) = delete;
    ShaderToolProcess& operator=(const ShaderToolProcess&) = delete;

    // Reads until the standard output holds the text; false when the tool closed its output first.
    [[nodiscard]] bool WaitForOutput(std::string_view text)
    {
        while(m_output.find(text) == std::string::npos)
        {
            if(!ReadSome())
            {
                return false;
            }
        }
        return true;
    }

    // Reads both streams to their end and waits for the tool to exit: its exit code, or -1 when a signal ended it.
    [[nodiscard]] int Finish()
    {
        while(ReadSome())
        {
        }
        if(m_pid > 0)
        {
            int status = 0;
            while(waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_pid = -1;
        }
        return m_exitCode;
    }

    [[nodiscard]] const std::string& GetOutput() const { return m_output; }
    [[nodiscard]] const std::string& GetErrors() const { return m_errors; }

private:
    ShaderToolProcess(pid_t pid, int output, int errors)
        : m_pid(pid)
        , m_outputFd(output)
        , m_errorsFd(errors)
    {
    }

    // Waits until either stream has something and appends it; false once both are closed.
    bool ReadSome()
    {
        std::array<pollfd, 2> fds{pollfd{m_outputFd, POLLIN, 0}, pollfd{m_errorsFd, POLLIN, 0}};
        if(m_outputFd < 0 && m_errorsFd < 0)
        {
            return false;
        }
        if(poll(fds.data(), fds.size(), -1) < 0)
        {
            return errno == EINTR;
        }
        ReadReady(fds[0], m_outputFd, m_output);
        ReadReady(fds[1], m_errorsFd, m_errors);
        return true;
    }

    // Appends what the stream has, closing it at its end. A closed descriptor (-1) is skipped by poll.
    static void ReadReady(const pollfd& polled, int& fd, std::string& text)
    {
        if(fd < 0 || polled.revents == 0)
        {
            return;
        }
        std::array<char, 4096> buffer{};
        const ssize_t count = read(fd, buffer.data(), buffer.size());
        if(count > 0)
        {
            text.append(buffer.data(), size_t(count));
            return;
        }
        if(count < 0 && errno == EINTR)
        {
            return;
        }
        close(fd);
        fd = -1;
    }

    pid_t m_pid;
    int m_outputFd;
    int m_errorsFd;
    std::string m_output;
    std::string m_errors;
    int m_exitCode = -1;
};

} // namespace orle::shader_tool_test
