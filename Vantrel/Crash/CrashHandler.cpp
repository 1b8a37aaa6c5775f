#include "Crash/CrashHandler.h"

#include "Core/Assert.h"
#include "Core/FlightRecorder.h"
#include "Core/Logger.h"
#include "Core/Thread.h"
#include "Crash/CrashReport.h"
#include "Crash/CrashTextOutput.h"
#include "Crash/MemoryStatus.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orle
{

namespace
{

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

constexpr const char* kReportFileName = "crash.txt";
constexpr const char* kCrashesFolderName = "Crashes/";
// "2026-12-15_07-01-02-045" and, when a crash of the same millisecond left its folder, "_1" to "_9".
constexpr size_t kCrashFolderNameSize = 23 + 2;

// Bytes of the alternate signal stack of each thread: the handler keeps its buffers in static storage, so this only
// has to hold a few frames and the signal frame (whose size grows with the CPU's vector registers).
constexpr size_t kAlternateStackSize = 64 * 1024;

// One file copied into the crash folder: its full path, and where its name begins in it.
struct Attachment
{
    char path[CrashHandler::kPathSize];
    size_t nameOffset;
};

// Everything the signal handler reads, prepared at set-up. Zero-initialised static storage: it exists before any
// constructor runs and is never destroyed, so a crash during static destruction still finds it.
struct CrashState
{
    std::atomic<bool> armed;
    char reportPath[CrashHandler::kPathSize];
    char crashesFolder[CrashHandler::kPathSize]; // ends in '/'
    Attachment attachments[CrashHandler::kMaxAttachments];
    // Published after the attachment it counts is filled; the crash handler reads only that many.
    std::atomic<size_t> attachmentCount;
    CrashReport::Environment environment;
    int64_t utcOffsetSeconds;
};

CrashState g_state;
// A CrashHandler exists; there is at most one at a time.
std::atomic<bool> g_handlerExists{false};
// Kernel id of the thread that writes the report; 0 until a fatal signal arrives.
std::atomic<pid_t> g_reportingThread{0};

// The crash handler's buffers: static, because it must not allocate and the alternate stack is small.
char g_crashFolder[CrashHandler::kPathSize];
char g_destination[CrashHandler::kPathSize];
char g_copyBuffer[64 * 1024];

// Text built into a fixed buffer without allocation; false once something did not fit (the text is then unusable).
class FixedText
{
public:
    FixedText(char* buffer, size_t size)
        : m_buffer(buffer)
        , m_size(size)
    {
        m_buffer[0] = '\0';
    }

    bool Append(const char* text, size_t length)
    {
        if(!m_fits || m_length + length >= m_size)
        {
            m_fits = false;
            return false;
        }
        std::memcpy(m_buffer + m_length, text, length);
        m_length += length;
        m_buffer[m_length] = '\0';
        return true;
    }

    bool Append(const char* text) { return Append(text, std::strlen(text)); }

    bool AppendPadded(uint32_t value, int digits)
    {
        char text[10];
        for(int i = digits - 1; i >= 0; --i)
        {
            text[i] = char('0' + value % 10);
            value /= 10;
        }
        return Append(text, size_t(digits));
    }

    [[nodiscard]] bool Fits() const { return m_fits; }
    [[nodiscard]] size_t GetLength() const { return m_length; }

private:
    char* m_buffer;
    size_t m_size;
    size_t m_length = 0;
    bool m_fits = true;
};

pid_t GetThreadIdForSignal()
{
    return pid_t(syscall(SYS_gettid));
}

// The alternate signal stack of one thread, released when the thread ends.
struct AlternateStack
{
    void* memory = nullptr;

    AlternateStack() = default;
    AlternateStack(const AlternateStack&) = delete;
    AlternateStack& operator=(const AlternateStack&) = delete;

    ~AlternateStack()
    {
        // Only a stack that is still the thread's own is released. Another owner may have replaced it, or released it
        // already: AddressSanitizer's thread exit unmaps whatever alternate stack it finds, ours included, and a
        // second unmap could hit memory mapped there since.
        stack_t current{};
        if(memory == nullptr || sigaltstack(nullptr, &current) != 0 || current.ss_sp != memory ||
           (current.ss_flags & SS_DISABLE) != 0)
        {
            return;
        }
        stack_t disable{};
        disable.ss_flags = SS_DISABLE;
        sigaltstack(&disable, nullptr);
        munmap(memory, kAlternateStackSize);
    }
};

thread_local AlternateStack t_alternateStack;

void InstallAlternateStack()
{
    if(t_alternateStack.memory != nullptr)
    {
        return;
    }
    void* memory = mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if(memory == MAP_FAILED)
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::CrashHandler: No alternate signal stack for this thread (",
                                  std::strerror(errno), "); a stack overflow on it is not reported.");
        return;
    }
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAlternateStackSize;
    if(sigaltstack(&stack, nullptr) != 0)
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::CrashHandler: No alternate signal stack for this thread (",
                                  std::strerror(errno), "); a stack overflow on it is not reported.");
        munmap(memory, kAlternateStackSize);
        return;
    }
    t_alternateStack.memory = memory;
}

void OnThreadStart(Thread*)
{
    InstallAlternateStack();
}

[[noreturn]] void OnTerminate()
{
    std::abort();
}

void OnAllocationFailure()
{
    std::abort();
}

// Creates the file with mode 0600, never through a link, replacing an older one. -1 on failure.
int CreatePrivateFile(const char* path)
{
    unlink(path);
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if(fd >= 0)
    {
        // Whatever the umask, the file is the user's alone (the umask can only have narrowed it).
        fchmod(fd, 0600);
    }
    return fd;
}

void CopyFile(const char* source, const char* destination)
{
    const int in = open(source, O_RDONLY | O_CLOEXEC);
    if(in < 0)
    {
        return;
    }
    const int out = open(destination, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if(out >= 0)
    {
        for(;;)
        {
            const ssize_t got = read(in, g_copyBuffer, sizeof(g_copyBuffer));
            if(got < 0 && errno == EINTR)
            {
                continue;
            }
            if(got <= 0)
            {
                break;
            }
            CrashTextOutput output(out);
            output.Text(std::string_view(g_copyBuffer, size_t(got)));
            if(!output.Flush())
            {
                break;
            }
        }
        close(out);
    }
    close(in);
}

void WriteReport(const CrashReport::LocalTime& time)
{
    const int fd = CreatePrivateFile(g_state.reportPath);
    if(fd < 0)
    {
        return;
    }
    CrashTextOutput output(fd);
    CrashReport::Write(output, g_state.environment, time, MemoryStatus::Query(), FlightRecorder::GetProcessRecorder());
    (void)output.Flush();
    close(fd);
}

// Makes "Crashes/<time>/" and copies the attachments and the report into it.
void SendReport(const CrashReport::LocalTime& time)
{
    mkdir(g_state.crashesFolder, 0700);
    FixedText folder(g_crashFolder, sizeof(g_crashFolder));
    folder.Append(g_state.crashesFolder);
    folder.AppendPadded(uint32_t(time.year), 4);
    folder.Append("-");
    folder.AppendPadded(uint32_t(time.month), 2);
    folder.Append("-");
    folder.AppendPadded(uint32_t(time.day), 2);
    folder.Append("_");
    folder.AppendPadded(uint32_t(time.hour), 2);
    folder.Append("-");
    folder.AppendPadded(uint32_t(time.minute), 2);
    folder.Append("-");
    folder.AppendPadded(uint32_t(time.second), 2);
    folder.Append("-");
    folder.AppendPadded(uint32_t(time.millisecond), 3);
    const size_t baseLength = folder.GetLength();
    bool made = folder.Fits() && mkdir(g_crashFolder, 0700) == 0;
    for(uint32_t suffix = 1; !made && folder.Fits() && errno == EEXIST && suffix <= 9; ++suffix)
    {
        g_crashFolder[baseLength] = '\0';
        FixedText retry(g_crashFolder + baseLength, sizeof(g_crashFolder) - baseLength);
        retry.Append("_");
        retry.AppendPadded(suffix, 1);
        made = retry.Fits() && mkdir(g_crashFolder, 0700) == 0;
    }
    if(!made)
    {
        return;
    }
    const size_t count =
        std::min(g_state.attachmentCount.load(std::memory_order_acquire), CrashHandler::kMaxAttachments);
    for(size_t i = 0; i <= count; ++i)
    {
        const char* source = i < count ? g_state.attachments[i].path : g_state.reportPath;
        const char* name =
            i < count ? g_state.attachments[i].path + g_state.attachments[i].nameOffset : kReportFileName;
        FixedText destination(g_destination, sizeof(g_destination));
        destination.Append(g_crashFolder);
        destination.Append("/");
        destination.Append(name);
        if(destination.Fits())
        {
            CopyFile(source, g_destination);
        }
    }
}

[[noreturn]] void DieBySignal(int signal)
{
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signal, &defaultAction, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
    // Not reached: the default action of every fatal signal ends the process.
    _exit(128 + signal);
}

void OnFatalSignal(int signal, siginfo_t*, void*)
{
    const pid_t self = GetThreadIdForSignal();
    pid_t expected = 0;
    if(!g_reportingThread.compare_exchange_strong(expected, self))
    {
        if(expected == self)
        {
            // The report itself failed: end at once.
            DieBySignal(signal);
        }
        // Another thread is writing the report and ends the process when it is done.
        for(;;)
        {
            pause();
        }
    }
    if(g_state.armed.load(std::memory_order_acquire))
    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const int64_t milliseconds = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
        const CrashReport::LocalTime time = CrashReport::ToLocalTime(milliseconds, g_state.utcOffsetSeconds);
        WriteReport(time);
        SendReport(time);
    }
    DieBySignal(signal);
}

// Copies text into a prepared buffer; false (nothing stored) when it does not fit with its NUL.
bool StorePath(char (&buffer)[CrashHandler::kPathSize], const String& text)
{
    if(text.size() >= CrashHandler::kPathSize)
    {
        return false;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return true;
}

void LogTooLong(const char* function, const String& path)
{
    Logger::GetInstance().Log(LogLevel::WARN, function, ": The path '", path, "' does not fit the ",
                              CrashHandler::kPathSize, " bytes prepared for crash reports.");
}

// Creates the folder when missing and makes sure it is a real folder of this user, readable by nobody else.
bool MakePrivateFolder(const File& folder)
{
    if(!folder.Create())
    {
        return false;
    }
    String path = folder.GetPath();
    while(path.size() > 1 && path.back() == '/')
    {
        // A trailing '/' would make open follow a link in the last place.
        path.pop_back();
    }
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if(fd < 0)
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::CrashHandler::CrashHandler: The folder '", folder.GetPath(),
                                  "' cannot be opened as a folder (", std::strerror(errno), ").");
        return false;
    }
    struct stat status = {};
    bool isPrivate = fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid();
    if(isPrivate && (status.st_mode & 077) != 0)
    {
        isPrivate = fchmod(fd, 0700) == 0;
    }
    close(fd);
    if(!isPrivate)
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::CrashHandler::CrashHandler: The folder '", folder.GetPath(),
                                  "' is not a private folder of this user.");
    }
    return isPrivate;
}

} // namespace

CrashHandler::CrashHandler(const CrashReportInfo& info, const File& tempFolder, const File& localDataFolder)
{
    Require(!g_handlerExists.exchange(true), "orle::CrashHandler: only one crash handler may exist at a time");
    if(IsDebuggerAttached())
    {
        Logger::GetInstance().Log(LogLevel::WARN, "Not using crash handling, debugger is attached.");
        return;
    }
    if(!Prepare(tempFolder, localDataFolder))
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::CrashHandler::CrashHandler: Crash reports are off.");
        return;
    }

    InstallAlternateStack();
    g_state.armed.store(true, std::memory_order_release);
    struct sigaction action = {};
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // While one fatal signal is handled the others wait, so a second fault in the handler ends the process.
    for(const int signal : kFatalSignals)
    {
        sigaddset(&action.sa_mask, signal);
    }
    for(size_t i = 0; i < kSignalCount; ++i)
    {
        sigaction(kFatalSignals[i], &action, &m_previousActions[i]);
    }
    m_previousTerminate = std::set_terminate(&OnTerminate);
    m_previousNewHandler = std::set_new_handler(&OnAllocationFailure);
    Thread::SetStartCallback(&OnThreadStart);
    m_installed = true;
    Logger::GetInstance().Log(LogLevel::INFO, "Crash reports of ", info.applicationName, " ", info.version,
                              " are kept in '", g_state.crashesFolder, "'.");
}

CrashHandler::~CrashHandler()
{
    if(m_installed)
    {
        Thread::SetStartCallback(nullptr);
        std::set_new_handler(m_previousNewHandler);
        std::set_terminate(m_previousTerminate);
        for(size_t i = 0; i < kSignalCount; ++i)
        {
            sigaction(kFatalSignals[i], &m_previousActions[i], nullptr);
        }
        g_state.armed.store(false, std::memory_order_release);
        g_state.attachmentCount.store(0, std::memory_order_release);
    }
    g_handlerExists.store(false);
}

bool CrashHandler::AddFile(std::string_view path)
{
    if(!m_installed)
    {
        // Off under a debugger or after a refused set-up, which has said so already.
        return false;
    }
    const File file(path);
    if(!file.IsAbsolute() || file.IsDirectoryPath())
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::CrashHandler::AddFile: '", file.GetPath(),
                                  "' is not the absolute path of a file.");
        return false;
    }
    const size_t count = g_state.attachmentCount.load(std::memory_order_relaxed);
    if(count == kMaxAttachments)
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::CrashHandler::AddFile: ", kMaxAttachments,
                                  " files are attached already; '", file.GetPath(), "' is not.");
        return false;
    }
    const String name = file.GetFileName();
    const size_t destinationLength = std::strlen(g_state.crashesFolder) + kCrashFolderNameSize + 1 + name.size();
    Attachment& attachment = g_state.attachments[count];
    if(destinationLength >= kPathSize || !StorePath(attachment.path, file.GetPath()))
    {
        LogTooLong("orle::CrashHandler::AddFile", file.GetPath());
        return false;
    }
    attachment.nameOffset = file.GetPath().size() - name.size();
    g_state.attachmentCount.store(count + 1, std::memory_order_release);
    return true;
}

std::optional<uint32_t> CrashHandler::ReadTracerPid(std::string_view status)
{
    constexpr std::string_view kKey = "TracerPid:";
    size_t pos = 0;
    while(pos < status.size())
    {
        if(status.substr(pos, kKey.size()) == kKey)
        {
            pos += kKey.size();
            while(pos < status.size() && (status[pos] == ' ' || status[pos] == '\t'))
            {
                ++pos;
            }
            uint64_t value = 0;
            const size_t digitsStart = pos;
            for(; pos < status.size() && status[pos] >= '0' && status[pos] <= '9' && value <= 0xFFFFFFFF; ++pos)
            {
                value = value * 10 + uint64_t(status[pos] - '0');
            }
            if(pos == digitsStart || value > 0xFFFFFFFF)
            {
                return std::nullopt;
            }
            return uint32_t(value);
        }
        const size_t next = status.find('\n', pos);
        if(next == std::string_view::npos)
        {
            break;
        }
        pos = next + 1;
    }
    return std::nullopt;
}

bool CrashHandler::IsDebuggerAttached()
{
    std::ifstream stream("/proc/self/status", std::ios::binary);
    const std::string status((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    return ReadTracerPid(status).value_or(0) != 0;
}

bool CrashHandler::Prepare(const File& tempFolder, const File& localDataFolder)
{
    constexpr const char* kFunction = "orle::CrashHandler::CrashHandler";
    for(const File* folder : {&tempFolder, &localDataFolder})
    {
        if(!folder->IsAbsolute() || !folder->IsDirectoryPath() || folder->GetPath().empty())
        {
            Logger::GetInstance().Log(LogLevel::WARN, kFunction, ": '", folder->GetPath(),
                                      "' is not the absolute path of a folder.");
            return false;
        }
    }
    const File reportPath = tempFolder.Join(kReportFileName);
    const File crashesFolder = localDataFolder.Join(kCrashesFolderName);
    if(!StorePath(g_state.reportPath, reportPath.GetPath()))
    {
        LogTooLong(kFunction, reportPath.GetPath());
        return false;
    }
    // The crash folder's name and the report's name must fit behind it at the crash.
    if(crashesFolder.GetPath().size() + kCrashFolderNameSize + 1 + std::strlen(kReportFileName) >= kPathSize ||
       !StorePath(g_state.crashesFolder, crashesFolder.GetPath()))
    {
        LogTooLong(kFunction, crashesFolder.GetPath());
        return false;
    }
    if(!MakePrivateFolder(tempFolder) || !localDataFolder.Create())
    {
        return false;
    }
    g_state.attachmentCount.store(0, std::memory_order_relaxed);
    g_state.environment = CrashReport::DescribeSystem();
    const time_t now = time(nullptr);
    tm local{};
    g_state.utcOffsetSeconds = localtime_r(&now, &local) != nullptr ? int64_t(local.tm_gmtoff) : 0;
    return true;
}

} // namespace orle
