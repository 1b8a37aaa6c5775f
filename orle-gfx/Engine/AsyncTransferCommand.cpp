/*
 * Records uploads from staging buffers into vertex buffers and images, submits them, and tracks
 * their completion across threads. Create begins a transfer command buffer and makes a fence. When
 * the transfer and graphics pools belong to different queue families, it also adds a semaphore and
 * a destination command buffer on the graphics pool, which receives the acquire barriers and mip
 * blits. Each recording call looks up its handles in the managers and keeps them in
 * m_referencedHandles. The barrier and image-copy calls accept only handles an earlier call put
 * there. m_state is atomic and moves Recorded → Submitted → Waiting → Completed or Failed, which
 * lets Wait, IsComplete and the destructor race safely.
 */
#include "Engine/AsyncTransferCommand.h"

#include "Core/Assert.h"
#include "Core/Logger.h"
#include "Engine/BufferManager.h"
#include "Engine/ImageManager.h"
#include "Vulkan/AsyncSubmissionWait.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/VulkanCommandPool.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanQueueFamily.h"
#include "Vulkan/VulkanStagingBuffer.h"
#include "Vulkan/VulkanSubmitInfo.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace orle
{

namespace
{

// How long a waiter that lost the race to wait on the fence sleeps between looks at the state.
constexpr std::chrono::milliseconds kWaitPollInterval{1};

template <typename... Args>
void LogError(Args&&... args)
{
    // Every failure in this file is reported at ERRR level through the shared logger.
    Logger::GetInstance().Log(LogLevel::ERRR, std::forward<Args>(args)...);
}

VkImageSubresourceRange MakeWholeImageRange(const VulkanImage& image)
{
    // Covers every mip level and every array layer, with the aspect taken from the image's format.
    return VkImageSubresourceRange{
        .aspectMask = VkImageAspectFlags(GetImageAspectMask(image.GetFormat().format)),
        .baseMipLevel = 0,
        .levelCount = image.GetMipLevelCount(),
        .baseArrayLayer = 0,
        .layerCount = image.GetArrayLayerCount(),
    };
}

VkImageSubresourceRange MakeLevelRange(const VulkanImage& image, uint32_t level)
{
    // The same aspect and layers as the whole-image range, narrowed to a single mip level.
    VkImageSubresourceRange range = MakeWholeImageRange(image);
    range.baseMipLevel = level;
    range.levelCount = 1;
    return range;
}

// A layout change of part of an image within one queue family.
VkImageMemoryBarrier2 MakeImageBarrier(const VulkanImage& image, const VkImageSubresourceRange& range,
                                       VkImageLayout oldLayout, VkImageLayout newLayout,
                                       VkPipelineStageFlags2 srcStageMask, VkAccessFlags2 srcAccessMask,
                                       VkPipelineStageFlags2 dstStageMask, VkAccessFlags2 dstAccessMask)
{
    // Both family indices are IGNORED, so the barrier transfers no ownership. RecordImageBarriers
    // overwrites them when it needs a release and acquire pair.
    return VkImageMemoryBarrier2{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
        .srcStageMask = srcStageMask,
        .srcAccessMask = srcAccessMask,
        .dstStageMask = dstStageMask,
        .dstAccessMask = dstAccessMask,
        .oldLayout = oldLayout,
        .newLayout = newLayout,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image.GetImage(),
        .subresourceRange = range,
    };
}

// The far corner of a blit region: a mip level's extent as a blit offset.
VkOffset3D ToFarCorner(const vk::Extent3D& extent)
{
    // Blit regions run from (0, 0, 0) to this corner, so a 64x32x1 level covers offsets up to (64,
    // 32, 1).
    return VkOffset3D{int32_t(extent.width), int32_t(extent.height), int32_t(extent.depth)};
}

} // namespace

// --- PoolsLock ---------------------------------------------------------------------------------------------------

AsyncTransferCommand::PoolsLock::PoolsLock(VulkanCommandPool& transferPool, VulkanCommandPool& graphicsPool)
    : m_transferPool(&transferPool)
    , m_graphicsPool(&graphicsPool)
{
    // Every PoolsLock locks transfer before graphics, one fixed order for the pair.
    m_transferPool->GetLock().Lock();
    m_graphicsPool->GetLock().Lock();
}

AsyncTransferCommand::PoolsLock::PoolsLock(const AsyncTransferCommand& command)
    : PoolsLock(command.GetTransferPool(), command.GetGraphicsPool())
{
}

AsyncTransferCommand::PoolsLock::~PoolsLock()
{
    // Released in the reverse order of locking.
    m_graphicsPool->GetLock().Unlock();
    m_transferPool->GetLock().Unlock();
}

// --- Creation and destruction --------------------------------------------------------------------------------------

AsyncTransferCommand::AsyncTransferCommand(const VulkanDevice& device, const ImageManager& imageManager,
                                           const BufferManager& bufferManager, VulkanCommandPool& transferPool,
                                           VulkanCommandPool& graphicsPool)
    : m_device(&device)
    , m_imageManager(&imageManager)
    , m_bufferManager(&bufferManager)
    , m_transferPool(&transferPool)
    , m_graphicsPool(&graphicsPool)
    , m_transferFamily(&transferPool.GetFamily())
    , m_graphicsFamily(&graphicsPool.GetFamily())
    , m_transfersOwnership(m_transferFamily->GetFamilyIndex() != m_graphicsFamily->GetFamilyIndex())
{
}

std::unique_ptr<AsyncTransferCommand> AsyncTransferCommand::Create(const VulkanDevice& device,
                                                                   const ImageManager& imageManager,
                                                                   const BufferManager& bufferManager,
                                                                   VulkanCommandPool& transferPool,
                                                                   VulkanCommandPool& graphicsPool)
{
    // Building the command first lets TransfersOwnership decide below which support objects exist.
    std::unique_ptr<AsyncTransferCommand> command(
        new AsyncTransferCommand(device, imageManager, bufferManager, transferPool, graphicsPool));
    const bool separateFamilies = command->TransfersOwnership();

    command->m_transferCommandBuffer = VulkanCommandBuffer::Create(transferPool);
    if(separateFamilies)
    {
        command->m_semaphore = VulkanSemaphore::Create(device);
        command->m_destinationCommandBuffer = VulkanCommandBuffer::Create(graphicsPool);
    }
    command->m_fence = VulkanFence::Create(device);
    // Returning null here destroys the half-built command through the unique_ptr.
    if(!command->m_transferCommandBuffer || !command->m_fence ||
       (separateFamilies && (!command->m_semaphore || !command->m_destinationCommandBuffer)))
    {
        LogError("Failed creating AsyncTransferCommand, creating one of the required support objects failed.");
        return nullptr;
    }

    // The buffers begin recording at creation, so every recording call can write to them straight
    // away. They are one-time-submit because Submit ends and submits them exactly once.
    if(!command->m_transferCommandBuffer->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT))
    {
        LogError("Cannot create AsyncTransferCommand as we cannot record to the transfer command buffer.");
        return nullptr;
    }
    if(separateFamilies && !command->m_destinationCommandBuffer->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT))
    {
        LogError("Cannot create AsyncTransferCommand as we cannot record to the destination command buffer.");
        return nullptr;
    }
    return command;
}

std::shared_ptr<AsyncTransferCommand> AsyncTransferCommand::Share(std::unique_ptr<AsyncTransferCommand> command)
{
    // The deleter holds both pools' locks while the last owner deletes the command. The destructor
    // frees command buffers allocated from those pools, and Vulkan command pools need external
    // synchronization.
    return std::shared_ptr<AsyncTransferCommand>(command.release(),
                                                 [](AsyncTransferCommand* last)
                                                 {
                                                     PoolsLock lock(*last);
                                                     delete last;
                                                 });
}

AsyncTransferCommand::~AsyncTransferCommand()
{
    // A submitted command nobody waited for: the GPU may still read the staging buffers and write the destination.
    State expected = State::Submitted;
    // Only a command still in Submitted is waited for here. Recorded, Completed and Failed
    // commands are released at once.
    if(m_state.compare_exchange_strong(expected, State::Completed))
    {
        // The submit thread must have handed the submission to the queue before the fence can be
        // waited on. If that submission failed, the fence is never signalled and is not waited
        // for.
        m_submissionEvent->Wait();
        if(m_submissionEvent->WasSubmitted())
        {
            (void)m_fence->Wait();
        }
    }
    // Command buffers, semaphore and referenced handles go first, and the event and fence after
    // them.
    ReleaseCommandObjects();
    m_submissionEvent.reset();
    m_fence.reset();
}

// --- Recording -----------------------------------------------------------------------------------------------------

bool AsyncTransferCommand::TransitionImageLayout(const ImageHandle& image)
{
    const VulkanImage* vulkanImage = m_imageManager->GetImage(image);
    if(vulkanImage == nullptr)
    {
        LogError("Image layout transition failed, no image was found in the ImageManager.");
        return false;
    }
    // The reference taken here is what CopyBufferToImage and RecordImageBarriers check. That makes
    // this call a precondition for both.
    m_referencedHandles.AddImage(image);
    m_transferCommandBuffer->TransitionToTransferDst(*vulkanImage);
    return true;
}

bool AsyncTransferCommand::CopyVertexBuffer(const StagingHandle& source, const VertexHandle& destination,
                                            uint64_t sourceOffset, uint64_t size)
{
    VulkanStagingBuffer* staging = m_bufferManager->GetStagingBuffer(source);
    const VulkanHardwareBuffer* vertices = m_bufferManager->GetVertexBuffer(destination);
    if(staging == nullptr || vertices == nullptr)
    {
        LogError("VertexBuffer copy failed, one of the source or destination buffers was not found in the "
                 "BufferManager.");
        return false;
    }
    // The handles are referenced before the flush, so they stay alive until release even when the
    // flush fails.
    m_referencedHandles.AddStagingHandle(source);
    m_referencedHandles.AddVertexBuffer(destination);
    if(!staging->Flush(sourceOffset, size))
    {
        return false;
    }
    // The copy always writes from the start of the vertex buffer: size bytes taken from
    // sourceOffset in the staging buffer.
    const VkBufferCopy region{.srcOffset = sourceOffset, .dstOffset = 0, .size = size};
    m_device->GetDispatch().vkCmdCopyBuffer(m_transferCommandBuffer->GetHandle(), staging->GetBuffer(),
                                            vertices->GetBuffer(), 1, &region);
    // m_byteCount totals the bytes of every successful copy recorded into this command.
    m_byteCount += size;
    return true;
}

bool AsyncTransferCommand::CopyBufferToImage(const StagingHandle& source, const ImageHandle& destination,
                                             uint32_t mipLevel, uint64_t sourceOffset, uint32_t rowLength,
                                             uint32_t imageHeight)
{
    VulkanStagingBuffer* staging = m_bufferManager->GetStagingBuffer(source);
    if(staging == nullptr)
    {
        LogError("Buffer to image copy failed, the source buffer was not found in the BufferManager.");
        return false;
    }
    const VulkanImage* image = m_imageManager->GetImage(destination);
    if(image == nullptr)
    {
        LogError("Buffer to image copy failed, the image was not found in the ImageManager.");
        return false;
    }
    // Only an image passed to TransitionImageLayout is in the layout the copy expects.
    if(!IsImageReferenced(destination))
    {
        LogError("Buffer to image copy failed, the image was not prepared to accept transfers.");
        return false;
    }
    m_referencedHandles.AddStagingHandle(source);
    // The flush and the byte count both use the staging handle's whole byte size from
    // sourceOffset, not the size of the one mip level being copied.
    if(!staging->Flush(sourceOffset, source.GetByteSize()))
    {
        return false;
    }
    m_transferCommandBuffer->CopyBufferToImage(staging->GetBuffer(), *image, mipLevel, sourceOffset, rowLength,
                                               imageHeight);
    m_byteCount += source.GetByteSize();
    return true;
}

bool AsyncTransferCommand::RecordVertexBufferBarriers(const VertexHandle& vertices, uint64_t size)
{
    const VulkanHardwareBuffer* buffer = m_bufferManager->GetVertexBuffer(vertices);
    if(buffer == nullptr)
    {
        LogError("Recording vertex buffer barriers failed, the buffer was not found in the BufferManager.");
        return false;
    }
    // The buffer must already have been a CopyVertexBuffer destination in this command.
    if(!IsVertexBufferReferenced(vertices))
    {
        LogError("Recording vertex buffer barriers failed, no data was previously copied into the buffer.");
        return false;
    }
    // One barrier covers bytes 0 to size, makes the transfer writes visible to reads in any later
    // stage.
    VkBufferMemoryBarrier2 barrier{
        .sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2,
        .srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT,
        .srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT,
        .dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
        .dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .buffer = buffer->GetBuffer(),
        .offset = 0,
        .size = size,
    };
    if(!TransfersOwnership())
    {
        // With one family, a single barrier in the transfer buffer is enough.
        RecordBarrier(*m_transferCommandBuffer, barrier);
        return true;
    }
    // The release half on the transfer queue, the acquire half on the graphics queue.
    barrier.srcQueueFamilyIndex = m_transferFamily->GetFamilyIndex();
    barrier.dstQueueFamilyIndex = m_graphicsFamily->GetFamilyIndex();
    // The same barrier goes into both buffers, because a release and its acquire must describe the
    // same range and families. The destination buffer runs after the semaphore wait, so the
    // acquire follows the release.
    RecordBarrier(*m_transferCommandBuffer, barrier);
    RecordBarrier(*m_destinationCommandBuffer, barrier);
    return true;
}

bool AsyncTransferCommand::RecordImageBarriers(const ImageHandle& image, MipChain mipChain)
{
    const VulkanImage* vulkanImage = m_imageManager->GetImage(image);
    if(vulkanImage == nullptr)
    {
        LogError("Recording image barriers failed, the image was not found in the ImageManager.");
        return false;
    }
    if(!IsImageReferenced(image))
    {
        LogError("Recording image barriers failed, no data was previously copied into the image.");
        return false;
    }
    const bool generated = mipChain == MipChain::Generated;
    if(!TransfersOwnership() && generated)
    {
        // The mip chain generation makes every transition the levels need.
        return true;
    }
    // Without generation, the whole image moves from TRANSFER_DST to SHADER_READ_ONLY once the
    // copies are done.
    VkImageMemoryBarrier2 barrier = MakeImageBarrier(
        *vulkanImage, MakeWholeImageRange(*vulkanImage), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
        VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_READ_BIT);
    if(!TransfersOwnership())
    {
        RecordBarrier(*m_transferCommandBuffer, barrier);
        return true;
    }
    if(generated)
    {
        // When the mips are generated on the graphics side, the ownership transfer keeps the image
        // in TRANSFER_DST, the layout GenerateMipchain expects for every level. This call must
        // therefore be recorded before GenerateMipchain, so the acquire precedes the blits in the
        // destination buffer.
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    }
    barrier.srcQueueFamilyIndex = m_transferFamily->GetFamilyIndex();
    barrier.dstQueueFamilyIndex = m_graphicsFamily->GetFamilyIndex();
    RecordBarrier(*m_transferCommandBuffer, barrier);
    RecordBarrier(*m_destinationCommandBuffer, barrier);
    return true;
}

bool AsyncTransferCommand::GenerateMipchain(const ImageHandle& image)
{
    const VulkanImage* vulkanImage = m_imageManager->GetImage(image);
    if(vulkanImage == nullptr)
    {
        LogError("Mipchain generation failed, the image was not found in the ImageManager.");
        return false;
    }
    // Blits need a graphics queue.
    const VulkanCommandBuffer& commandBuffer =
        TransfersOwnership() ? *m_destinationCommandBuffer : *m_transferCommandBuffer;
    const VulkanImage& target = *vulkanImage;
    // Each blit covers all layerCount layers at once. With levelCount 1 the loop is skipped, and
    // only the final barrier runs.
    const uint32_t levelCount = target.GetMipLevelCount();
    const uint32_t layerCount = target.GetArrayLayerCount();
    const VkImageAspectFlags aspect = VkImageAspectFlags(GetImageAspectMask(target.GetFormat().format));

    // Level extents come from the VkImage itself: a description's depth is never an image dimension, and every
    // layer of an array or cube image has its own chain.
    for(uint32_t level = 1; level < levelCount; ++level)
    {
        // Level − 1 was written by the upload copy or by the previous blit. It becomes a blit
        // source once those writes are done.
        RecordBarrier(commandBuffer,
                      MakeImageBarrier(target, MakeLevelRange(target, level - 1), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                       VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                                       VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                                       VK_ACCESS_2_MEMORY_READ_BIT));

        // Each level is filtered from the level above it. For example, a 256x256 level 0 fills a
        // 128x128 level 1 with one linear blit.
        const VkImageBlit region{
            .srcSubresource = {aspect, level - 1, 0, layerCount},
            .srcOffsets = {{0, 0, 0}, ToFarCorner(target.GetMipExtent(level - 1))},
            .dstSubresource = {aspect, level, 0, layerCount},
            .dstOffsets = {{0, 0, 0}, ToFarCorner(target.GetMipExtent(level))},
        };
        m_device->GetDispatch().vkCmdBlitImage(commandBuffer.GetHandle(), target.GetImage(),
                                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target.GetImage(),
                                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, VK_FILTER_LINEAR);

        // Once read, level − 1 is final and can be sampled by any later stage.
        RecordBarrier(commandBuffer,
                      MakeImageBarrier(target, MakeLevelRange(target, level - 1), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                                       VK_ACCESS_2_MEMORY_READ_BIT, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                                       VK_ACCESS_2_MEMORY_READ_BIT));
    }
    // The last level is never a blit source, so it moves straight from TRANSFER_DST to
    // SHADER_READ_ONLY.
    RecordBarrier(commandBuffer,
                  MakeImageBarrier(target, MakeLevelRange(target, levelCount - 1), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                                   VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                                   VK_ACCESS_2_MEMORY_READ_BIT));
    return true;
}

// --- Submission and completion -------------------------------------------------------------------------------------

bool AsyncTransferCommand::Submit()
{
    // Submit requires the Recorded state, so a second submission trips the Require.
    Require(m_state.load() == State::Recorded, "orle::AsyncTransferCommand::Submit: a command is submitted once");
    // If ending a buffer fails, the call returns false and the state stays Recorded.
    if(!m_transferCommandBuffer->End())
    {
        LogError("Transfer record could not be closed, cannot submit AsyncTransferCommand.");
        return false;
    }
    if(TransfersOwnership() && !m_destinationCommandBuffer->End())
    {
        LogError("Destination record could not be closed, cannot submit AsyncTransferCommand.");
        return false;
    }

    if(!TransfersOwnership())
    {
        // With one family, the transfer buffer alone carries the fence, and the submission is
        // handed to the family's asynchronous path.
        VulkanSubmitInfo submission(m_transferCommandBuffer.get());
        submission.fence = m_fence.get();
        // A new command has no earlier event, so nothing is waited for here.
        (void)WaitAndReplaceAsyncSubmission(m_submissionEvent, m_transferFamily->SubmitAsync(submission));
        // Submitted is stored only after m_submissionEvent is set. Any thread that sees Submitted
        // can then use the event.
        m_state.store(State::Submitted);
        return true;
    }

    VulkanSubmitInfo transferSubmission(m_transferCommandBuffer.get());
    transferSubmission.AddSignalSemaphore(*m_semaphore);
    // The transfer half is submitted directly, with no fence. Its semaphore is what orders the
    // graphics half after it.
    if(!m_transferFamily->Submit(transferSubmission.BuildSubmitInfo(), nullptr))
    {
        LogError("Transfer command submit failed.");
        return false;
    }
    VulkanSubmitInfo destinationSubmission(m_destinationCommandBuffer.get());
    // The graphics half waits for the semaphore and carries the fence, so the fence signals only
    // after both halves have run.
    destinationSubmission.AddWaitSemaphore(*m_semaphore, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    destinationSubmission.fence = m_fence.get();
    m_submissionEvent = m_graphicsFamily->SubmitAsync(destinationSubmission);
    m_state.store(State::Submitted);
    return true;
}

bool AsyncTransferCommand::IsComplete() const
{
    const State state = m_state.load();
    if(state == State::Completed)
    {
        return true;
    }
    // Until the submit thread has passed the submission to the queue the fence is not even pending; a submission
    // that failed there never signals it.
    if(state == State::Recorded || !m_submissionEvent->IsSet() || !m_submissionEvent->WasSubmitted())
    {
        return false;
    }
    // vkGetFenceStatus does not block. A true result here does not move m_state to Completed, so
    // ReleaseResources still needs a Wait first.
    const VkResult result = m_device->GetDispatch().vkGetFenceStatus(m_device->GetHandle(), m_fence->GetHandle());
    if(result == VK_SUCCESS)
    {
        return true;
    }
    if(result != VK_NOT_READY)
    {
        LogError("Failed retreiving fence status, error: ", vk::to_string(vk::Result(result)));
    }
    return false;
}

AsyncTransferCommand::WaitResult AsyncTransferCommand::Wait()
{
    State found = State::Submitted;
    // Only the thread that moves Submitted to Waiting blocks on the event and the fence. Every
    // other caller reads the state it found.
    if(m_state.compare_exchange_strong(found, State::Waiting))
    {
        m_submissionEvent->Wait();
        // Both failures leave the GPU's use of the resources unknown, so neither counts as completion.
        const bool completed = m_submissionEvent->WasSubmitted() && m_fence->Wait();
        // Failed is stored when the submission never reached the queue or when the fence wait
        // failed.
        m_state.store(completed ? State::Completed : State::Failed);
        return WaitResult::Waited;
    }
    switch(found)
    {
        case State::Recorded:
            // Never submitted, so there is nothing to wait for.
            return WaitResult::NotSubmitted;
        case State::Waiting:
            // Another thread holds the wait. This one polls every millisecond until that thread
            // stores Completed or Failed, and it returns AlreadyCompleted in either case.
            while(m_state.load() == State::Waiting)
            {
                std::this_thread::sleep_for(kWaitPollInterval);
            }
            return WaitResult::AlreadyCompleted;
        case State::Submitted:
        case State::Completed:
        case State::Failed:
            break;
    }
    return WaitResult::AlreadyCompleted;
}

void AsyncTransferCommand::ReleaseResources()
{
    // Only Completed qualifies, so a Failed or unwaited command keeps its buffers and handles
    // until destruction.
    Require(m_state.load() == State::Completed,
            "orle::AsyncTransferCommand::ReleaseResources: only a completed command releases its resources");
    // Frees the command buffers and semaphore and drops the referenced handles. The fence and
    // submission event stay.
    ReleaseCommandObjects();
}

// --- Helpers -------------------------------------------------------------------------------------------------------

bool AsyncTransferCommand::IsImageReferenced(const ImageHandle& image) const
{
    const std::vector<ImageHandle>& images = m_referencedHandles.GetImages();
    // Handles match by ID with a linear scan of everything referenced so far.
    return std::any_of(images.begin(), images.end(),
                       [&image](const ImageHandle& listed) { return listed.GetID() == image.GetID(); });
}

bool AsyncTransferCommand::IsVertexBufferReferenced(const VertexHandle& vertices) const
{
    const std::vector<VertexHandle>& buffers = m_referencedHandles.GetVertexBuffers();
    return std::any_of(buffers.begin(), buffers.end(),
                       [&vertices](const VertexHandle& listed) { return listed.GetID() == vertices.GetID(); });
}

void AsyncTransferCommand::RecordBarrier(const VulkanCommandBuffer& commandBuffer,
                                         const VkBufferMemoryBarrier2& barrier) const
{
    // A dependency holding exactly one buffer barrier.
    const VkDependencyInfo dependency{
        .sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
        .bufferMemoryBarrierCount = 1,
        .pBufferMemoryBarriers = &barrier,
    };
    // The device runs Vulkan 1.2 with the synchronization2 extension, so the command has the extension's name.
    m_device->GetDispatch().vkCmdPipelineBarrier2KHR(commandBuffer.GetHandle(), &dependency);
}

void AsyncTransferCommand::RecordBarrier(const VulkanCommandBuffer& commandBuffer,
                                         const VkImageMemoryBarrier2& barrier) const
{
    // A dependency holding exactly one image barrier, recorded the same way as the buffer
    // overload.
    const VkDependencyInfo dependency{
        .sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
        .imageMemoryBarrierCount = 1,
        .pImageMemoryBarriers = &barrier,
    };
    m_device->GetDispatch().vkCmdPipelineBarrier2KHR(commandBuffer.GetHandle(), &dependency);
}

void AsyncTransferCommand::ReleaseCommandObjects()
{
    // Dropping the referenced handles last ends this command's hold on the images and buffers it
    // used.
    m_transferCommandBuffer.reset();
    m_destinationCommandBuffer.reset();
    m_semaphore.reset();
    m_referencedHandles.Clear();
}

} // namespace orle
