#pragma once

#include "../../orle-gfx/Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orle::crash_test
{

using files_test::TemporaryFolder;

// The text split at LF; a last line without LF counts as a line.
inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while(start < text.size())
    {
        size_t end = text.find('\n', start);
        if(end == std::string::npos)
        {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// True when line has the form: "%d" stands for one or more decimal digits, "%1" for exactly one, "%s" for one or
// more characters of any kind; everything else stands for itself. The numbers that "%d" matched are appended to
// numbers in order.
inline bool MatchesForm(std::string_view line, std::string_view form, std::vector<uint64_t>* numbers = nullptr)
{
    const auto isDigit = [](char c)
    {
        return c >= '0' && c <= '9';
    };
    if(form.empty())
    {
        return line.empty();
    }
    if(form.size() >= 2 && form[0] == '%')
    {
        const std::string_view rest = form.substr(2);
        if(form[1] == '1')
        {
            return !line.empty() && isDigit(line[0]) && MatchesForm(line.substr(1), rest, numbers);
        }
        if(form[1] == 'd')
        {
            size_t digits = 0;
            while(digits < line.size() && isDigit(line[digits]))
            {
                ++digits;
            }
            if(digits == 0 || digits > 19 || !MatchesForm(line.substr(digits), rest, numbers))
            {
                return false;
            }
            if(numbers != nullptr)
            {
                numbers->insert(numbers->begin(), std::stoull(std::string(line.substr(0, digits))));
            }
            return true;
        }
        if(form[1] == 's')
        {
            for(size_t length = 1; length <= line.size(); ++length)
            {
                if(MatchesForm(line.substr(length), rest, numbers))
                {
                    return true;
                }
            }
            return false;
        }
    }
    return !line.empty() && line[0] == form[0] && MatchesForm(line.substr(1), form.substr(1), numbers);
}

// The permission bits of a file, or -1 when it cannot be read.
inline int GetMode(const std::string& path)
{
    struct stat status = {};
    return lstat(path.c_str(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

enum class Tracing
{
    None,
    // The child asks to be traced before it runs the program; this process then passes every signal on, as a
    // debugger that lets the program run would.
    Traced,
};

// How a run of the victim program ended.
struct VictimRun
{
    pid_t pid = -1;
    int status = 0;     // as waitpid gives it
    std::string output; // standard output and error
};

// Runs the victim program with its cause, temporary folder, local data folder and message count, with core files off,
// and waits until it has ended.
inline VictimRun RunVictim(const std::string& cause, const std::string& tempFolder, const std::string& localDataFolder,
                           int messages, Tracing tracing = Tracing::None)
{
    const TemporaryFolder outputFolder;
    const std::string outputPath = outputFolder / "output.txt";
    std::vector<std::string> arguments = {VANTREL_CRASH_VICTIM, cause, tempFolder, localDataFolder,
                                          std::to_string(messages)};
    std::vector<char*> argv;
    for(std::string& argument : arguments)
    {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    VictimRun run;
    run.pid = fork();
    if(run.pid == 0)
    {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        const int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        if(tracing == Tracing::Traced)
        {
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    for(;;)
    {
        if(waitpid(run.pid, &run.status, 0) < 0)
        {
            if(errno == EINTR)
            {
                continue;
            }
            ADD_FAILURE() << "waitpid failed: " << errno;
            break;
        }
        if(!WIFSTOPPED(run.status))
        {
            break;
        }
        // The stop after exec is the tracer's own; any other signal goes on to the program.
        const int signal = WSTOPSIG(run.status) == SIGTRAP ? 0 : WSTOPSIG(run.status);
        ptrace(PTRACE_CONT, run.pid, nullptr, reinterpret_cast<void*>(intptr_t(signal)));
    }
    run.output = TemporaryFolder::ReadFile(outputPath);
    return run;
}

} // namespace orle::crash_test
