#pragma once

#include "Core/File.h"
#include "Crash/CrashReportInfo.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <signal.h>
#include <string_view>

namespace orle
{

// Turns a fatal error of the viewer into a crash report: when a thread dies of SIGSEGV, SIGBUS, SIGILL, SIGFPE or
// SIGABRT, the handler writes "crash.txt" (see CrashReport) into the per-user temporary folder, copies it and the
// attached files (the log) into "Crashes/<local time>/" of the local data folder, and raises the signal again with
// its default action, so the process still ends the way it would have without the handler (exit status, core file).
// std::terminate (uncaught exceptions, pure virtual calls) and a failed operator new call abort and so take the
// same road. malloc failures are not routed anywhere: on Linux malloc returns null to its caller.
//
// At the crash only async-signal-safe calls run (open with O_NOFOLLOW and mode 0600, read, write, mkdir, clock
// reads): no malloc, no stdio, no locks. Everything else is prepared here, at set-up, in static storage: the paths
// (a path that does not fit its buffer turns crash reporting off with a warning instead of being cut), the CPU count,
// the processor, the kernel release and the local time's offset from UTC. The handlers run on an alternate signal
// stack, so a stack overflow is reported too; the stack is set up for the thread that builds the handler and, through
// Thread's start hook, for every orle::Thread. Other threads (the GUI framework's) are reported on their own stack.
//
// With a debugger attached (a non-zero TracerPid in "/proc/self/status") nothing is installed, so the debugger sees
// every fault first.
//
// Owns the handler set-up of the process: one CrashHandler at a time, built and destroyed on the same thread (the
// GUI thread), which restores the previous handlers. Points to nothing; the state the signal handler reads lives in
// static storage of this layer.
class CrashHandler
{
public:
    // Bytes of each prepared path, its terminating NUL included.
    static constexpr size_t kPathSize = 4096;
    // Files AddFile accepts.
    static constexpr size_t kMaxAttachments = 8;

    // Sets crash handling up. tempFolder is the per-user temporary folder that receives "crash.txt": it is created
    // when missing and must then be a folder of this user, not a symbolic link (its mode is narrowed to 0700).
    // Crash copies go below localDataFolder.
    CrashHandler(const CrashReportInfo& info, const File& tempFolder, const File& localDataFolder);
    ~CrashHandler();

    CrashHandler(const CrashHandler&) = delete;
    CrashHandler& operator=(const CrashHandler&) = delete;

    // Attaches a file to every crash report from now on: it is copied beside "crash.txt" under its own name. False
    // when crash handling is off (not logged again), and false and logged when the path is not absolute, does not
    // fit the prepared buffers, or kMaxAttachments files are attached already.
    [[nodiscard]] bool AddFile(std::string_view path);

    // True when the handlers are installed.
    [[nodiscard]] bool IsInstalled() const { return m_installed; }

    // The "TracerPid:" value of a "/proc/<pid>/status" text; no value when the line is missing or unreadable.
    [[nodiscard]] static std::optional<uint32_t> ReadTracerPid(std::string_view status);

    // True when a tracer (a debugger, strace) is attached to this process.
    [[nodiscard]] static bool IsDebuggerAttached();

private:
    static constexpr size_t kSignalCount = 5;

    // Prepares the static paths and the report's environment; false (logged) when crash reporting must stay off.
    [[nodiscard]] static bool Prepare(const File& tempFolder, const File& localDataFolder);

    bool m_installed = false;
    struct sigaction m_previousActions[kSignalCount] = {};
    std::terminate_handler m_previousTerminate = nullptr;
    std::new_handler m_previousNewHandler = nullptr;
};

} // namespace orle
