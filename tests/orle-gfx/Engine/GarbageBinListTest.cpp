/*
 * Checks GarbageBinList using JournalBins that write "collect X" or "reclaim X" into one shared
 * journal, so the order of visits can be compared as strings. SetUp registers A, B and C in that
 * order. The tests expect bins to be visited newest first, a duplicate registration to be refused,
 * and AllocateWithReclamation to retry a failed allocation once, after one collect pass and one
 * reclaim pass over every bin.
 */
#include "Engine/GarbageBinList.h"

#include "../Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using files_test::LogRecorder;

// A bin that notes its calls in a shared journal.
class JournalBin final : public GarbageBin
{
public:
    JournalBin(std::string name, std::vector<std::string>& journal)
        : m_name(std::move(name))
        , m_journal(&journal)
    {
    }

    void Collect() override { m_journal->push_back("collect " + m_name); }
    void Reclaim() override { m_journal->push_back("reclaim " + m_name); }

private:
    std::string m_name;
    std::vector<std::string>* m_journal;
};

class GarbageBinListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for(const char* name : {"A", "B", "C"})
        {
            m_bins.push_back(std::make_unique<JournalBin>(name, m_journal));
            ASSERT_TRUE(m_list.Register(*m_bins.back()));
        }
    }

    // Declared before m_bins and m_list, so it is destroyed after the bins that point at it.
    std::vector<std::string> m_journal;
    std::vector<std::unique_ptr<JournalBin>> m_bins;
    GarbageBinList m_list;
};

TEST_F(GarbageBinListTest, TheLatestRegisteredBinIsVisitedFirstAndEachBinIsListedOnce)
{
    // Registering B again returns false and does not add a second entry.
    EXPECT_FALSE(m_list.Register(*m_bins[1]));
    m_list.CollectAll();
    m_list.ReclaimAll();
    EXPECT_EQ(m_journal,
              (std::vector<std::string>{"collect C", "collect B", "collect A", "reclaim C", "reclaim B", "reclaim A"}));

    m_list.Unregister(*m_bins[1]);
    m_list.Unregister(*m_bins[1]); // not listed any more: nothing happens
    // After B is removed, the remaining bins keep their newest-first order.
    EXPECT_EQ(m_list.GetBins(), (std::vector<GarbageBin*>{m_bins[2].get(), m_bins[0].get()}));
}

TEST_F(GarbageBinListTest, AFailedAllocationIsRetriedOnceAfterOneCollectAndOneReclaimPass)
{
    struct Case
    {
        const char* name;
        int failures; // how many tries fail before one succeeds
        bool allocated;
        size_t tries;
        size_t warnings;
        size_t passes;
    };
    // Six passes means three collects and three reclaims; with 5 failures the callback still runs
    // only twice.
    const Case cases[] = {
        {"first try succeeds", 0, true, 1, 0, 0},
        {"retry succeeds", 1, true, 2, 1, 6},
        {"retry fails too", 2, false, 2, 1, 6},
        {"no third try", 5, false, 2, 1, 6},
    };
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        m_journal.clear();
        LogRecorder log;
        int tries = 0;
        const std::unique_ptr<int> result = m_list.AllocateWithReclamation(
            GarbageBinList::kAllocationRetryWarning,
            [&]() { return ++tries > testCase.failures ? std::make_unique<int>(tries) : nullptr; });
        EXPECT_EQ(result != nullptr, testCase.allocated);
        EXPECT_EQ(size_t(tries), testCase.tries);
        EXPECT_EQ(m_journal.size(), testCase.passes);
        size_t warnings = 0;
        for(const auto& line : log.GetLines())
        {
            warnings += line.level == "WARN" && line.text == GarbageBinList::kAllocationRetryWarning ? 1 : 0;
        }
        EXPECT_EQ(warnings, testCase.warnings);
    }

    // Handles count as allocated when valid.
    int handleTries = 0;
    // The same retry works for Handle results, where an invalid Handle counts as a failure.
    const Handle handle = m_list.AllocateWithReclamation("Image allocation failed, retrying after memory "
                                                         "reclamation step.",
                                                         [&]() { return ++handleTries == 1 ? Handle() : Handle(3); });
    EXPECT_TRUE(handle.IsValid());
    EXPECT_EQ(handleTries, 2);
}

} // namespace
} // namespace orle
