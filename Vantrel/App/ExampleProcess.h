#pragma once

#include "Core/File.h"
#include "Core/String.h"

#include <chrono>
#include <sys/types.h>

namespace orle
{

// The example program of the instrumentation library, which ships beside the viewer ("VtApiExample"). While it runs
// it can be profiled like any instrumented program that discovery finds. The viewer starts it with a pipe on its
// standard input and stops it by writing one byte into that pipe; the example ends when a byte arrives or the input
// is closed.
//
// Owns the write end of that pipe and the example's process, which it always reaps, so an ended example never stays
// behind as a zombie. The example writes its trace file into the per-user temporary folder of the published
// ApplicationInfo, never into the working folder. The child gets no descriptor of the viewer but its standard input,
// output and error, so that nothing the viewer has open (sockets, files, the write end of its own pipe) stays open
// for the life of the example.
//
// An example that ends by itself is not noticed: it counts as running until the next Stop (or Toggle) reaps it and
// releases the pipe.
//
// GUI message thread only; not locked.
class ExampleProcess
{
public:
    // The file name of the example program, which lies in the viewer's executable folder.
    static constexpr const char* kExecutableName = "VtApiExample";

    // The example's trace file, in the per-user temporary folder.
    static constexpr const char* kTraceFileName = "VtApiExample.json";

    // The byte that asks the example to end.
    static constexpr char kStopByte = 'o';

    // How long Stop waits for the example to end after the stop byte before it kills it.
    static constexpr std::chrono::milliseconds kStopTimeout{5000};

    struct LaunchResult
    {
        // The example's process id; 0 when it could not be started.
        pid_t processId = 0;
        // Why the start failed (the system's text for the error); empty when the example runs.
        String error;
    };

    enum class ToggleResult
    {
        Started,
        Stopped,
        Failed,
    };

    ExampleProcess() = default;

    // Stops a running example.
    ~ExampleProcess();

    ExampleProcess(const ExampleProcess&) = delete;
    ExampleProcess& operator=(const ExampleProcess&) = delete;

    // The example program beside the running executable.
    [[nodiscard]] static File GetDefaultExecutable();

    // The trace file the example is told to write: kTraceFileName in the per-user temporary folder of the published
    // ApplicationInfo; the empty path when there is no record or it names no temporary folder.
    [[nodiscard]] static File GetTraceFile();

    // Starts executable with "--trace <trace file>" unless an example runs already; then nothing is done and the
    // result holds the running example's id. The temporary folder is created when it is missing. Failures are logged
    // at error level: "Failed launching example. Failed creating prerequisites." when the pipe or the temporary
    // folder cannot be had, "Failed launching example. Error: <text>" when the start fails (for example a missing
    // executable); nothing runs afterwards and nothing is kept.
    [[nodiscard]] LaunchResult Launch(const File& executable);

    // Ends the example: writes the stop byte and closes the pipe, waits up to kStopTimeout for the example to end,
    // kills it when it has not ended by then or when the byte could not be written (it ended already), and reaps it.
    // Nothing happens when no example runs.
    void Stop();

    // What the viewer's example button does: Launch when no example runs, otherwise Stop.
    [[nodiscard]] ToggleResult Toggle(const File& executable);

    // True from a successful Launch until Stop, also when the example ended by itself in between.
    [[nodiscard]] bool IsRunning() const { return m_processId != 0; }

    // The example's process id; 0 when none runs.
    [[nodiscard]] pid_t GetProcessId() const { return m_processId; }

private:
    // One descriptor, closed when it goes; -1 when none is held.
    class Descriptor
    {
    public:
        Descriptor() = default;
        explicit Descriptor(int descriptor)
            : m_descriptor(descriptor)
        {
        }
        ~Descriptor() { Reset(); }

        Descriptor(Descriptor&& other) noexcept
            : m_descriptor(other.Release())
        {
        }
        Descriptor& operator=(Descriptor&& other) noexcept;
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;

        [[nodiscard]] bool IsValid() const { return m_descriptor >= 0; }
        [[nodiscard]] int Get() const { return m_descriptor; }

        // Gives the descriptor up without closing it.
        [[nodiscard]] int Release();

        // Closes the descriptor held, if any.
        void Reset();

    private:
        int m_descriptor = -1;
    };

    // Writes the stop byte; false when the example can no longer read it. A write into a pipe without reader
    // raises SIGPIPE, which would end the viewer where it is not ignored, so the signal is held back for the call.
    [[nodiscard]] bool WriteStopByte();

    // Waits until the example has ended, at most for timeout; true when it ended and was reaped.
    [[nodiscard]] bool WaitForExit(std::chrono::milliseconds timeout);

    // Waits for the example without limit (after it was killed) and reaps it.
    void Reap();

    Descriptor m_stdinWrite;
    pid_t m_processId = 0;
};

} // namespace orle
