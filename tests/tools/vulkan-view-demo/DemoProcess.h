#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orle::vulkan_view_demo_test
{

// The demo program started on an X display with the validation layer on, its standard input a pipe the test writes
// commands to and its standard output and error collected line by line by two reader threads. Ends the demo when
// destroyed: its input is closed (which it takes as "quit") and, should it not end within the wait, it is killed.
// Owns the process, the pipes and the readers; the test thread calls it, the readers only append lines.
class DemoProcess
{
public:
    // How long a wait for a line or for the end of the process lasts: the software GPU with the validation layer
    // takes seconds for a first frame.
    static constexpr auto kWait = std::chrono::seconds(60);

    // Null when the program could not be started.
    [[nodiscard]] static std::unique_ptr<DemoProcess> Start(const std::string& displayName,
                                                            const std::vector<std::string>& arguments);
    ~DemoProcess();

    DemoProcess(const DemoProcess&) = delete;
    DemoProcess& operator=(const DemoProcess&) = delete;

    // Writes the command and a line feed to the demo's input; false when the demo no longer reads it.
    bool Send(const std::string& command);
    // Closes the demo's input.
    void CloseInput();

    // The first output line at index `from` or later that starts with `prefix`, with its index; waits up to kWait
    // for it. Empty when none came (the demo ended or the time ran out).
    struct Line
    {
        std::string text;
        size_t index = 0;
    };
    [[nodiscard]] std::optional<Line> WaitForLine(const std::string& prefix, size_t from = 0);
    [[nodiscard]] std::optional<Line> WaitForLine(const std::function<bool(const std::string&)>& match,
                                                  size_t from = 0);

    // The output lines so far, and standard error so far.
    [[nodiscard]] std::vector<std::string> GetLines() const;
    [[nodiscard]] std::string GetErrorText() const;

    // The exit status once the demo ended by itself within kWait; -1 after a signal ended it; empty when it still
    // runs.
    [[nodiscard]] std::optional<int> WaitForExit();

private:
    DemoProcess() = default;

    // Reads the descriptor until its end, appending lines (stdout) or text (stderr).
    void ReadLines(int fd);
    void ReadText(int fd);

    pid_t m_pid = -1;
    int m_input = -1;
    std::optional<int> m_exitStatus;
    std::thread m_outputReader;
    std::thread m_errorReader;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    // Guarded by m_lock.
    std::vector<std::string> m_lines;
    std::string m_errorText;
    bool m_outputEnded = false;
};

} // namespace orle::vulkan_view_demo_test
