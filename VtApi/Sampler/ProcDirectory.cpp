/*
 * Wraps an open /proc/<pid> directory descriptor and reads the process's files relative to it:
 * open through Open, OpenSelf or the root listing, then call ReadText, ReadLink, ReadStat,
 * ListNumericEntries or ReadOwner, each of which fails once the descriptor is invalid. ReadStat
 * joins ReadText to the pure parser ParseStat, which depends only on its input text. ParseNumber
 * is the one number parser for directory entries and stat fields. Descriptors are opened with
 * O_CLOEXEC, and ownership moves with the object or leaves it through Release.
 */
#include "Sampler/ProcDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

namespace orle
{

namespace
{

// Accepts only a whole run of decimal digits: from_chars stops at a sign, space or letter, so
// "12a" fails the end check, and a value past 2^64 - 1 fails with an out-of-range error.
bool ParseNumber(std::string_view text, uint64_t& value)
{
    if(text.empty())
    {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

ProcDirectory ProcDirectory::Open(uint64_t pid)
{
    char path[32];
    // "/proc/" plus at most 20 digits of a 64-bit id fits the 32-byte buffer.
    std::snprintf(path, sizeof(path), "/proc/%llu", static_cast<unsigned long long>(pid));
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 ? ProcDirectory(fd, pid) : ProcDirectory();
}

ProcDirectory ProcDirectory::OpenSelf()
{
    const int fd = open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The path carries no number, so the id comes from getpid for GetPid.
    return fd >= 0 ? ProcDirectory(fd, static_cast<uint64_t>(getpid())) : ProcDirectory();
}

bool ProcDirectory::ListProcessIds(std::vector<uint64_t>& pids)
{
    const int fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if(fd < 0)
    {
        pids.clear();
        return false;
    }
    // The root listing gets pid 0; its destructor closes the /proc descriptor when the call
    // returns.
    const ProcDirectory root(fd, 0);
    return root.ListNumericEntries(".", pids);
}

ProcDirectory::~ProcDirectory()
{
    if(m_fd >= 0)
    {
        close(m_fd);
    }
}

ProcDirectory::ProcDirectory(ProcDirectory&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_pid(std::exchange(other.m_pid, 0))
{
}

ProcDirectory& ProcDirectory::operator=(ProcDirectory&& other) noexcept
{
    // Without this check a self-move would close the descriptor it is about to take back.
    if(this != &other)
    {
        if(m_fd >= 0)
        {
            close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_pid = std::exchange(other.m_pid, 0);
    }
    return *this;
}

int ProcDirectory::Release()
{
    // After this the object is invalid, so its destructor leaves the returned descriptor to the
    // caller.
    m_pid = 0;
    return std::exchange(m_fd, -1);
}

int ProcDirectory::OpenFile(const char* relativePath) const
{
    if(m_fd < 0)
    {
        return -1;
    }
    return openat(m_fd, relativePath, O_RDONLY | O_CLOEXEC);
}

bool ProcDirectory::ReadText(const char* relativePath, std::string& text) const
{
    constexpr size_t kMaxSize = 65536;
    text.clear();
    const int fd = OpenFile(relativePath);
    if(fd < 0)
    {
        return false;
    }
    char buffer[4096];
    bool ok = true;
    // The size is checked before each read, so the last 4096-byte read can carry the text a little
    // past 64 KiB; reaching the cap still returns true.
    while(text.size() < kMaxSize)
    {
        const ssize_t count = read(fd, buffer, sizeof(buffer));
        if(count < 0)
        {
            ok = false;
            break;
        }
        if(count == 0)
        {
            break;
        }
        text.append(buffer, static_cast<size_t>(count));
    }
    close(fd);
    return ok;
}

bool ProcDirectory::ReadLink(const char* relativePath, std::string& target) const
{
    target.clear();
    if(m_fd < 0)
    {
        return false;
    }
    char buffer[4096];
    // readlinkat writes no terminator and returns the byte count; a count that fills the whole
    // buffer may be cut short, so it is refused.
    const ssize_t length = readlinkat(m_fd, relativePath, buffer, sizeof(buffer));
    if(length <= 0 || static_cast<size_t>(length) >= sizeof(buffer))
    {
        return false;
    }
    target.assign(buffer, static_cast<size_t>(length));
    constexpr std::string_view kDeleted = " (deleted)";
    // A target that is nothing but " (deleted)" is kept as it is.
    if(target.size() > kDeleted.size() && target.ends_with(kDeleted))
    {
        target.resize(target.size() - kDeleted.size());
    }
    return true;
}

bool ProcDirectory::ListNumericEntries(const char* relativePath, std::vector<uint64_t>& numbers) const
{
    numbers.clear();
    const int fd = m_fd >= 0 ? openat(m_fd, relativePath, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if(fd < 0)
    {
        return false;
    }
    // On success the DIR stream owns fd and closedir closes it; only a failed fdopendir leaves fd
    // to be closed here.
    DIR* directory = fdopendir(fd);
    if(directory == nullptr)
    {
        close(fd);
        return false;
    }
    while(const dirent* entry = readdir(directory))
    {
        uint64_t number = 0;
        // Entries "." and ".." and any non-numeric name fail ParseNumber and are skipped.
        if(ParseNumber(entry->d_name, number))
        {
            numbers.push_back(number);
        }
    }
    closedir(directory);
    // readdir gives no order, so the ids are sorted for the ascending result.
    std::sort(numbers.begin(), numbers.end());
    return true;
}

bool ProcDirectory::ReadStat(const char* relativePath, Stat& stat) const
{
    std::string text;
    return ReadText(relativePath, text) && ParseStat(text, stat);
}

bool ProcDirectory::ReadOwner(uint32_t& uid) const
{
    struct stat info
    {
    };
    if(m_fd < 0 || fstat(m_fd, &info) != 0)
    {
        return false;
    }
    uid = info.st_uid;
    return true;
}

uint64_t ProcDirectory::TicksToNanoseconds(uint64_t ticks)
{
    static const uint64_t ticksPerSecond = static_cast<uint64_t>(std::max(1L, sysconf(_SC_CLK_TCK)));
    // Dividing first keeps the product within 64 bits where ticks * 1e9 would overflow past about
    // 1.8e10 ticks. At 100 ticks per second, 250 ticks give 2 * 1e9 + 50 * 1e9 / 100 = 2.5e9 ns.
    return ticks / ticksPerSecond * 1'000'000'000ull + ticks % ticksPerSecond * 1'000'000'000ull / ticksPerSecond;
}

bool ProcDirectory::ParseStat(std::string_view text, Stat& stat)
{
    // For "12 (a (b)) S 1 ..." the last ')' closes the name, so rest starts at " S 1".
    const size_t nameEnd = text.rfind(')');
    if(nameEnd == std::string_view::npos)
    {
        return false;
    }
    // Fields after the name, counted from 3: state (3), parent (4), ..., user time (14), kernel time (15), ...,
    // processor last run on (39).
    std::string_view rest = text.substr(nameEnd + 1);
    std::string_view fields[37];
    size_t count = 0;
    while(count < 37)
    {
        const size_t begin = rest.find_first_not_of(" \n");
        if(begin == std::string_view::npos)
        {
            break;
        }
        rest.remove_prefix(begin);
        const size_t end = std::min(rest.find_first_of(" \n"), rest.size());
        fields[count++] = rest.substr(0, end);
        rest.remove_prefix(end);
    }
    // Index 12 (kernel time) is the last field needed; the state must be one character.
    if(count < 13 || fields[0].size() != 1)
    {
        return false;
    }
    Stat parsed;
    parsed.state = fields[0][0];
    if(!ParseNumber(fields[1], parsed.parentPid) || !ParseNumber(fields[11], parsed.userTicks) ||
       !ParseNumber(fields[12], parsed.kernelTicks))
    {
        return false;
    }
    uint64_t processor = 0;
    // The processor is read only when all 37 fields are present; otherwise it keeps -1.
    if(count == 37 && ParseNumber(fields[36], processor))
    {
        parsed.processor = int(processor);
    }
    stat = parsed;
    return true;
}

} // namespace orle
