/*
 * Checks MemoryStatus, which sorts the mappings of a maps text by access: committed bytes have at
 * least one access flag, reserved bytes have none, and free bytes are what is left below
 * kUserAddressSpaceEnd. It also measures the widest free gap. The Parser takes the text in pieces
 * through Feed and gives the totals from Finish. Query does the same for the running process.
 */
#include "Crash/MemoryStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orle
{
namespace
{

// A maps text with a PROT_NONE guard, private and shared mappings, a mapping without any access flag but with
// others, and the kernel's vsyscall page above the user address space.
constexpr std::string_view kMaps =
    "00400000-00452000 r-xp 00000000 08:02 173521      /usr/bin/program\n"
    "00651000-00652000 rw-p 00051000 08:02 173521      /usr/bin/program\n"
    "7f0000000000-7f0000200000 ---p 00000000 00:00 0 \n"
    "7f0000200000-7f0000300000 rw-s 00000000 00:01 4242  /dev/shm/x (deleted)\n"
    "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0                          [stack]\n"
    "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]\n";

MemoryStatus ExpectedForMaps()
{
    MemoryStatus expected;
    // Each mapping that has an access flag counts here: 0x52000 and 0x1000 from the program,
    // 0x100000 shared and 0x21000 of stack. The vsyscall page lies above the user address space
    // and is left out of every total.
    expected.committed = 0x52000 + 0x1000 + 0x100000 + 0x21000;
    expected.reserved = 0x200000;
    expected.free = MemoryStatus::kUserAddressSpaceEnd - expected.committed - expected.reserved;
    // The widest gap lies between the second mapping and the guard.
    expected.largestFree = 0x7f0000000000 - 0x652000;
    return expected;
}

TEST(MemoryStatusTest, SortsMappingsByAccessAndMeasuresTheGaps)
{
    MemoryStatus::Parser parser;
    parser.Feed(kMaps);
    EXPECT_EQ(parser.Finish(), ExpectedForMaps());
}

TEST(MemoryStatusTest, ReadsTheSameWhateverTheSizeOfTheChunks)
{
    for(size_t chunkSize : {size_t(1), size_t(7), size_t(64), size_t(4096)})
    {
        MemoryStatus::Parser parser;
        for(size_t pos = 0; pos < kMaps.size(); pos += chunkSize)
        {
            // A line cut between two Feed calls, even at every single byte, must be joined before
            // it is parsed.
            parser.Feed(kMaps.substr(pos, chunkSize));
        }
        EXPECT_EQ(parser.Finish(), ExpectedForMaps()) << chunkSize;
    }
}

TEST(MemoryStatusTest, SkipsLinesThatAreNotMappings)
{
    MemoryStatus::Parser parser;
    // Only the fourth line and the last are mappings. The last has no LF and is read by Finish. An
    // end below its start, a cut line and an overlong line are skipped.
    parser.Feed("garbage\n"
                "1000-\n"
                "2000-1000 rw-p 0 0 0\n"
                "00001000-00002000 rw-p 00000000 00:00 0\n" +
                std::string(600, 'z') + "\n" + "00003000-00004000 ---p 00000000 00:00 0");
    const MemoryStatus status = parser.Finish();
    EXPECT_EQ(status.committed, 0x1000u);
    EXPECT_EQ(status.reserved, 0x1000u);
    EXPECT_EQ(status.free, MemoryStatus::kUserAddressSpaceEnd - 0x2000);
}

TEST(MemoryStatusTest, AccountsForTheWholeUserAddressSpaceOfThisProcess)
{
    const MemoryStatus status = MemoryStatus::Query();
    EXPECT_GT(status.committed, 0u);
    EXPECT_GT(status.largestFree, 0u);
    EXPECT_LE(status.largestFree, status.free);
    // Every byte of user space falls in exactly one of the three totals.
    EXPECT_EQ(status.committed + status.reserved + status.free, MemoryStatus::kUserAddressSpaceEnd);
}

} // namespace
} // namespace orle
