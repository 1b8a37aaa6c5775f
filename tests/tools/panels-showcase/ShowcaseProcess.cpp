/*
 * Runs a program as a child with its standard input, output and error on pipes, and collects what
 * it writes on two reader threads. Start spawns it with an environment whose DISPLAY points at the
 * given server and with validation switched on, then hands each read end to Read on its own
 * thread. Standard output is split into lines for WaitForLine and GetLines, while standard error
 * is kept whole. All collected state is guarded by m_lock, and every change is signalled on
 * m_changed. Quit closes the child's input and polls for its exit; the destructor kills the child
 * if Quit did not see it exit, then joins both readers, which end when the pipes close.
 */
#include "ShowcaseProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace orle::panels_showcase_test
{

namespace
{

// This is the sleep between non-blocking waitpid calls in Quit; kWait bounds the whole wait.
constexpr auto kExitPoll = std::chrono::milliseconds(20);

// The test's environment with DISPLAY replaced and the validation layer asked for.
std::vector<std::string> MakeEnvironment(const std::string& displayName)
{
    std::vector<std::string> variables;
    for(char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable(*entry);
        // rfind at position 0 is a prefix test. Any inherited entry for either variable is
        // dropped, so the appended values are the only ones the child sees.
        if(variable.rfind("DISPLAY=", 0) != 0 && variable.rfind("ORLE_VULKAN_VALIDATION=", 0) != 0)
        {
            variables.push_back(variable);
        }
    }
    variables.push_back("DISPLAY=" + displayName);
    variables.push_back("ORLE_VULKAN_VALIDATION=1");
    return variables;
}

// The pointers point into the strings, so the vector must not be resized or outlive them. The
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

std::unique_ptr<ShowcaseProcess> ShowcaseProcess::Start(const std::string& program, const std::string& displayName,
                                                        const std::vector<std::string>& arguments)
{
    int input[2];
    int output[2];
    int error[2];
    // O_CLOEXEC keeps every pipe end out of the child except the three that dup2 copies onto its
    // standard descriptors.
    if(pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0 || pipe2(error, O_CLOEXEC) != 0)
    {
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);

    std::vector<std::string> argumentStrings = {program};
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = MakeEnvironment(displayName);
    std::vector<char*> argv = MakePointers(argumentStrings);
    std::vector<char*> envp = MakePointers(environment);

    // The object is made before the spawn so that posix_spawn writes the process id straight into
    // m_pid.
    std::unique_ptr<ShowcaseProcess> process(new ShowcaseProcess());
    const int spawned = posix_spawn(&process->m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. Otherwise the output pipes would never report end of
    // file, and closing m_input could not end the child's input.
    close(input[0]);
    close(output[1]);
    close(error[1]);
    if(spawned != 0)
    {
        process->m_pid = -1;
        close(input[1]);
        close(output[0]);
        close(error[0]);
        return nullptr;
    }
    process->m_input = input[1];
    ShowcaseProcess* raw = process.get();
    const int outputFd = output[0];
    const int errorFd = error[0];
    // The threads hold a raw pointer, so the object must live until they are joined; the
    // destructor joins them.
    process->m_outputReader = std::thread([raw, outputFd] { raw->Read(outputFd, true); });
    process->m_errorReader = std::thread([raw, errorFd] { raw->Read(errorFd, false); });
    return process;
}

ShowcaseProcess::~ShowcaseProcess()
{
    // Quit first closes the child's input and waits up to kWait for it to exit. Only if it does
    // not exit is SIGKILL sent, and the child is then reaped, retrying while waitpid is
    // interrupted.
    if(m_pid > 0 && !Quit().has_value())
    {
        kill(m_pid, SIGKILL);
        int status = 0;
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

void ShowcaseProcess::Read(int fd, bool lines)
{
    char buffer[4096];
    for(;;)
    {
        const ssize_t count = read(fd, buffer, sizeof(buffer));
        if(count < 0 && errno == EINTR)
        {
            continue;
        }
        // A count of 0 is end of file; any error other than an interrupt also ends the loop.
        if(count <= 0)
        {
            break;
        }
        // The lock is taken only after read returns, so a blocked read never holds it.
        const std::lock_guard<std::mutex> guard(m_lock);
        if(!lines)
        {
            m_errorText.append(buffer, size_t(count));
            continue;
        }
        // Bytes after the last newline wait for the next chunk. For example, chunks "Top" and
        // "LevelWindow 5\n" give the single line "TopLevelWindow 5".
        m_partialLine.append(buffer, size_t(count));
        for(size_t end = m_partialLine.find('\n'); end != std::string::npos; end = m_partialLine.find('\n'))
        {
            m_lines.push_back(m_partialLine.substr(0, end));
            m_partialLine.erase(0, end + 1);
        }
        m_changed.notify_all();
    }
    close(fd);
    if(lines)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        // Lets WaitForLine stop waiting as soon as no more lines can arrive.
        m_outputEnded = true;
        m_changed.notify_all();
    }
}

std::optional<std::string> ShowcaseProcess::WaitForLine(const std::string& prefix)
{
    std::unique_lock<std::mutex> lock(m_lock);
    std::optional<std::string> found;
    // The predicate scans every line from the first each time, so a line that arrived before the
    // call is found too, and the earliest match wins. After a timeout or the end of output without
    // a match, found stays empty.
    m_changed.wait_for(lock, kWait,
                       [&]
                       {
                           for(const std::string& line : m_lines)
                           {
                               if(line.rfind(prefix, 0) == 0)
                               {
                                   found = line;
                                   return true;
                               }
                           }
                           return m_outputEnded;
                       });
    return found;
}

std::vector<std::string> ShowcaseProcess::GetLines() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
}

std::string ShowcaseProcess::GetErrorText() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_errorText;
}

std::optional<int> ShowcaseProcess::Quit()
{
    // Closing the child's input is the quit request it sees as end of input. This is done only
    // once.
    if(m_input >= 0)
    {
        close(m_input);
        m_input = -1;
    }
    // The cached status makes a second Quit, such as the one from the destructor after a test's
    // own call, return without calling waitpid on an already reaped child.
    if(m_exitStatus.has_value() || m_pid <= 0)
    {
        return m_exitStatus;
    }
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while(std::chrono::steady_clock::now() < deadline)
    {
        int status = 0;
        const pid_t ended = waitpid(m_pid, &status, WNOHANG);
        if(ended == m_pid)
        {
            // A child ended by a signal gives -1 rather than an exit code.
            m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return m_exitStatus;
        }
        // A waitpid error other than an interrupt stops the polling and leaves the result empty.
        if(ended < 0 && errno != EINTR)
        {
            break;
        }
        std::this_thread::sleep_for(kExitPoll);
    }
    return std::nullopt;
}

} // namespace orle::panels_showcase_test
