#pragma once

#include "Engine/ReferencedHandles.h"
#include "Engine/ResourceHandles.h"
#include "Engine/StagingHandle.h"
#include "Engine/VertexHandle.h"
#include "Vulkan/AsyncSubmitQueue.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanFence.h"
#include "Vulkan/VulkanHpp.h"
#include "Vulkan/VulkanSemaphore.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace orle
{

class BufferManager;
class ImageManager;
class VulkanCommandPool;
class VulkanDevice;
class VulkanImage;
class VulkanQueueFamily;

// One upload from staging buffers into a vertex buffer or an image, recorded, submitted and tracked for the transfer
// manager. It records the preparation of the destination, the copies, the barriers that make the data visible to all
// later GPU work and, for images, optionally the blits of the mip chain. When the transfer family is not the
// graphics family, the resource changes queue family: the copies and the release half of each barrier go on a
// command buffer of the transfer family, the acquire half and the blits (which need the graphics queue) on one of
// the graphics family; the first submission signals a semaphore the second waits on, and only the second carries
// the fence. With one family, one command buffer and one submission (posted to the family's submit thread, so the
// recording thread never waits for the queue) carry everything.
//
// Owns its command buffers, semaphore, fence and submission event, and copies of the handles of every staging
// buffer it reads and of the resource it writes, which keep them alive until its resources are released. Points to
// the image and buffer managers and to its two command pools, which outlive it.
//
// Threads: recording, submission, ReleaseResources and destruction run on a thread that holds both pools' locks
// (PoolsLock; the pools are externally synchronised). IsComplete, Wait and HasFailed may be called from any thread
// without them: the state changes only atomically, and of several concurrent waiters only the first waits on the
// fence while the others poll the state. A command is shared (Share) as soon as other threads can reach it, because
// a finishing thread and a thread waiting for the transfer budget may hold it at the same time; its last owner
// destroys it under its pools' locks.
//
// A fence or submission wait that fails does not complete the upload: the command becomes Failed and keeps its
// staging buffers and destination referenced, since the GPU may still be using them.
class AsyncTransferCommand : public std::enable_shared_from_this<AsyncTransferCommand>
{
public:
    enum class State : int32_t
    {
        Recorded = 0,
        Submitted = 1,
        Waiting = 2,
        Completed = 3,
        // The wait for the submission or the fence failed: whether the GPU is done is unknown.
        Failed = 4,
    };

    enum class WaitResult : uint8_t
    {
        NotSubmitted = 0,
        // Another call waited (or is waiting) and the state is final: Completed or Failed.
        AlreadyCompleted = 1,
        // This call waited; exactly one call per submitted command gets this. HasFailed tells how it ended.
        Waited = 2,
    };

    // Whether a mip chain is generated from level 0 after the copies, or every level was copied.
    enum class MipChain : uint8_t
    {
        Uploaded,
        Generated,
    };

    // The links of the transfer manager's list of commands in flight; written only by the manager, under its lock.
    struct InFlightLinks
    {
        AsyncTransferCommand* previous = nullptr; // not owned
        AsyncTransferCommand* next = nullptr;     // not owned
        bool listed = false;
    };

    // Holds the locks of a command's two pools, the transfer pool's first, for as long as it lives.
    class PoolsLock
    {
    public:
        PoolsLock(VulkanCommandPool& transferPool, VulkanCommandPool& graphicsPool);
        explicit PoolsLock(const AsyncTransferCommand& command);
        ~PoolsLock();

        PoolsLock(const PoolsLock&) = delete;
        PoolsLock& operator=(const PoolsLock&) = delete;

    private:
        VulkanCommandPool* m_transferPool; // not owned
        VulkanCommandPool* m_graphicsPool; // not owned
    };

    // A command ready for recording, with its command buffers begun: from the transfer pool, and when the pools'
    // families differ also from the graphics pool, with a semaphore between them. The families count as equal when
    // their indices are. Null after a logged error. The caller holds both pools' locks.
    [[nodiscard]] static std::unique_ptr<AsyncTransferCommand>
    Create(const VulkanDevice& device, const ImageManager& imageManager, const BufferManager& bufferManager,
           VulkanCommandPool& transferPool, VulkanCommandPool& graphicsPool);

    // Shares the command among the threads that may finish it, collect it or wait for it; the last owner destroys
    // it while holding its pools' locks, so that it may be dropped on any thread that does not hold them already
    // in the wrong order (the transfer manager's lock may be held, never taken under a pool lock).
    [[nodiscard]] static std::shared_ptr<AsyncTransferCommand> Share(std::unique_ptr<AsyncTransferCommand> command);

    // Waits for a submission nobody waited for; does not wait when it never reached the queue or has failed.
    ~AsyncTransferCommand();

    AsyncTransferCommand(const AsyncTransferCommand&) = delete;
    AsyncTransferCommand& operator=(const AsyncTransferCommand&) = delete;

    // Moves the whole image from the undefined layout into the transfer-destination layout, discarding what it held
    // (a reused image keeps its old contents until then). False after a logged error when the image is unknown.
    [[nodiscard]] bool TransitionImageLayout(const ImageHandle& image);
    // Copies `size` bytes from `sourceOffset` of the staging buffer to the start of the vertex buffer, after
    // flushing them. False after a logged error when a buffer is unknown or the flush fails.
    [[nodiscard]] bool CopyVertexBuffer(const StagingHandle& source, const VertexHandle& destination,
                                        uint64_t sourceOffset, uint64_t size);
    // Copies one whole mip level of every layer; the image must have been transitioned by this command. A row
    // length and image height of 0 mean tightly packed texels. False after a logged error.
    [[nodiscard]] bool CopyBufferToImage(const StagingHandle& source, const ImageHandle& destination, uint32_t mipLevel,
                                         uint64_t sourceOffset, uint32_t rowLength, uint32_t imageHeight);
    // Makes [0, size) of a vertex buffer this command copied into readable by all later work (and hands it to the
    // graphics family). False after a logged error.
    [[nodiscard]] bool RecordVertexBufferBarriers(const VertexHandle& vertices, uint64_t size);
    // Makes an image this command copied into readable by shaders (and hands it to the graphics family); with a
    // generated mip chain the image stays a transfer destination for the blits. False after a logged error.
    [[nodiscard]] bool RecordImageBarriers(const ImageHandle& image, MipChain mipChain);
    // Fills levels 1 to n - 1 of every layer from level 0 by linear blits, each level half the size of the one
    // above as the image really is, and leaves every level readable by shaders. False after a logged error.
    [[nodiscard]] bool GenerateMipchain(const ImageHandle& image);

    // Ends recording and submits: once on the family when the families are equal (through its submit thread), else
    // the transfer work at once and the graphics work through the graphics family's submit thread. Only in state
    // Recorded; false after a logged error, leaving the command Recorded for its owner to discard.
    [[nodiscard]] bool Submit();

    // True when the command has completed: its fence is known to be signalled. False while the submission has not
    // reached the queue, and for a submission that never will.
    [[nodiscard]] bool IsComplete() const;
    // Blocks until the submitted work is done (or its wait has failed). See WaitResult.
    WaitResult Wait();
    // True once a wait for the submission or the fence has failed.
    [[nodiscard]] bool HasFailed() const { return m_state.load() == State::Failed; }

    // Frees the command buffers and the semaphore and drops the handles of the staging buffers and the destination,
    // keeping only the fence and the counters. Only in state Completed.
    void ReleaseResources();

    [[nodiscard]] State GetState() const { return m_state.load(); }
    // The bytes the recorded copies read from staging buffers.
    [[nodiscard]] uint64_t GetByteCount() const { return m_byteCount; }
    // True when the transfer family is not the graphics family, so the resource changes queue family.
    [[nodiscard]] bool TransfersOwnership() const { return m_transfersOwnership; }
    [[nodiscard]] const ReferencedHandles& GetReferencedHandles() const { return m_referencedHandles; }
    [[nodiscard]] VulkanCommandPool& GetTransferPool() const { return *m_transferPool; }
    [[nodiscard]] VulkanCommandPool& GetGraphicsPool() const { return *m_graphicsPool; }
    [[nodiscard]] InFlightLinks& GetInFlightLinks() { return m_inFlightLinks; }

private:
    AsyncTransferCommand(const VulkanDevice& device, const ImageManager& imageManager,
                         const BufferManager& bufferManager, VulkanCommandPool& transferPool,
                         VulkanCommandPool& graphicsPool);

    [[nodiscard]] bool IsImageReferenced(const ImageHandle& image) const;
    [[nodiscard]] bool IsVertexBufferReferenced(const VertexHandle& vertices) const;
    void RecordBarrier(const VulkanCommandBuffer& commandBuffer, const VkBufferMemoryBarrier2& barrier) const;
    void RecordBarrier(const VulkanCommandBuffer& commandBuffer, const VkImageMemoryBarrier2& barrier) const;
    void ReleaseCommandObjects();

    InFlightLinks m_inFlightLinks;
    const VulkanDevice* m_device;         // not owned
    const ImageManager* m_imageManager;   // not owned
    const BufferManager* m_bufferManager; // not owned
    VulkanCommandPool* m_transferPool;    // not owned
    VulkanCommandPool* m_graphicsPool;    // not owned
    VulkanQueueFamily* m_transferFamily;  // not owned
    VulkanQueueFamily* m_graphicsFamily;  // not owned
    bool m_transfersOwnership;
    std::unique_ptr<VulkanCommandBuffer> m_transferCommandBuffer;
    std::unique_ptr<VulkanSemaphore> m_semaphore;                    // only when the families differ
    std::unique_ptr<VulkanCommandBuffer> m_destinationCommandBuffer; // only when the families differ
    std::unique_ptr<VulkanFence> m_fence;
    // Set by Submit before the command is shared, deleted only with the command, so that IsComplete may read it
    // while another thread waits on it.
    std::unique_ptr<AsyncSubmissionEvent> m_submissionEvent;
    ReferencedHandles m_referencedHandles;
    std::atomic<State> m_state{State::Recorded};
    uint64_t m_byteCount = 0;
};

} // namespace orle
