/*
 * Checks the symbol reader through a table-backed reader that counts its Resolve calls. The cases
 * cover how unresolved addresses are named, which lookups the cache of resolved ranges answers and
 * which reach Resolve again, how symbol names are demangled, and how a SampleSet replaces a
 * thread's stack and names its frames. The tests call the public Lookup and read resolveCount
 * after each step, so the count of Resolve calls is what tells a cache hit from a miss.
 */
#include "Sampler/SymbolReader.h"
#include "Sampler/SampleSet.h"
#include "Sampler/SymbolReaderDwfl.h"

#include <gtest/gtest.h>

#include <map>

namespace orle
{
namespace
{

// A reader over a fixed table of functions, counting how often it is asked to resolve.
class TableSymbolReader final : public SymbolReader
{
public:
    // One entry of the table: the half-open range [start, start + size) carries name, and a size
    // of 0 matches every address from start upward.
    struct Function
    {
        uint64_t start;
        uint64_t size;
        const char* name;
    };

    explicit TableSymbolReader(std::vector<Function> functions)
        : m_functions(std::move(functions))
    {
    }

    // Raised on each call to Resolve, so a test can tell lookups that reached it from ones the
    // base class answered itself.
    int resolveCount = 0;

protected:
    SymbolInfo Resolve(uint64_t address) override
    {
        ++resolveCount;
        for(const Function& function : m_functions)
        {
            // Entries are tried in table order and the first match wins: for the entry 0x1000 with
            // size 0x100, 0x10FF matches and 0x1100 does not.
            if(address >= function.start && (address < function.start + function.size || function.size == 0))
            {
                SymbolInfo info;
                info.start = function.start;
                // With size 0 this gives end == start, an empty range, and the sizeless test
                // expects such a symbol to be resolved again on every lookup.
                info.end = function.start + function.size;
                info.name = function.name;
                info.module = "table";
                return info;
            }
        }
        // No entry matched, so this falls back to the base class's one-byte range named by the
        // address.
        return MakeUnresolved(address);
    }

private:
    std::vector<Function> m_functions;
};

TEST(SymbolReaderTest, AnUnresolvedAddressIsNamedBySixteenUpperCaseHexDigitsWithAOneByteRange)
{
    struct Case
    {
        uint64_t address;
        const char* name;
    };
    // 4660 is 0x1234, so its name is that value padded to sixteen digits; 0 and a value with the
    // top bits set check the padding and the upper-case letters.
    const Case cases[] = {
        {4660, "[0000000000001234]"},
        {0, "[0000000000000000]"},
        {0x7FFFABCDEF012345ull, "[7FFFABCDEF012345]"},
    };
    for(const Case& testCase : cases)
    {
        const SymbolInfo info = SymbolReader::MakeUnresolved(testCase.address);
        EXPECT_EQ(info.name, testCase.name);
        EXPECT_EQ(info.start, testCase.address);
        EXPECT_EQ(info.end, testCase.address + 1);
        EXPECT_EQ(info.module, "");
    }
}

TEST(SymbolReaderTest, LookupsInsideAResolvedFunctionAreServedFromTheRangeCache)
{
    TableSymbolReader reader({{0x1000, 0x100, "First"}, {0x2000, 0x10, "Second"}});
    struct Step
    {
        uint64_t address;
        const char* name;
        int resolvesSoFar;
    };
    // Traced: 0x1010 resolves First and caches [0x1000, 0x1100); 0x1000 and 0x10FF fall inside it.
    // 0x1100 is one past the end, so it is resolved as unresolved, and its one-byte range is then
    // cached too. 0x2005 resolves Second, and 0x1050 still hits First, so earlier ranges stay
    // cached after later ones are added.
    const Step steps[] = {
        {0x1010, "First", 1},
        {0x1000, "First", 1},
        {0x10FF, "First", 1},
        {0x1100, "[0000000000001100]", 2},
        {0x1100, "[0000000000001100]", 2},
        {0x2005, "Second", 3},
        {0x1050, "First", 3},
    };
    for(const Step& step : steps)
    {
        EXPECT_EQ(reader.Lookup(step.address).name, step.name) << std::hex << step.address;
        EXPECT_EQ(reader.resolveCount, step.resolvesSoFar) << std::hex << step.address;
    }
}

TEST(SymbolReaderTest, ASymbolWithoutASizeIsResolvedAgainOnEveryLookup)
{
    TableSymbolReader reader({{0x3000, 0, "Sizeless"}});

    EXPECT_EQ(reader.Lookup(0x3004).name, "Sizeless");
    EXPECT_EQ(reader.Lookup(0x3004).name, "Sizeless");

    // Both lookups reached Resolve, while the cache count stays at 1.
    EXPECT_EQ(reader.resolveCount, 2);
    EXPECT_EQ(reader.GetCachedCount(), 1u);
}

TEST(SymbolReaderTest, MangledNamesAreDemangledAndOthersKeptAsTheyAre)
{
    struct Case
    {
        const char* symbol;
        const char* expected;
    };
    // The fourth name begins like a mangled one but does not demangle, so it is expected back
    // unchanged.
    const Case cases[] = {
        {"_Z18SamplerTargetInnerv", "SamplerTargetInner()"},
        {"_ZN4orle12StackSampler13SampleThreadsEv", "orle::StackSampler::SampleThreads()"},
        {"main", "main"},
        {"_Znot-a-mangled-name", "_Znot-a-mangled-name"},
        {"", ""},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(SymbolReaderDwfl::Demangle(testCase.symbol), testCase.expected) << testCase.symbol;
    }
    EXPECT_EQ(SymbolReaderDwfl::Demangle(nullptr), "");
}

TEST(SampleSetTest, AddingAThreadAgainReplacesItsStackAndResolveNamesEveryAddressInOrder)
{
    TableSymbolReader reader({{0x1000, 0x100, "Outer"}, {0x2000, 0x100, "Inner"}});
    SampleSet samples;
    samples.Add(7, {0x1000, 0x2000});
    samples.Add(9, {0x1010});
    // Thread 7 again: its stack is replaced, and the check of index 1 below shows it keeps its
    // first place ahead of thread 9.
    samples.Add(7, {0x1020, 0x2020, 0x5000});

    // 0x5000 lies outside both table entries, so its frame gets the unresolved name.
    samples.Resolve(reader);

    ASSERT_EQ(samples.GetStacks().size(), 2u);
    const ThreadStack* seven = samples.FindStack(7);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->addresses, (std::vector<uint64_t>{0x1020, 0x2020, 0x5000}));
    ASSERT_EQ(seven->frames.size(), 3u);
    EXPECT_EQ(seven->frames[0].name, "Outer");
    EXPECT_EQ(seven->frames[1].name, "Inner");
    EXPECT_EQ(seven->frames[2].name, "[0000000000005000]");
    EXPECT_EQ(samples.GetStacks()[1].threadId, 9u);
    EXPECT_EQ(samples.FindStack(8), nullptr);
}

} // namespace
} // namespace orle
