#include "App/ExampleProcess.h"

#include "App/CacheFolder.h"
#include "Core/ApplicationInfo.h"
#include "Core/LogLevel.h"
#include "Core/Logger.h"
#include "Core/SystemErrorMessage.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

// The environment handed to the example: the viewer's own.
extern char** environ;

namespace orle
{

namespace
{

// How often Stop looks whether the example has ended.
constexpr std::chrono::milliseconds kExitPollInterval{5};

// What posix_spawn is told to do in the child, freed when it goes. Each step's error is kept, the first one counts.
class SpawnSetup
{
public:
    SpawnSetup()
    {
        Check(posix_spawn_file_actions_init(&m_actions));
        Check(posix_spawnattr_init(&m_attributes));
    }

    ~SpawnSetup()
    {
        posix_spawnattr_destroy(&m_attributes);
        posix_spawn_file_actions_destroy(&m_actions);
    }

    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Standard input from the pipe, every descriptor above standard error closed, whatever its close-on-exec flag
    // (the viewer and the libraries in it do not set that flag everywhere).
    void SetDescriptors(int stdinRead)
    {
        Check(posix_spawn_file_actions_adddup2(&m_actions, stdinRead, STDIN_FILENO));
        Check(posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1));
    }

    // The viewer ignores SIGPIPE (a peer closing its socket must not end it), and an ignored signal stays ignored
    // across exec; the example starts with the default action and nothing blocked, as it would from a shell.
    void SetDefaultSignals()
    {
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigset_t mask;
        sigemptyset(&mask);
        Check(posix_spawnattr_setsigdefault(&m_attributes, &defaults));
        Check(posix_spawnattr_setsigmask(&m_attributes, &mask));
        Check(posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    }

    // Starts the program with "--trace <traceFile>"; 0 and its id in processId, or the error number.
    [[nodiscard]] int Spawn(std::string program, std::string traceFile, pid_t& processId)
    {
        if(m_error != 0)
        {
            return m_error;
        }
        // posix_spawn takes char* const[] but changes nothing behind the pointers.
        std::string trace = "--trace";
        char* const arguments[] = {program.data(), trace.data(), traceFile.data(), nullptr};
        return posix_spawn(&processId, program.c_str(), &m_actions, &m_attributes, arguments, environ);
    }

private:
    void Check(int error)
    {
        if(m_error == 0)
        {
            m_error = error;
        }
    }

    posix_spawn_file_actions_t m_actions{};
    posix_spawnattr_t m_attributes{};
    int m_error = 0;
};

} // namespace

ExampleProcess::Descriptor& ExampleProcess::Descriptor::operator=(Descriptor&& other) noexcept
{
    if(this != &other)
    {
        Reset();
        m_descriptor = other.Release();
    }
    return *this;
}

int ExampleProcess::Descriptor::Release()
{
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    return descriptor;
}

void ExampleProcess::Descriptor::Reset()
{
    if(m_descriptor >= 0)
    {
        // Linux frees the descriptor even when close reports EINTR, so it is never closed twice.
        close(m_descriptor);
        m_descriptor = -1;
    }
}

ExampleProcess::~ExampleProcess()
{
    Stop();
}

File ExampleProcess::GetDefaultExecutable()
{
    const File folder = File::GetSpecialLocation(SpecialLocation::CurrentExecutableFolder);
    if(folder.GetPath().empty())
    {
        // Joining would give a path relative to the working folder.
        return File();
    }
    return folder.Join(kExecutableName);
}

File ExampleProcess::GetTraceFile()
{
    const ApplicationInfo* application = ApplicationInfo::GetCurrent();
    if(application == nullptr)
    {
        return File();
    }
    const File folder = application->GetTempFolder();
    if(folder.GetPath().empty())
    {
        return File();
    }
    return folder.Join(kTraceFileName);
}

ExampleProcess::LaunchResult ExampleProcess::Launch(const File& executable)
{
    if(IsRunning())
    {
        return {m_processId, String()};
    }
    Logger& logger = Logger::GetInstance();

    // The trace file goes to the per-user temporary folder, which must be the user's own: the example would
    // otherwise write wherever a link put there by someone else points.
    const File traceFile = GetTraceFile();
    if(traceFile.GetPath().empty() || !PrepareCacheFolder(traceFile.GetDirectory()))
    {
        logger.Log(LogLevel::ERRR, "Failed launching example. Failed creating prerequisites.");
        return {0, String("The temporary folder for the trace file is not usable.")};
    }

    // Both ends close on exec; the child gets the read end as its standard input only (dup2 clears the flag).
    int ends[2] = {-1, -1};
    if(pipe2(ends, O_CLOEXEC) != 0)
    {
        const int error = errno;
        logger.Log(LogLevel::ERRR, "Failed launching example. Failed creating prerequisites.");
        return {0, GetSystemErrorMessage(uint32_t(error))};
    }
    Descriptor stdinRead(ends[0]);
    Descriptor stdinWrite(ends[1]);

    SpawnSetup setup;
    setup.SetDescriptors(stdinRead.Get());
    setup.SetDefaultSignals();
    pid_t processId = 0;
    const int error = setup.Spawn(executable.GetPath(), traceFile.GetPath(), processId);
    if(error != 0)
    {
        // The pipe goes with this call: a failed start keeps nothing.
        const String text = GetSystemErrorMessage(uint32_t(error));
        logger.Log(LogLevel::ERRR, "Failed launching example. Error: ", text);
        return {0, text};
    }

    // The read end stays open in the child only, so that the example sees the end of its input when the viewer
    // closes the write end, and a write to an example that has ended fails instead of filling the pipe.
    stdinRead.Reset();
    m_stdinWrite = std::move(stdinWrite);
    m_processId = processId;
    return {m_processId, String()};
}

void ExampleProcess::Stop()
{
    if(!IsRunning())
    {
        return;
    }
    const bool written = WriteStopByte();
    // Closing is a second signal to end: the example also ends at the end of its input.
    m_stdinWrite.Reset();
    if(!written)
    {
        // Nobody reads the pipe any more: the example has ended (or is ending), it only needs reaping.
        kill(m_processId, SIGKILL);
        Reap();
    }
    else if(!WaitForExit(kStopTimeout))
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::ExampleProcess::Stop: The example (process ", m_processId,
                                  ") did not end within ", kStopTimeout.count(), " ms of the stop byte; killed.");
        kill(m_processId, SIGKILL);
        Reap();
    }
    m_processId = 0;
}

ExampleProcess::ToggleResult ExampleProcess::Toggle(const File& executable)
{
    if(IsRunning())
    {
        Stop();
        return ToggleResult::Stopped;
    }
    return Launch(executable).processId != 0 ? ToggleResult::Started : ToggleResult::Failed;
}

bool ExampleProcess::WriteStopByte()
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

    ssize_t written = 0;
    do
    {
        written = write(m_stdinWrite.Get(), &kStopByte, 1);
    } while(written < 0 && errno == EINTR);
    const int error = written < 0 ? errno : 0;

    if(error == EPIPE && !wasPending)
    {
        // The failed write raised SIGPIPE for this thread (unless the signal is ignored); it is taken here, or it
        // would be delivered as soon as the mask is restored.
        const timespec noWait{};
        while(sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR)
        {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    return written == 1;
}

bool ExampleProcess::WaitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for(;;)
    {
        int status = 0;
        const pid_t result = waitpid(m_processId, &status, WNOHANG);
        if(result == m_processId)
        {
            return true;
        }
        if(result < 0 && errno != EINTR)
        {
            // ECHILD: the process is not (or no longer) a child to wait for; there is nothing left to end, and
            // killing its id could hit another process that has it now.
            return true;
        }
        if(std::chrono::steady_clock::now() >= deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(kExitPollInterval);
    }
}

void ExampleProcess::Reap()
{
    int status = 0;
    while(waitpid(m_processId, &status, 0) < 0 && errno == EINTR)
    {
    }
}

} // namespace orle
