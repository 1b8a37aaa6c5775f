#pragma once

#include <cstdint>
#include <string_view>

namespace orle
{

// How the process uses its address space, in bytes, read from "/proc/self/maps" for the crash report:
//
//   0 ......[mapping rw-p]....[mapping ---p]..........[mapping r-xp]...... 2^47 (end of the user address space)
//    \free/                \free/          \-- free --/               \free/
//   committed: mappings with any access; reserved: PROT_NONE mappings (address space held, no access);
//   free: the gaps between them; largestFree: the widest gap.
//
// Mappings that begin at or above 2^47 (the kernel's vsyscall page) are not the process's own and are left out.
// A plain value; Query and the Parser use no allocation, no stdio and no locks, so the crash handler calls them from
// its signal handler.
struct MemoryStatus
{
    uint64_t reserved = 0;
    uint64_t committed = 0;
    uint64_t free = 0;
    uint64_t largestFree = 0;

    bool operator==(const MemoryStatus& other) const = default;

    // The end of the 47-bit user address space of x86-64 and of the usual arm64 configuration.
    static constexpr uint64_t kUserAddressSpaceEnd = uint64_t(1) << 47;

    // Reads "/proc/self/maps" with open and read into a buffer on the stack. All zero when the file cannot be read.
    [[nodiscard]] static MemoryStatus Query();

    // Reads the lines of a maps file given in chunks (below).
    class Parser;
};

// Reads the lines of a maps file given in chunks of any size, in order. Lines are
// "<start hex>-<end hex> <perms> ...", sorted by address as the kernel writes them; a line that does not read so
// is skipped.
class MemoryStatus::Parser
{
public:
    void Feed(std::string_view chunk);

    // The status of everything fed so far, the gap up to the end of the user address space included.
    [[nodiscard]] MemoryStatus Finish();

private:
    void ParseLine(std::string_view line);
    void AddGap(uint64_t end);

    MemoryStatus m_status;
    uint64_t m_covered = 0; // end of the last mapping, where the next gap starts
    // The line being read, across chunks. Of a longer line (a long file path) only the first bytes are kept: they
    // hold the addresses and the access flags, all the parser reads.
    char m_line[256] = {};
    size_t m_lineLength = 0;
};

} // namespace orle
