/*
 * Checks submission through VulkanQueue, VulkanQueueFamily, VulkanSubmitInfo and the device. It
 * covers batching that flushes at the eighth submission, fenced submissions that leave the batch,
 * and failures that are logged and reported. It also covers the locking that picks a queue for a
 * family submission, device waits that respect queue locks, and asynchronous submissions with
 * their events. The fixture gives family 0 two queues through the shim and hands out a fresh
 * recorded command buffer for each submission. Each test starts with the shim's list of submit
 * calls cleared and reads that list to see which queue got what in which call. Threads hold queue
 * locks directly to force the contended cases.
 */
#include "QueueTestSupport.h"
#include "VulkanTestLog.h"

#include "Vulkan/AsyncSubmissionWait.h"
#include "Vulkan/VulkanFence.h"
#include "Vulkan/VulkanSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orle::vulkan_test
{
namespace
{

// Family 0 of the software GPU has one queue; the shim gives it a second one (its submissions reach the driver's
// queue too), so that the two-queue rules can be tested.
class QueueTest : public ShimmedVulkanTest<QueueTest>
{
public:
    // Asks the shim to report two queues for family 0; SetUp checks that this took effect.
    static void ConfigureShim(VulkanShim& shim) { shim.SetQueueCount(0, 2); }

protected:
    void SetUp() override
    {
        ShimmedVulkanTest::SetUp();
        ASSERT_EQ(Family().GetQueueCount(), 2u);
        m_commandBuffers = std::make_unique<RecordedCommandBuffers>(Device(), Family());
        // Clears the submit calls made while setting up, so each test sees only its own.
        Shim().ClearSubmitCalls();
    }

    void TearDown() override
    {
        // Waiting for the device first means no command buffer is freed while a submission may
        // still use it. The wait is skipped when there is no context.
        if(HasContext())
        {
            EXPECT_TRUE(Device().WaitIdle());
        }
        m_commandBuffers.reset();
    }

    static VulkanQueueFamily& Family() { return Device().GetQueueFamily(0); }

    // Each call wraps the buffer that RecordedCommandBuffers hands out next.
    VulkanSubmitInfo NewSubmission() { return VulkanSubmitInfo(m_commandBuffers->Next()); }

    std::unique_ptr<RecordedCommandBuffers> m_commandBuffers;
};

// Turns each recorded driver call into the number of submissions it carried. For example, a batch
// of two followed by a lone fenced submission gives {2, 1}.
std::vector<uint32_t> SubmitCounts(const std::vector<SubmitCall>& calls)
{
    std::vector<uint32_t> counts;
    for(const SubmitCall& call : calls)
    {
        counts.push_back(call.submitCount);
    }
    return counts;
}

TEST_F(QueueTest, EightBatchedSubmissionsReachTheDriverInOneCallMadeDuringTheEighth)
{
    VulkanQueue& queue = Family().GetQueue(0);
    // Seven submissions stay in the batch, and none reaches the driver until the eighth arrives.
    for(uint32_t i = 0; i < 7; ++i)
    {
        EXPECT_TRUE(queue.SubmitBatched(NewSubmission()));
    }
    EXPECT_TRUE(Shim().GetSubmitCalls().empty());
    EXPECT_EQ(queue.GetBatchSize(), 7u);

    EXPECT_TRUE(queue.SubmitBatched(NewSubmission()));
    EXPECT_EQ(SubmitCounts(Shim().GetSubmitCalls()), std::vector<uint32_t>{8});
    EXPECT_EQ(queue.GetBatchSize(), 0u);
}

TEST_F(QueueTest, AFencedSubmissionWarnsAndFollowsTheBatchInACallOfItsOwn)
{
    VulkanQueue& queue = Family().GetQueue(0);
    std::unique_ptr<VulkanFence> fence = VulkanFence::Create(Device());
    ASSERT_NE(fence, nullptr);
    const VulkanCommandBuffer* first = m_commandBuffers->Next();
    // The first buffer is kept so the test can later check that the flushed batch starts with it.
    EXPECT_TRUE(queue.SubmitBatched(VulkanSubmitInfo(first)));
    EXPECT_TRUE(queue.SubmitBatched(NewSubmission()));
    VulkanSubmitInfo fenced = NewSubmission();
    const VkCommandBuffer fencedHandle = fenced.GetCommandBuffer()->GetHandle();
    fenced.fence = fence.get();
    LogRecorder log;

    // The fenced submission first flushes the two batched ones in one call without a fence. It
    // then goes out alone in a second call carrying the fence, so the order of work is kept.
    EXPECT_TRUE(queue.SubmitBatched(std::move(fenced)));
    EXPECT_TRUE(HasLine(log, "WARN", "Batched submission degraded to unbatched due to signal fence usage."));
    const std::vector<SubmitCall> calls = Shim().GetSubmitCalls();
    ASSERT_EQ(SubmitCounts(calls), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(calls[0].commandBuffers.front(), first->GetHandle());
    EXPECT_EQ(calls[0].fence, VkFence(VK_NULL_HANDLE));
    EXPECT_EQ(calls[1].commandBuffers.front(), fencedHandle);
    EXPECT_EQ(calls[1].fence, fence->GetHandle());
    // The fence must signal, which shows the second call reached the driver with it.
    EXPECT_TRUE(fence->Wait());
}

TEST_F(QueueTest, FlushingAnEmptyBatchCallsNothing)
{
    EXPECT_TRUE(Family().GetQueue(0).Flush());
    EXPECT_TRUE(Shim().GetSubmitCalls().empty());
}

TEST_F(QueueTest, AFailedBatchIsLoggedOnceEmptiedAndReported)
{
    VulkanQueue& queue = Family().GetQueue(0);
    for(uint32_t i = 0; i < 7; ++i)
    {
        EXPECT_TRUE(queue.SubmitBatched(NewSubmission()));
    }
    // Only the next vkQueueSubmit fails, and that is the one the eighth submission triggers.
    Shim().FailNext("vkQueueSubmit", VK_ERROR_DEVICE_LOST);
    LogRecorder log;

    // The failed flush still empties the batch, so its eight submissions are dropped rather than
    // kept for a retry. Exactly one error is logged, and it names Flush.
    EXPECT_FALSE(queue.SubmitBatched(NewSubmission()));
    EXPECT_EQ(queue.GetBatchSize(), 0u);
    EXPECT_EQ(CountLines(log, "ERRR"), 1u);
    EXPECT_TRUE(HasLine(log, "ERRR", "orle::VulkanQueue::Flush: Batched submission failed. Error = ErrorDeviceLost"));
    // With the batch empty, this Flush makes no call; the single recorded call is the failed one.
    EXPECT_TRUE(queue.Flush());
    EXPECT_EQ(Shim().GetSubmitCalls().size(), 1u);
}

TEST_F(QueueTest, AFailedDirectSubmissionIsReported)
{
    Shim().FailNext("vkQueueSubmit", VK_ERROR_DEVICE_LOST);
    LogRecorder log;

    EXPECT_FALSE(Family().GetQueue(0).Submit(NewSubmission()));
    EXPECT_TRUE(HasLine(log, "ERRR", "orle::VulkanQueue::Submit: Submission failed. Error = ErrorDeviceLost"));
}

TEST_F(QueueTest, ABuiltSubmitInfoHasOneCommandBufferAndOnlyTheSemaphoresGiven)
{
    std::unique_ptr<VulkanSemaphore> wait = VulkanSemaphore::Create(Device());
    std::unique_ptr<VulkanSemaphore> signal = VulkanSemaphore::Create(Device());
    ASSERT_NE(wait, nullptr);
    ASSERT_NE(signal, nullptr);
    const VulkanCommandBuffer* buffer = m_commandBuffers->Next();

    VulkanSubmitInfo plain(buffer);
    // With no semaphores added, the counts are zero and each semaphore pointer stays null rather
    // than pointing at an empty list.
    const vk::SubmitInfo& plainInfo = plain.BuildSubmitInfo();
    EXPECT_EQ(plainInfo.commandBufferCount, 1u);
    EXPECT_EQ(VkCommandBuffer(plainInfo.pCommandBuffers[0]), buffer->GetHandle());
    EXPECT_EQ(plainInfo.waitSemaphoreCount, 0u);
    EXPECT_EQ(plainInfo.pWaitSemaphores, nullptr);
    EXPECT_EQ(plainInfo.pWaitDstStageMask, nullptr);
    EXPECT_EQ(plainInfo.signalSemaphoreCount, 0u);
    EXPECT_EQ(plainInfo.pSignalSemaphores, nullptr);
    EXPECT_EQ(plainInfo.pNext, nullptr);

    VulkanSubmitInfo withSemaphores(buffer);
    // The wait semaphore carries the stage at which it waits, and that stage lands at the same
    // index in pWaitDstStageMask.
    withSemaphores.AddWaitSemaphore(*wait, VK_PIPELINE_STAGE_TRANSFER_BIT);
    withSemaphores.AddSignalSemaphore(*signal);
    // A copy builds into its own lists.
    VulkanSubmitInfo copy = withSemaphores;
    const vk::SubmitInfo& info = copy.BuildSubmitInfo();
    ASSERT_EQ(info.waitSemaphoreCount, 1u);
    EXPECT_EQ(VkSemaphore(info.pWaitSemaphores[0]), wait->GetHandle());
    EXPECT_EQ(uint32_t(info.pWaitDstStageMask[0]), uint32_t(VK_PIPELINE_STAGE_TRANSFER_BIT));
    ASSERT_EQ(info.signalSemaphoreCount, 1u);
    EXPECT_EQ(VkSemaphore(info.pSignalSemaphores[0]), signal->GetHandle());
    EXPECT_EQ(info.commandBufferCount, 1u);
}

TEST_F(QueueTest, AFamilySubmissionWaitsForQueueZeroWhenEveryQueueIsBusy)
{
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    // Holds both queue locks, taken 0 then 1 and released in reverse order, until the main thread
    // sets release.
    std::thread holder(
        [&]
        {
            Family().GetQueue(0).GetLock().Lock();
            Family().GetQueue(1).GetLock().Lock();
            holding = true;
            while(!release)
            {
                std::this_thread::yield();
            }
            Family().GetQueue(1).GetLock().Unlock();
            Family().GetQueue(0).GetLock().Unlock();
        });
    // The submitter starts only once both locks are surely held.
    while(!holding)
    {
        std::this_thread::yield();
    }
    VulkanSubmitInfo submission = NewSubmission();
    // info points into submission, which outlives the submitter thread because that thread is
    // joined before this scope ends.
    const vk::SubmitInfo& info = submission.BuildSubmitInfo();
    std::atomic<bool> submitted{false};
    std::thread submitter(
        [&]
        {
            EXPECT_TRUE(Family().Submit(info, nullptr));
            submitted = true;
        });

    // Whatever the scheduling, nothing can be submitted while both locks are held.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(submitted);
    EXPECT_TRUE(Shim().GetSubmitCalls().empty());
    // Once the locks are released, the blocked submission proceeds and, as checked below, goes to
    // queue 0.
    release = true;
    submitter.join();
    holder.join();
    const std::vector<SubmitCall> calls = Shim().GetSubmitCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].queue, Family().GetQueue(0).GetHandle());
}

TEST_F(QueueTest, AFamilySubmissionUsesAQueueTheCallerHoldsWhenQueueZeroIsBusy)
{
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder(
        [&]
        {
            Family().GetQueue(0).GetLock().Lock();
            holding = true;
            while(!release)
            {
                std::this_thread::yield();
            }
            Family().GetQueue(0).GetLock().Unlock();
        });
    while(!holding)
    {
        std::this_thread::yield();
    }
    VulkanSubmitInfo submission = NewSubmission();
    // The calling thread holds queue 1's lock itself. The family submit completes on queue 1 while
    // the other thread still holds queue 0, so it does not wait for queue 0.
    Family().GetQueue(1).GetLock().Lock();
    EXPECT_TRUE(Family().Submit(submission.BuildSubmitInfo(), nullptr));
    Family().GetQueue(1).GetLock().Unlock();
    release = true;
    holder.join();

    const std::vector<SubmitCall> calls = Shim().GetSubmitCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].queue, Family().GetQueue(1).GetHandle());
    // Queue 1 is the one the shim added, not one of the driver's queues.
    EXPECT_TRUE(Shim().IsFakeQueue(calls[0].queue));
}

TEST_F(QueueTest, WaitingForTheDeviceWaitsForASubmissionInProgressElsewhere)
{
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
    std::thread submitter(
        [&]
        {
            // Stands for a thread inside a submission: it holds the queue's lock.
            Family().GetQueue(1).GetLock().Lock();
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // released is set before the unlock, so seeing it true after WaitIdle shows that
            // WaitIdle did not return while the lock was held.
            released = true;
            Family().GetQueue(1).GetLock().Unlock();
        });
    while(!holding)
    {
        std::this_thread::yield();
    }
    // WaitIdle has to block until queue 1's lock is free, about 20 ms here.
    EXPECT_TRUE(Device().WaitIdle());
    EXPECT_TRUE(released);
    submitter.join();
}

TEST_F(QueueTest, AFailedDeviceWaitIsReported)
{
    // Only the next vkDeviceWaitIdle fails.
    Shim().FailNext("vkDeviceWaitIdle", VK_ERROR_DEVICE_LOST);
    LogRecorder log;

    EXPECT_FALSE(Device().WaitIdle());
    EXPECT_TRUE(HasLine(log, "ERRR",
                        "orle::VulkanDevice::WaitIdle: Waiting for the device to become idle failed, "
                        "error: ErrorDeviceLost"));
}

TEST_F(QueueTest, APostedSubmissionFollowsWhatWasBatchedOnTheFamilysLastQueue)
{
    // With two queues, the last one is queue 1.
    VulkanQueue& last = Family().GetQueue(Family().GetQueueCount() - 1);
    EXPECT_TRUE(last.SubmitBatched(NewSubmission()));
    EXPECT_TRUE(last.SubmitBatched(NewSubmission()));
    VulkanSubmitInfo posted = NewSubmission();
    const VkCommandBuffer postedHandle = posted.GetCommandBuffer()->GetHandle();

    // The asynchronous submit goes to the last queue. The two submissions batched there are
    // flushed first, and the posted one follows in a call of its own.
    std::unique_ptr<AsyncSubmissionEvent> event = Family().SubmitAsync(posted);
    // On success the wait returns true and resets the event pointer to null.
    EXPECT_TRUE(WaitForAsyncSubmission(event));
    EXPECT_EQ(event, nullptr);

    const std::vector<SubmitCall> calls = Shim().GetSubmitCalls();
    ASSERT_EQ(SubmitCounts(calls), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(calls[0].queue, last.GetHandle());
    EXPECT_EQ(calls[1].queue, last.GetHandle());
    EXPECT_EQ(calls[1].commandBuffers.front(), postedHandle);
}

TEST_F(QueueTest, AFailedPostedSubmissionCompletesItsEventAndReportsTheFailure)
{
    Shim().FailNext("vkQueueSubmit", VK_ERROR_DEVICE_LOST);
    LogRecorder log;
    std::unique_ptr<AsyncSubmissionEvent> event = Family().SubmitAsync(NewSubmission());

    // The event is still completed, so the wait returns instead of hanging, and it reports false.
    // The error is logged once.
    EXPECT_FALSE(WaitForAsyncSubmission(event));
    EXPECT_EQ(CountLines(log, "ERRR"), 1u);
    EXPECT_TRUE(HasLine(log, "ERRR", "orle::VulkanQueue::Submit: Submission failed. Error = ErrorDeviceLost"));
}

TEST_F(QueueTest, SubmissionsPostedByOneThreadReachTheDriverInTheirOrder)
{
    std::vector<VkCommandBuffer> posted;
    std::vector<std::unique_ptr<AsyncSubmissionEvent>> events;
    // Six submissions are posted from this thread, with their buffers noted in posting order.
    for(uint32_t i = 0; i < 6; ++i)
    {
        VulkanSubmitInfo submission = NewSubmission();
        posted.push_back(submission.GetCommandBuffer()->GetHandle());
        events.push_back(Family().SubmitAsync(submission));
    }
    for(std::unique_ptr<AsyncSubmissionEvent>& event : events)
    {
        EXPECT_TRUE(WaitForAsyncSubmission(event));
    }
    std::vector<VkCommandBuffer> submitted;
    // Calls may group submissions differently, so buffers are flattened across calls before the
    // order is compared.
    for(const SubmitCall& call : Shim().GetSubmitCalls())
    {
        submitted.insert(submitted.end(), call.commandBuffers.begin(), call.commandBuffers.end());
    }
    EXPECT_EQ(submitted, posted);
}

// The destruction of a family while submissions are still posted: the submit thread is held inside its first
// submission while two more are posted and the device is destroyed. The submissions name no command buffer and the
// shim keeps them from the driver, so nothing is pending when the device goes.
TEST(QueueFamilyTest, DestroyingAFamilySubmitsWhatIsStillPostedOnQueueZero)
{
    VulkanShim shim;
    shim.SetQueueCount(0, 2);
    shim.SetForwardSubmits(false);
    std::unique_ptr<HeadlessVulkanContext> context = HeadlessVulkanContext::Create({&shim, true});
    ASSERT_NE(context, nullptr);
    VulkanDevice& device = context->GetDevice();
    VulkanQueueFamily& family = device.GetQueueFamily(0);
    const VkQueue queue0 = family.GetQueue(0).GetHandle();
    const VkQueue queue1 = family.GetQueue(1).GetHandle();

    std::mutex lock;
    std::condition_variable changed;
    bool inside = false;
    bool release = false;
    // The hook blocks only on queue 1 and stays there until release is set. It sets inside first,
    // so the test knows the submit thread is stuck in its first submission.
    shim.SetSubmitHook(
        [&](VkQueue queue)
        {
            if(queue != queue1)
            {
                return;
            }
            std::unique_lock<std::mutex> guard(lock);
            inside = true;
            changed.notify_all();
            changed.wait(guard, [&] { return release; });
        });

    std::vector<std::unique_ptr<AsyncSubmissionEvent>> events;
    // The submit thread takes this first posted submission and blocks in the hook.
    events.push_back(family.SubmitAsync(VulkanSubmitInfo(nullptr)));
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return inside; });
    }
    // These two stay posted, because the submit thread is held inside the first one.
    events.push_back(family.SubmitAsync(VulkanSubmitInfo(nullptr)));
    events.push_back(family.SubmitAsync(VulkanSubmitInfo(nullptr)));

    std::thread destroyer([&] { EXPECT_TRUE(context->GetInstance().EraseDevice(context->GetDeviceID())); });
    // The destroyer asks the submit thread to stop and waits for it; the held submission then ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
    destroyer.join();

    // Each event must be set and marked submitted, including the two that were still posted when
    // the device was erased.
    for(const std::unique_ptr<AsyncSubmissionEvent>& event : events)
    {
        EXPECT_TRUE(event->IsSet());
        EXPECT_TRUE(event->WasSubmitted());
    }
    const std::vector<SubmitCall> calls = shim.GetSubmitCalls();
    // One call comes from the submit thread on queue 1, followed by the two that were still
    // posted, submitted on queue 0 as the family is destroyed.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].queue, queue1);
    EXPECT_EQ(calls[1].queue, queue0);
    EXPECT_EQ(calls[2].queue, queue0);
}

} // namespace
} // namespace orle::vulkan_test
