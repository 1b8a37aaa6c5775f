/*
 * Exercises reads of process memory through RemoteMemoryCache, and the stat parsing and lifetime
 * rules of ProcDirectory. The memory tests use this process as the target and a MappedPages region
 * whose end is known exactly, so each expected byte count is a distance to that end. The cache
 * tests follow its call order: CaptureStackWindow copies memory from an address, and
 * UseStackWindow installs that copy and starts a new walk. Read or ReadWord then serve window
 * addresses from the copy and other addresses through pages kept until the next UseStackWindow.
 */
#include "Sampler/RemoteMemoryCache.h"
#include "Sampler/ProcDirectory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace orle
{
namespace
{

// The tests read this process's own memory, which the kernel allows without any tracing.
uint64_t SelfPid()
{
    return static_cast<uint64_t>(getpid());
}

// Two readable pages followed by a page that is not mapped.
class MappedPages
{
public:
    // Maps three pages and unmaps the last, so mapped memory ends exactly 8192 bytes after the
    // base. The index * 7 fill makes neighbouring bytes differ, so a read from the wrong offset
    // fails the memcmp.
    MappedPages()
    {
        void* memory = mmap(nullptr, 3 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_base = memory == MAP_FAILED ? nullptr : static_cast<uint8_t*>(memory);
        if(m_base != nullptr)
        {
            munmap(m_base + 2 * kPage, kPage);
            for(size_t index = 0; index < 2 * kPage; ++index)
            {
                m_base[index] = static_cast<uint8_t>(index * 7);
            }
        }
    }
    ~MappedPages()
    {
        if(m_base != nullptr)
        {
            // Only two pages remain mapped after the constructor, so only those are released.
            munmap(m_base, 2 * kPage);
        }
    }
    static constexpr size_t kPage = 4096;
    uint8_t* Get() const { return m_base; }
    uint64_t Address(size_t offset) const { return reinterpret_cast<uint64_t>(m_base + offset); }

private:
    uint8_t* m_base = nullptr;
};

TEST(RemoteMemoryCacheTest, AReadRunningOffTheEndOfAMappingReturnsTheBytesBeforeIt)
{
    MappedPages pages;
    ASSERT_NE(pages.Get(), nullptr);
    struct Case
    {
        size_t offset;
        size_t size;
        size_t expected;
    };
    // Each expected size is the smaller of the request and the distance to 8192. A read of 200
    // bytes at 8000 stops after 192 bytes, a read starting at 8192 gets 0, and a three-page read
    // from offset 100 gets 8192 - 100 = 8092.
    const Case cases[] = {
        {0, 100, 100}, {4000, 200, 200}, {8000, 200, 192}, {8192, 8, 0}, {100, 3 * 4096, 2 * 4096 - 100},
    };
    for(const Case& testCase : cases)
    {
        std::vector<uint8_t> buffer(testCase.size);
        const size_t read =
            RemoteMemoryCache::ReadFromProcess(SelfPid(), pages.Address(testCase.offset), buffer.data(), testCase.size);
        EXPECT_EQ(read, testCase.expected) << testCase.offset << "+" << testCase.size;
        EXPECT_EQ(std::memcmp(buffer.data(), pages.Get() + testCase.offset, read), 0);
    }
}

TEST(RemoteMemoryCacheTest, TheStackWindowHoldsTheBytesUpToTheEndOfTheMapping)
{
    MappedPages pages;
    ASSERT_NE(pages.Get(), nullptr);
    RemoteMemoryCache cache(SelfPid());
    RemoteMemoryCache::StackWindow window;

    // The window runs from offset 1000 to the end of the mapping, giving 8192 - 1000 = 7192 valid
    // bytes.
    cache.CaptureStackWindow(pages.Address(1000), window);
    cache.UseStackWindow(window);

    EXPECT_EQ(window.base, pages.Address(1000));
    EXPECT_EQ(window.valid, 2 * 4096 - 1000u);
    // The window was copied: a later change of the memory is not seen through it.
    const uint8_t original = pages.Get()[2000];
    pages.Get()[2000] = static_cast<uint8_t>(original + 1);
    uint8_t byte = 0;
    EXPECT_EQ(cache.Read(pages.Address(2000), &byte, 1), 1u);
    EXPECT_EQ(byte, original);
}

TEST(RemoteMemoryCacheTest, ReadsOutsideTheWindowAreServedThroughPagesThatTheNextWindowEmpties)
{
    MappedPages stack;
    MappedPages data;
    ASSERT_NE(stack.Get(), nullptr);
    ASSERT_NE(data.Get(), nullptr);
    RemoteMemoryCache cache(SelfPid());
    RemoteMemoryCache::StackWindow window;
    cache.CaptureStackWindow(stack.Address(0), window);
    cache.UseStackWindow(window);

    uint64_t word = 0;
    // data lies outside the stack window, so this word comes through the page cache.
    ASSERT_TRUE(cache.ReadWord(data.Address(64), word));
    uint64_t expected = 0;
    std::memcpy(&expected, data.Get() + 64, sizeof(expected));
    EXPECT_EQ(word, expected);

    // Within one walk the page is kept ...
    std::memset(data.Get() + 64, 0xAB, sizeof(uint64_t));
    ASSERT_TRUE(cache.ReadWord(data.Address(64), word));
    EXPECT_EQ(word, expected);
    // ... and the next walk reads it again.
    cache.UseStackWindow(window);
    ASSERT_TRUE(cache.ReadWord(data.Address(64), word));
    EXPECT_EQ(word, 0xABABABABABABABABull);

    // A read across a page boundary and a read of unmapped memory.
    std::vector<uint8_t> across(16);
    // A 16-byte read at offset 4090 crosses from the first page into the second; both are mapped,
    // so all 16 bytes come back.
    EXPECT_EQ(cache.Read(data.Address(4090), across.data(), across.size()), 16u);
    EXPECT_EQ(std::memcmp(across.data(), data.Get() + 4090, 16), 0);
    // The third page was unmapped, so a word read there fails.
    EXPECT_FALSE(cache.ReadWord(data.Address(2 * 4096), word));
}

TEST(ProcDirectoryTest, StatTextsAreParsedFromTheLastClosingParenthesis)
{
    struct Case
    {
        const char* text;
        bool parsed;
        char state;
        uint64_t parent;
        uint64_t user;
        uint64_t kernel;
    };
    // Fields are counted after the last ')', so the second case, whose name holds ") ", still
    // gives state S, parent 7 and ticks 3 and 4. A text that stops before the kernel-ticks field,
    // has no parentheses, or has a non-number for user ticks is refused.
    const Case cases[] = {
        {"42 (app) R 1 42 42 0 -1 4194304 100 0 0 0 250 17 0 0 20 0 1 0 100 0 0\n", true, 'R', 1, 250, 17},
        {"42 (a) (b) c) S 7 42 42 0 -1 4194304 100 0 0 0 3 4 0 0 20 0 1 0 100 0 0", true, 'S', 7, 3, 4},
        {"42 (app) R 1 42 42 0 -1 4194304 100 0 0 0 250", false, '?', 0, 0, 0},
        {"42 app R 1 42 42 0 -1 4194304 100 0 0 0 250 17", false, '?', 0, 0, 0},
        {"42 (app) R 1 42 42 0 -1 4194304 100 0 0 0 x 17 0", false, '?', 0, 0, 0},
    };
    for(const Case& testCase : cases)
    {
        ProcDirectory::Stat stat;
        ASSERT_EQ(ProcDirectory::ParseStat(testCase.text, stat), testCase.parsed) << testCase.text;
        // A refused text must leave the defaults '?' and 0, so no partly parsed field shows
        // through.
        EXPECT_EQ(stat.state, testCase.state) << testCase.text;
        EXPECT_EQ(stat.parentPid, testCase.parent) << testCase.text;
        EXPECT_EQ(stat.userTicks, testCase.user) << testCase.text;
        EXPECT_EQ(stat.kernelTicks, testCase.kernel) << testCase.text;
    }
}

TEST(ProcDirectoryTest, AnEndedProcessIsNotReachedThroughItsDirectory)
{
    const pid_t child = fork();
    if(child == 0)
    {
        _exit(0);
    }
    ASSERT_GT(child, 0);
    // The directory is opened while the child still exists and is read only after waitpid has
    // reaped it.
    const ProcDirectory directory = ProcDirectory::Open(static_cast<uint64_t>(child));
    ASSERT_TRUE(directory.IsValid());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    std::string text;
    EXPECT_FALSE(directory.ReadText("stat", text));
    std::vector<uint64_t> tids;
    // Listing "task" may either fail or return no ids; both count as the process being
    // unreachable.
    EXPECT_FALSE(directory.ListNumericEntries("task", tids) && !tids.empty());
}

} // namespace
} // namespace orle
