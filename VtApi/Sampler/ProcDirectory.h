#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{

// An open /proc/<pid> directory: the Linux stand-in for a process handle. Files are read relative to it, so that
// once the process has ended every read fails instead of reaching a new process that was given the same id.
//
// Owns the directory descriptor (move-only). Any one thread at a time.
class ProcDirectory
{
public:
    // The scheduling state and processor times of one process or thread, from its "stat" file.
    struct Stat
    {
        char state = '?';
        uint64_t parentPid = 0;
        uint64_t userTicks = 0;
        uint64_t kernelTicks = 0;
        // The processor the thread last ran on; -1 when the file does not tell.
        int processor = -1;
    };

    // An invalid directory when the process does not exist (or /proc cannot be read).
    [[nodiscard]] static ProcDirectory Open(uint64_t pid);
    // The calling process's own directory (/proc/self).
    [[nodiscard]] static ProcDirectory OpenSelf();

    // The ids of every process of the machine, ascending.
    [[nodiscard]] static bool ListProcessIds(std::vector<uint64_t>& pids);

    ProcDirectory() = default;
    ~ProcDirectory();
    ProcDirectory(ProcDirectory&& other) noexcept;
    ProcDirectory& operator=(ProcDirectory&& other) noexcept;
    ProcDirectory(const ProcDirectory&) = delete;
    ProcDirectory& operator=(const ProcDirectory&) = delete;

    [[nodiscard]] bool IsValid() const { return m_fd >= 0; }
    [[nodiscard]] uint64_t GetPid() const { return m_pid; }
    // Gives up the descriptor to the caller.
    [[nodiscard]] int Release();

    // The whole content of a small file (at most 64 KiB) below the directory.
    [[nodiscard]] bool ReadText(const char* relativePath, std::string& text) const;
    // The target of a symbolic link below the directory, without the " (deleted)" the kernel adds for a removed file.
    [[nodiscard]] bool ReadLink(const char* relativePath, std::string& target) const;
    // The names of a subdirectory's entries that are decimal numbers, ascending.
    [[nodiscard]] bool ListNumericEntries(const char* relativePath, std::vector<uint64_t>& numbers) const;
    // Opens a file below the directory for reading; -1 on failure. The caller closes it.
    [[nodiscard]] int OpenFile(const char* relativePath) const;
    [[nodiscard]] bool ReadStat(const char* relativePath, Stat& stat) const;
    // The user the kernel shows as the directory's owner.
    [[nodiscard]] bool ReadOwner(uint32_t& uid) const;

    // Processor time in the kernel's clock ticks (sysconf(_SC_CLK_TCK) per second) as nanoseconds.
    [[nodiscard]] static uint64_t TicksToNanoseconds(uint64_t ticks);

    // Parses the text of a "stat" file. The name in parentheses may itself hold spaces and parentheses, so the fields
    // are counted from its last closing parenthesis.
    [[nodiscard]] static bool ParseStat(std::string_view text, Stat& stat);

private:
    ProcDirectory(int fd, uint64_t pid)
        : m_fd(fd)
        , m_pid(pid)
    {
    }

    int m_fd = -1;
    uint64_t m_pid = 0;
};

} // namespace orle
