/*
 * Tests how a StagingArena hands out staging ranges. Requests are carved one after another from a
 * single shared buffer; a request too large for it gets a buffer of its own; a request that no
 * longer fits is refused and marks the arena exhausted. Each test builds a fresh set of upload
 * managers in SetUp, and the arena draws its buffers through their transfer manager. The buffer
 * manager's statistics and buffer lookup show which staging buffers exist and where a range lies
 * in mapped memory.
 */
#include "Support/HeadlessVulkanContext.h"
#include "TransferTestSupport.h"

#include "Engine/BufferStatistics.h"
#include "Engine/StagingArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orle::vulkan_test
{
namespace
{

constexpr uint64_t kMiB = 1024 * 1024;

class StagingArenaTest : public HeadlessVulkanTest
{
protected:
    // The managers need the device that the base fixture's SetUp creates, so that call must come
    // first.
    void SetUp() override
    {
        HeadlessVulkanTest::SetUp();
        m_managers = std::make_unique<UploadManagers>(Device());
        ASSERT_TRUE(m_managers->IsComplete());
    }

    // Drops the managers and the staging buffers they own.
    void TearDown() override { m_managers.reset(); }

    // Counts the staging buffers the buffer manager currently keeps, so a test can compare it
    // before and after an arena is used.
    [[nodiscard]] uint64_t HotStagingCount() const { return m_managers->buffers->GetStatistics().staging.hotCount; }

    std::unique_ptr<UploadManagers> m_managers;
};

// One request of a sequence and what the arena answers.
struct Step
{
    uint64_t size;
    bool granted;
    // Zero when the range comes from a buffer of its own or the request is refused.
    uint64_t offset;     // in the shared buffer, when granted from it
    bool ownBuffer;      // granted from a buffer of its own
    bool exhaustedAfter; // the arena's flag after the request
    // An own-buffer grant leaves this unchanged, as in "20 MiB then 4 MiB", where it stays 0 after
    // the first step.
    uint64_t handedOut;  // the arena's count after the request
};

struct Sequence
{
    const char* name;
    std::vector<Step> steps;
};

TEST_F(StagingArenaTest, RequestsShareOneBufferUntilItIsFullAndLargeOnesGetTheirOwn)
{
    // In "two of 10 MiB", the first request takes bytes 0 to 10 MiB of the shared buffer. The
    // second would need 20 MiB, so it is refused; the arena becomes exhausted and its count stays
    // at 10 MiB. In "1 KiB twice", the second range starts at offset 1024, and the count reaches
    // 2048.
    const std::vector<Sequence> sequences = {
        {"two of 10 MiB",
         {{10 * kMiB, true, 0, false, false, 10 * kMiB}, {10 * kMiB, false, 0, false, true, 10 * kMiB}}},
        {"20 MiB then 4 MiB", {{20 * kMiB, true, 0, true, false, 0}, {4 * kMiB, true, 0, false, false, 4 * kMiB}}},
        {"exactly 16 MiB then one byte",
         {{StagingArena::kCapacity, true, 0, false, false, StagingArena::kCapacity},
          {1, false, 0, false, true, StagingArena::kCapacity}}},
        {"1 KiB twice", {{1024, true, 0, false, false, 1024}, {1024, true, 1024, false, false, 2048}}},
    };
    for(const Sequence& sequence : sequences)
    {
        SCOPED_TRACE(sequence.name);
        // A new arena for each sequence, so offsets and the exhausted flag start from zero.
        StagingArena arena(*m_managers->transfers);
        StagingHandle first;
        for(const Step& step : sequence.steps)
        {
            const StagingHandle range = arena.Allocate(step.size);
            EXPECT_EQ(range.IsValid(), step.granted);
            EXPECT_EQ(arena.IsExhausted(), step.exhaustedAfter);
            EXPECT_EQ(arena.GetBytesHandedOut(), step.handedOut);
            if(!step.granted)
            {
                EXPECT_EQ(range.GetAddress(), nullptr);
                continue;
            }
            EXPECT_EQ(range.GetByteSize(), step.size);
            EXPECT_EQ(range.GetByteOffset(), step.offset);
            ASSERT_NE(range.GetAddress(), nullptr);
            VulkanStagingBuffer* buffer = m_managers->buffers->GetStagingBuffer(range);
            ASSERT_NE(buffer, nullptr);
            // The range's address is its offset into the buffer's mapped memory, and every byte of it is writable.
            EXPECT_EQ(static_cast<uint8_t*>(range.GetAddress()),
                      static_cast<uint8_t*>(buffer->GetMappedData()) + step.offset);
            static_cast<uint8_t*>(range.GetAddress())[step.size - 1] = 0x5A;
            if(!first.IsValid())
            {
                first = range;
            }
            else
            {
                // A range of the shared buffer shares its identifier; an own buffer has another.
                EXPECT_EQ(range.GetID() == first.GetID(), !step.ownBuffer && !sequence.steps.front().ownBuffer);
            }
        }
    }
}

TEST_F(StagingArenaTest, ARequestOfZeroBytesIsEmptyAndCreatesNoBuffer)
{
    const uint64_t before = HotStagingCount();
    StagingArena arena(*m_managers->transfers);
    // A zero-byte request gets an invalid handle, yet the arena stays usable.
    const StagingHandle range = arena.Allocate(0);
    EXPECT_FALSE(range.IsValid());
    EXPECT_FALSE(arena.IsExhausted());
    EXPECT_EQ(arena.GetBytesHandedOut(), 0u);
    // No staging buffer was created for it.
    EXPECT_EQ(HotStagingCount(), before);
}

TEST_F(StagingArenaTest, TheSharedBufferIsMadeOnceWithItsSlackAndLivesWhileARangeDoes)
{
    const uint64_t before = HotStagingCount();
    StagingHandle range;
    {
        StagingArena arena(*m_managers->transfers);
        range = arena.Allocate(1024);
        const StagingHandle second = arena.Allocate(2048);
        EXPECT_EQ(second.GetID(), range.GetID());
        // Both ranges came from one shared buffer, so the count grew by exactly one.
        EXPECT_EQ(HotStagingCount(), before + 1);
        VulkanStagingBuffer* buffer = m_managers->buffers->GetStagingBuffer(range);
        ASSERT_NE(buffer, nullptr);
        EXPECT_GE(buffer->GetSize(), StagingArena::kCapacity + StagingArena::kSlack);
    }
    // The arena is gone; the range still holds the buffer.
    EXPECT_EQ(range.GetUseCount(), 2);
    EXPECT_NE(m_managers->buffers->GetStagingBuffer(range), nullptr);
}

} // namespace
} // namespace orle::vulkan_test
