#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orle::panels_showcase_test
{

// The showcase program started on an X display with the validation layer on, its standard input a pipe that stays
// open while the test runs (closing it ends the program), its standard output and error collected by two reader
// threads. Ends the program when destroyed: its input is closed and, should it not end within the wait, it is
// killed. Owns the process, the pipes and the readers; the test thread calls it, the readers only append.
class ShowcaseProcess
{
public:
    // How long a wait for a line or for the end of the process lasts: the software GPU with the validation layer
    // takes seconds for a first frame.
    static constexpr auto kWait = std::chrono::seconds(60);

    // Null when the program could not be started.
    [[nodiscard]] static std::unique_ptr<ShowcaseProcess>
    Start(const std::string& program, const std::string& displayName, const std::vector<std::string>& arguments);
    ~ShowcaseProcess();

    ShowcaseProcess(const ShowcaseProcess&) = delete;
    ShowcaseProcess& operator=(const ShowcaseProcess&) = delete;

    // The first output line that starts with prefix, waiting up to kWait; empty when none came.
    [[nodiscard]] std::optional<std::string> WaitForLine(const std::string& prefix);
    // The output lines so far, and standard error so far.
    [[nodiscard]] std::vector<std::string> GetLines() const;
    [[nodiscard]] std::string GetErrorText() const;

    // Closes the program's input, which ends it, and waits up to kWait: its exit status, -1 after a signal, empty
    // when it still runs.
    [[nodiscard]] std::optional<int> Quit();

private:
    ShowcaseProcess() = default;

    // Reads the descriptor to its end, appending to the lines (standard output) or the error text.
    void Read(int fd, bool lines);

    pid_t m_pid = -1;
    int m_input = -1;
    std::optional<int> m_exitStatus;
    std::thread m_outputReader;
    std::thread m_errorReader;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    // Guarded by m_lock.
    std::vector<std::string> m_lines;
    std::string m_partialLine;
    std::string m_errorText;
    bool m_outputEnded = false;
};

} // namespace orle::panels_showcase_test
