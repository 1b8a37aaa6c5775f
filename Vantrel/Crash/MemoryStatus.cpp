/*
 * Measures the address space from "/proc/self/maps" without allocation. Query reads the file in
 * 4096-byte chunks on the stack and passes each one to a Parser. Feed joins lines across chunk
 * boundaries in m_line; ParseLine adds each mapping to reserved or committed; AddGap counts the
 * unmapped space between m_covered and the next mapping's start. Finish parses a last line without
 * a newline and adds the gap up to kUserAddressSpaceEnd. The gap sums depend on lines arriving in
 * ascending address order.
 */
#include "Crash/MemoryStatus.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orle
{

namespace
{

// Reads a hexadecimal number at the start of text; false when none is there. pos moves past it.
bool ReadHex(std::string_view text, size_t& pos, uint64_t& value)
{
    // A number of more than 16 digits is rejected; value has wrapped by then, and ParseLine does
    // not use it after a false return.
    const size_t begin = pos;
    value = 0;
    while(pos < text.size())
    {
        const char c = text[pos];
        uint64_t digit = 0;
        if(c >= '0' && c <= '9')
        {
            digit = uint64_t(c - '0');
        }
        else if(c >= 'a' && c <= 'f')
        {
            digit = uint64_t(c - 'a' + 10);
        }
        else if(c >= 'A' && c <= 'F')
        {
            digit = uint64_t(c - 'A' + 10);
        }
        else
        {
            break;
        }
        value = value * 16 + digit;
        ++pos;
    }
    return pos > begin && pos - begin <= 16;
}

} // namespace

MemoryStatus MemoryStatus::Query()
{
    // With no descriptor every field stays 0.
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if(fd < 0)
    {
        return {};
    }
    Parser parser;
    char buffer[4096];
    for(;;)
    {
        // EINTR is retried; end of file or an error ends the loop, and what was read so far is
        // still counted.
        const ssize_t result = read(fd, buffer, sizeof(buffer));
        if(result < 0 && errno == EINTR)
        {
            continue;
        }
        if(result <= 0)
        {
            break;
        }
        parser.Feed(std::string_view(buffer, size_t(result)));
    }
    close(fd);
    return parser.Finish();
}

void MemoryStatus::Parser::Feed(std::string_view chunk)
{
    while(!chunk.empty())
    {
        const size_t end = chunk.find('\n');
        const std::string_view part = chunk.substr(0, end);
        // A line longer than m_line keeps only its first 256 bytes; the rest is consumed up to the
        // newline and dropped.
        const size_t room = sizeof(m_line) - m_lineLength;
        const size_t copied = part.size() < room ? part.size() : room;
        std::memcpy(m_line + m_lineLength, part.data(), copied);
        m_lineLength += copied;
        // No newline in this chunk: the partial line waits in m_line for the next Feed or for
        // Finish.
        if(end == std::string_view::npos)
        {
            return;
        }
        ParseLine(std::string_view(m_line, m_lineLength));
        m_lineLength = 0;
        chunk.remove_prefix(end + 1);
    }
}

MemoryStatus MemoryStatus::Parser::Finish()
{
    // The file's last line may lack a newline.
    if(m_lineLength > 0)
    {
        ParseLine(std::string_view(m_line, m_lineLength));
        m_lineLength = 0;
    }
    AddGap(kUserAddressSpaceEnd);
    // m_covered is moved to the end, so a second Finish adds no further gap.
    m_covered = kUserAddressSpaceEnd;
    return m_status;
}

void MemoryStatus::Parser::ParseLine(std::string_view line)
{
    size_t pos = 0;
    uint64_t start = 0;
    uint64_t end = 0;
    if(!ReadHex(line, pos, start) || pos >= line.size() || line[pos] != '-')
    {
        return;
    }
    ++pos;
    // pos + 4 < size needs the space, three permission characters and one more byte: in "7f00-7f10
    // rw-p" the space is at 9 and 13 < 14.
    if(!ReadHex(line, pos, end) || end < start || pos + 4 >= line.size() || line[pos] != ' ')
    {
        return;
    }
    const std::string_view perms = line.substr(pos + 1, 3);
    // Mappings that begin at or above the limit are skipped, and one that crosses it counts only
    // up to it.
    if(start >= kUserAddressSpaceEnd)
    {
        return;
    }
    if(end > kUserAddressSpaceEnd)
    {
        end = kUserAddressSpaceEnd;
    }
    // The gap before this mapping is counted before the mapping itself. A mapping that starts at
    // or below m_covered adds no gap.
    AddGap(start);
    // Only "---" counts as reserved; any other mix of r, w and x is committed.
    if(perms == "---")
    {
        m_status.reserved += end - start;
    }
    else
    {
        m_status.committed += end - start;
    }
    // m_covered only moves forward, so a mapping nested inside an earlier one does not move the
    // start of the next gap back.
    if(end > m_covered)
    {
        m_covered = end;
    }
}

void MemoryStatus::Parser::AddGap(uint64_t end)
{
    // With m_covered 0x1000 and end 0x3000, free grows by 0x2000, and largestFree becomes 0x2000
    // if it was smaller.
    if(end <= m_covered)
    {
        return;
    }
    const uint64_t gap = end - m_covered;
    m_status.free += gap;
    if(gap > m_status.largestFree)
    {
        m_status.largestFree = gap;
    }
}

} // namespace orle
