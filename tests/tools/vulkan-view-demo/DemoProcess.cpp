/*
 * Starts the demo executable as a child process wired to three pipes and lets the test thread
 * drive it through them. Start builds argv with the demo path first and a copy of the environment
 * with DISPLAY and the validation variable replaced, spawns the child, closes the child's pipe
 * ends, and hands the read ends to two threads. ReadLines splits standard output into m_lines and
 * wakes waiters on m_changed; ReadText accumulates standard error. WaitForLine blocks under m_lock
 * until a matching line appears at or after an index, output ends, or kWait passes. The destructor
 * closes input, waits for or kills the child, then joins both readers, which end once their pipes
 * reach end-of-file.
 */
#include "DemoProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The POSIX global environment array that MakeEnvironment copies from.
extern char** environ;

namespace orle::vulkan_view_demo_test
{

namespace
{

// Sleep between non-blocking waitpid polls in WaitForExit.
constexpr auto kExitPoll = std::chrono::milliseconds(20);

// The process's environment with DISPLAY replaced and the validation layer asked for.
std::vector<std::string> MakeEnvironment(const std::string& displayName)
{
    std::vector<std::string> variables;
    for(char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable(*entry);
        // rfind(prefix, 0) == 0 is a starts-with test; existing entries are dropped so each
        // variable appears once, with the values pushed below.
        if(variable.rfind("DISPLAY=", 0) != 0 && variable.rfind("ORLE_VULKAN_VALIDATION=", 0) != 0)
        {
            variables.push_back(variable);
        }
    }
    variables.push_back("DISPLAY=" + displayName);
    variables.push_back("ORLE_VULKAN_VALIDATION=1");
    return variables;
}

// The pointers point into `strings`, which must outlive the result and stay unchanged; the
// trailing nullptr ends the list as posix_spawn requires.
std::vector<char*> MakePointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for(std::string& text : strings)
    {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

std::unique_ptr<DemoProcess> DemoProcess::Start(const std::string& displayName,
                                                const std::vector<std::string>& arguments)
{
    int input[2];
    int output[2];
    int error[2];
    // O_CLOEXEC closes the original pipe descriptors in the child on exec, while the dup2 targets
    // 0, 1 and 2 stay open.
    if(pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0 || pipe2(error, O_CLOEXEC) != 0)
    {
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);

    std::vector<std::string> argumentStrings = {VULKAN_VIEW_DEMO_PATH};
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = MakeEnvironment(displayName);
    std::vector<char*> argv = MakePointers(argumentStrings);
    std::vector<char*> envp = MakePointers(environment);

    // Created before spawning so posix_spawn writes the child's pid straight into m_pid.
    std::unique_ptr<DemoProcess> process(new DemoProcess());
    const int spawned =
        posix_spawn(&process->m_pid, VULKAN_VIEW_DEMO_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends, or its own copy of the write ends would keep the
    // readers from ever seeing end-of-file.
    close(input[0]);
    close(output[1]);
    close(error[1]);
    if(spawned != 0)
    {
        // With no pid the destructor run by the returning unique_ptr neither waits nor kills.
        process->m_pid = -1;
        close(input[1]);
        close(output[0]);
        close(error[0]);
        return nullptr;
    }
    // A demo that ended early must not end the test through SIGPIPE when a command is written.
    signal(SIGPIPE, SIG_IGN);
    process->m_input = input[1];
    // The readers use a raw pointer; the destructor joins them before any member goes away.
    DemoProcess* raw = process.get();
    const int outputFd = output[0];
    const int errorFd = error[0];
    process->m_outputReader = std::thread([raw, outputFd] { raw->ReadLines(outputFd); });
    process->m_errorReader = std::thread([raw, errorFd] { raw->ReadText(errorFd); });
    return process;
}

DemoProcess::~DemoProcess()
{
    CloseInput();
    // WaitForExit can block up to kWait after input closes; the child is killed only if it has not
    // ended by then.
    if(m_pid > 0 && !WaitForExit().has_value())
    {
        kill(m_pid, SIGKILL);
        int status = 0;
        // Retries on EINTR so the killed child is reaped.
        while(waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
    if(m_outputReader.joinable())
    {
        m_outputReader.join();
    }
    if(m_errorReader.joinable())
    {
        m_errorReader.join();
    }
}

bool DemoProcess::Send(const std::string& command)
{
    if(m_input < 0)
    {
        return false;
    }
    const std::string line = command + "\n";
    size_t written = 0;
    while(written < line.size())
    {
        const ssize_t count = write(m_input, line.data() + written, line.size() - written);
        // Interrupted writes are retried; any other failure, such as EPIPE once the demo has
        // exited, returns false.
        if(count < 0 && errno == EINTR)
        {
            continue;
        }
        if(count <= 0)
        {
            return false;
        }
        written += size_t(count);
    }
    return true;
}

void DemoProcess::CloseInput()
{
    if(m_input >= 0)
    {
        close(m_input);
        m_input = -1;
    }
}

std::optional<DemoProcess::Line> DemoProcess::WaitForLine(const std::string& prefix, size_t from)
{
    return WaitForLine([&prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; }, from);
}

std::optional<DemoProcess::Line> DemoProcess::WaitForLine(const std::function<bool(const std::string&)>& match,
                                                          size_t from)
{
    std::unique_lock<std::mutex> lock(m_lock);
    std::optional<Line> found;
    // Re-run under the lock on every notify; for from = 3 with six lines it scans indices 3 to 5,
    // and it stops waiting once a match is found or output has ended.
    const auto search = [&]
    {
        for(size_t index = from; index < m_lines.size(); ++index)
        {
            if(match(m_lines[index]))
            {
                found = Line{m_lines[index], index};
                return true;
            }
        }
        return m_outputEnded;
    };
    // On timeout `found` stays empty.
    m_changed.wait_for(lock, kWait, search);
    return found;
}

std::vector<std::string> DemoProcess::GetLines() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
}

std::string DemoProcess::GetErrorText() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_errorText;
}

std::optional<int> DemoProcess::WaitForExit()
{
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    // The status is cached, so later calls return at once.
    while(!m_exitStatus.has_value() && m_pid > 0)
    {
        int status = 0;
        const pid_t result = waitpid(m_pid, &status, WNOHANG);
        if(result == m_pid)
        {
            // A child ended by a signal reports -1.
            m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        else if(result < 0 && errno != EINTR)
        {
            // Errors other than EINTR, such as ECHILD, also end the loop with -1.
            m_exitStatus = -1;
        }
        else if(std::chrono::steady_clock::now() > deadline)
        {
            break;
        }
        else
        {
            std::this_thread::sleep_for(kExitPoll);
        }
    }
    return m_exitStatus;
}

void DemoProcess::ReadLines(int fd)
{
    std::string pending;
    char buffer[4096];
    while(true)
    {
        const ssize_t count = read(fd, buffer, sizeof(buffer));
        if(count < 0 && errno == EINTR)
        {
            continue;
        }
        if(count <= 0)
        {
            break;
        }
        // `pending` keeps a partial line across reads: after reading "ab\ncd", "ab" is stored and
        // "cd" waits for its newline.
        pending.append(buffer, size_t(count));
        std::lock_guard<std::mutex> lock(m_lock);
        for(size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n'))
        {
            m_lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        m_changed.notify_all();
    }
    close(fd);
    std::lock_guard<std::mutex> lock(m_lock);
    // Set under the lock so waiting predicates see it and return instead of running to kWait.
    m_outputEnded = true;
    m_changed.notify_all();
}

void DemoProcess::ReadText(int fd)
{
    char buffer[4096];
    while(true)
    {
        const ssize_t count = read(fd, buffer, sizeof(buffer));
        if(count < 0 && errno == EINTR)
        {
            continue;
        }
        if(count <= 0)
        {
            break;
        }
        std::lock_guard<std::mutex> lock(m_lock);
        // No notify here, because nothing waits on standard error; GetErrorText only takes a
        // snapshot.
        m_errorText.append(buffer, size_t(count));
    }
    close(fd);
}

} // namespace orle::vulkan_view_demo_test
