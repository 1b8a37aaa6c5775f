/*
 * Tests SyncManager's fence and semaphore tables on a headless device. Each test gets a manager
 * registered on its own garbage-bin list, so collecting and reclaiming through the list reaches
 * it. The tests check when an entry is destroyed: only once the manager holds its last counted
 * reference and a Collect runs. They also check how identifiers are issued, what lookups of
 * unknown identifiers find, and what destroying the manager leaves behind.
 */
#include "Support/HeadlessVulkanContext.h"

#include "Engine/GarbageBinList.h"
#include "Engine/SyncManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace orle::vulkan_test
{
namespace
{

class SyncManagerTest : public HeadlessVulkanTest
{
protected:
    void SetUp() override
    {
        HeadlessVulkanTest::SetUp();
        m_manager = std::make_unique<SyncManager>(Device(), m_bins);
        // Registration must succeed, or the CollectAll and ReclaimAll calls below would not reach
        // the manager.
        ASSERT_TRUE(m_bins.Register(*m_manager));
    }

    // The manager goes first, unregistering itself from m_bins while the list still exists.
    void TearDown() override { m_manager.reset(); }

    GarbageBinList m_bins;
    std::unique_ptr<SyncManager> m_manager;
};

TEST_F(SyncManagerTest, StatisticsOfAnEmptyManagerReadZeroFencesAndZeroSemaphores)
{
    EXPECT_EQ(m_manager->GetStatistics().ToString(), "Managed Fences: 0\nManaged Semaphores: 0");
}

TEST_F(SyncManagerTest, StatisticsTextShowsBothCountsWithoutAFinalLineBreak)
{
    const SyncManager::Statistics statistics{12, 3};
    EXPECT_EQ(statistics.ToString(), "Managed Fences: 12\nManaged Semaphores: 3");
}

// Fences and semaphores follow the same rule, each in its own table.
struct SyncKindCase
{
    // The create, lookup and count members pick one table, so one test body runs on either kind.
    const char* name;
    Handle (SyncManager::*create)();
    bool (*isEntered)(const SyncManager& manager, const Handle& handle);
    uint64_t SyncManager::Statistics::*count;
};

const SyncKindCase kSyncKinds[] = {
    {"fence", &SyncManager::CreateFence,
     [](const SyncManager& manager, const Handle& handle) { return manager.GetFence(handle) != nullptr; },
     &SyncManager::Statistics::fenceCount},
    {"semaphore", &SyncManager::CreateSemaphore,
     [](const SyncManager& manager, const Handle& handle) { return manager.GetSemaphore(handle) != nullptr; },
     &SyncManager::Statistics::semaphoreCount},
};

TEST_F(SyncManagerTest, AnEntryStaysWhileAnyOtherHandleExistsAndTheNextCollectDestroysItOnceOnlyTheManagerHoldsIt)
{
    for(const SyncKindCase& kind : kSyncKinds)
    {
        SCOPED_TRACE(kind.name);
        Handle handle = (m_manager.get()->*kind.create)();
        ASSERT_TRUE(handle.IsValid());
        // Two counted references: this handle and the manager's own entry.
        EXPECT_EQ(handle.GetUseCount(), 2);
        Handle copy = handle;
        const Handle identifierOnly(handle.GetID()); // a count of its own: the entry does not see it

        handle.Reset();
        m_bins.CollectAll();
        // The copy still counts, so Collect keeps the entry.
        EXPECT_TRUE(kind.isEntered(*m_manager, identifierOnly));
        EXPECT_EQ(m_manager->GetStatistics().*kind.count, 1u);

        // Reclaim keeps nothing for reuse, so an unreferenced entry waits for the next Collect.
        copy.Reset();
        m_bins.ReclaimAll();
        EXPECT_EQ(m_manager->GetStatistics().*kind.count, 1u);

        m_bins.CollectAll();
        // Now the entry's own reference is the only one left, so this Collect destroys it.
        EXPECT_FALSE(kind.isEntered(*m_manager, identifierOnly));
        EXPECT_EQ(m_manager->GetStatistics().*kind.count, 0u);
    }
}

TEST_F(SyncManagerTest, IdentifiersOfEachTableStartAtOneAndAreNotReused)
{
    const Handle fence = m_manager->CreateFence();
    const Handle semaphore = m_manager->CreateSemaphore();
    EXPECT_EQ(fence.GetID(), 1u);
    EXPECT_EQ(semaphore.GetID(), 1u);

    Handle dropped = m_manager->CreateFence();
    EXPECT_EQ(dropped.GetID(), 2u);
    dropped.Reset();
    m_manager->Collect();
    // Identifier 2 was freed by Collect but is not issued again, so the next fence gets 3.
    EXPECT_EQ(m_manager->CreateFence().GetID(), 3u);
}

TEST_F(SyncManagerTest, LookupsOfIdentifierZeroOrOfAnIdentifierNeverIssuedFindNothing)
{
    const Handle fence = m_manager->CreateFence();
    EXPECT_EQ(m_manager->GetFence(Handle()), nullptr);
    EXPECT_EQ(m_manager->GetFence(Handle(fence.GetID() + 1)), nullptr);
    // The fence's identifier 1 finds nothing in the semaphore table, where no semaphore has been
    // created in this test.
    EXPECT_EQ(m_manager->GetSemaphore(fence), nullptr);
    ASSERT_NE(m_manager->GetFence(fence), nullptr);
    EXPECT_NE(m_manager->GetFence(fence)->GetHandle(), VkFence(VK_NULL_HANDLE));
}

TEST_F(SyncManagerTest, DestroyingTheManagerRemovesItFromTheBinListAndDestroysEntriesStillReferenced)
{
    Handle fence = m_manager->CreateFence();
    Handle semaphore = m_manager->CreateSemaphore();
    m_manager.reset();
    EXPECT_TRUE(m_bins.GetBins().empty());
    // The handles outlive their objects; only their own counts are left.
    EXPECT_EQ(fence.GetUseCount(), 1);
    EXPECT_EQ(semaphore.GetUseCount(), 1);
}

} // namespace
} // namespace orle::vulkan_test
