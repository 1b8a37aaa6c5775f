/*
 * Test support for the upload tests, which builds the engine's image, buffer and transfer
 * managers, produces reference data and copies device buffers and images back to the CPU, each
 * through its own one-off command buffer. It also provides driver-shim overrides that log every
 * blit region and buffer or image barrier into a process-wide recorder and then forward to the
 * next implementation. A separate override can hold one chosen thread's fence waits at a gate, so
 * a test can Close the gate, wait in AwaitBlockedWait until that thread is parked, inspect state
 * and then Open it. The recorder and gate are singletons, so a test clears or closes them before
 * use.
 */
#pragma once

#include "DeviceObjectsTestSupport.h"
#include "Support/VulkanShim.h"

#include "Engine/BufferManager.h"
#include "Engine/GarbageBinList.h"
#include "Engine/ImageManager.h"
#include "Engine/TransferManager.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanStagingBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orle::vulkan_test
{

// The managers an upload needs, as the engine builds them: the image manager and the buffer manager, and the
// transfer manager on top (which registers itself). Destroyed in the reverse order.
struct UploadManagers
{
    // bins is declared before the managers, so it is already constructed when the initializers
    // pass it to them; moving the field below would hand them an unbuilt list.
    // ImageManager::Create may yield null, in which case no transfer manager is made and
    // IsComplete reports false.
    explicit UploadManagers(VulkanDevice& device)
        : images(ImageManager::Create(device, bins))
        , buffers(std::make_unique<BufferManager>(device, bins))
    {
        (void)bins.Register(*buffers);
        if(images)
        {
            transfers = TransferManager::Create(device, bins, *images, *buffers);
        }
    }

    // The transfer manager is released first because it was built from references to the image and
    // buffer managers. The buffer manager leaves the bin list before it is destroyed, and bins
    // itself goes last as the first-declared member.
    ~UploadManagers()
    {
        transfers.reset();
        bins.Unregister(*buffers);
        buffers.reset();
        images.reset();
    }

    UploadManagers(const UploadManagers&) = delete;
    UploadManagers& operator=(const UploadManagers&) = delete;

    // False when the image manager failed to create, since that also leaves transfers null.
    [[nodiscard]] bool IsComplete() const { return images && buffers && transfers; }

    GarbageBinList bins;
    std::unique_ptr<ImageManager> images;
    std::unique_ptr<BufferManager> buffers;
    std::unique_ptr<TransferManager> transfers;
};

// Bytes per texel of the RGBA8 images the upload tests make.
constexpr uint32_t kRgbaBytes = 4;

// The level below an RGBA8 level of width x height texels: each texel the rounded mean of a 2x2 block.
inline std::vector<uint8_t> BoxFilter(const uint8_t* level, uint32_t width, uint32_t height)
{
    // Halving rounds down and never drops below one texel: width 5 gives 2, width 1 stays 1.
    const uint32_t halfWidth = std::max(width / 2, 1u);
    const uint32_t halfHeight = std::max(height / 2, 1u);
    std::vector<uint8_t> smaller(size_t(halfWidth) * halfHeight * kRgbaBytes);
    for(uint32_t y = 0; y < halfHeight; ++y)
    {
        for(uint32_t x = 0; x < halfWidth; ++x)
        {
            for(uint32_t channel = 0; channel < kRgbaBytes; ++channel)
            {
                uint32_t sum = 0;
                for(uint32_t dy = 0; dy < 2; ++dy)
                {
                    for(uint32_t dx = 0; dx < 2; ++dx)
                    {
                        // Source coordinates clamp to the last row or column, so for a width of 1
                        // the texel at x 0 is counted for both dx, and each output still averages
                        // exactly four samples.
                        const uint32_t sx = std::min(x * 2 + dx, width - 1);
                        const uint32_t sy = std::min(y * 2 + dy, height - 1);
                        sum += level[(size_t(sy) * width + sx) * kRgbaBytes + channel];
                    }
                }
                // Adding 2 before dividing by 4 rounds to nearest with halves going up: samples 1,
                // 1, 2, 2 sum to 6 and give 2.
                smaller[(size_t(y) * halfWidth + x) * kRgbaBytes + channel] = uint8_t((sum + 2) / 4);
            }
        }
    }
    return smaller;
}

// A staging buffer of the buffer manager filled with the bytes.
inline StagingHandle MakeStaging(BufferManager& buffers, const std::vector<uint8_t>& bytes)
{
    StagingHandle staging = buffers.CreateStagingBuffer(bytes.size());
    // When the buffer manager could not make the buffer there is nothing to write to, and the
    // unfilled handle is returned for the caller to check.
    if(staging.GetAddress() != nullptr)
    {
        std::memcpy(staging.GetAddress(), bytes.data(), bytes.size());
    }
    return staging;
}

// Bytes that differ from position to position and from seed to seed.
inline std::vector<uint8_t> MakePattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    // The seed is scrambled and offset by 1, so seed 0 still starts from a non-zero state and
    // neighbouring seeds diverge at once.
    uint32_t state = seed * 2654435761u + 1;
    for(uint8_t& byte : bytes)
    {
        state = state * 1664525u + 1013904223u;
        // Each byte is the top eight bits of the state after one update step.
        byte = uint8_t(state >> 24);
    }
    return bytes;
}

// Copies a byte range of a device buffer back to the CPU with a command of its own; empty when any step failed.
inline std::vector<uint8_t> ReadBackBuffer(const VulkanDevice& device, VkBuffer buffer, uint64_t offset, uint64_t size)
{
    std::unique_ptr<VulkanStagingBuffer> readBack =
        VulkanStagingBuffer::Create(device, size, VulkanStagingBuffer::Mode::ReadBack);
    if(!readBack)
    {
        return {};
    }
    // RunCommands is expected to submit and wait, so the copy has finished by the time the mapping
    // is read below.
    const bool ran = RunCommands(
        device,
        [&](VulkanCommandBuffer& commandBuffer)
        {
            const VkBufferCopy region{.srcOffset = offset, .dstOffset = 0, .size = size};
            device.GetDispatch().vkCmdCopyBuffer(commandBuffer.GetHandle(), buffer, readBack->GetBuffer(), 1, &region);
            // Makes the transfer write visible to host reads; without it the CPU could read stale
            // bytes after the fence.
            const VkMemoryBarrier2 toHost{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2,
                                          .srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                                          .srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT,
                                          .dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT,
                                          .dstAccessMask = VK_ACCESS_2_HOST_READ_BIT};
            const VkDependencyInfo dependency{
                .sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO, .memoryBarrierCount = 1, .pMemoryBarriers = &toHost};
            device.GetDispatch().vkCmdPipelineBarrier2KHR(commandBuffer.GetHandle(), &dependency);
        });
    // Invalidating the whole mapping makes device writes visible when the read-back memory is not
    // host-coherent.
    if(!ran || !readBack->Invalidate(0, VK_WHOLE_SIZE))
    {
        return {};
    }
    const auto* data = static_cast<const uint8_t*>(readBack->GetMappedData());
    return std::vector<uint8_t>(data, data + size);
}

// Every mip level of every layer of an uploaded (shader-readable) colour image, level by level, with
// `bytesPerTexel` bytes per texel; the image is left as a transfer source. Empty when any step failed.
inline std::vector<std::vector<uint8_t>> ReadBackImage(const VulkanDevice& device, const VulkanImage& image,
                                                       uint32_t bytesPerTexel)
{
    std::vector<VkBufferImageCopy> regions;
    std::vector<uint64_t> sizes;
    uint64_t total = 0;
    // Levels are packed back to back, each starting at the running total. For a 4x4 single-layer
    // RGBA8 image with three levels, sizes are 64, 16 and 4, offsets 0, 64 and 80, and 84 bytes in
    // all.
    for(uint32_t level = 0; level < image.GetMipLevelCount(); ++level)
    {
        VkBufferImageCopy region = VulkanCommandBuffer::MakeCopyRegion(image, level, total, 0, 0);
        // The size covers width times height times layers, with no depth term, so it matches 2D
        // and array images.
        const uint64_t size = uint64_t(region.imageExtent.width) * region.imageExtent.height *
                              region.imageSubresource.layerCount * bytesPerTexel;
        regions.push_back(region);
        sizes.push_back(size);
        total += size;
    }
    std::unique_ptr<VulkanStagingBuffer> readBack =
        VulkanStagingBuffer::Create(device, total, VulkanStagingBuffer::Mode::ReadBack);
    if(!readBack)
    {
        return {};
    }
    // Assumes every level and layer is in shader-read layout and moves them all to transfer
    // source. The source scope is all commands and all memory writes, so any earlier GPU work on
    // the image finishes first. The image is not moved back, so later use must start from
    // transfer-source layout.
    const VkImageMemoryBarrier2 toSource{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
        .srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
        .srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT,
        .dstStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT,
        .dstAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT,
        .oldLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
        .newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image.GetImage(),
        .subresourceRange = {VkImageAspectFlags(image.GetAspectMask()), 0, image.GetMipLevelCount(), 0,
                             image.GetArrayLayerCount()},
    };
    const bool ran = RunCommands(
        device,
        [&](VulkanCommandBuffer& commandBuffer)
        {
            const VkDependencyInfo beforeCopy{.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
                                              .imageMemoryBarrierCount = 1,
                                              .pImageMemoryBarriers = &toSource};
            device.GetDispatch().vkCmdPipelineBarrier2KHR(commandBuffer.GetHandle(), &beforeCopy);
            device.GetDispatch().vkCmdCopyImageToBuffer(commandBuffer.GetHandle(), image.GetImage(),
                                                        VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readBack->GetBuffer(),
                                                        uint32_t(regions.size()), regions.data());
            const VkMemoryBarrier2 toHost{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2,
                                          .srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                                          .srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT,
                                          .dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT,
                                          .dstAccessMask = VK_ACCESS_2_HOST_READ_BIT};
            const VkDependencyInfo beforeHostRead{
                .sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO, .memoryBarrierCount = 1, .pMemoryBarriers = &toHost};
            device.GetDispatch().vkCmdPipelineBarrier2KHR(commandBuffer.GetHandle(), &beforeHostRead);
        });
    if(!ran || !readBack->Invalidate(0, VK_WHOLE_SIZE))
    {
        return {};
    }
    std::vector<std::vector<uint8_t>> levels;
    const auto* data = static_cast<const uint8_t*>(readBack->GetMappedData());
    // Each level's bytes are cut out at the offset its copy region was given, so the outer vector
    // has one entry per mip level.
    for(size_t level = 0; level < regions.size(); ++level)
    {
        const uint8_t* start = data + regions[level].bufferOffset;
        levels.emplace_back(start, start + sizes[level]);
    }
    return levels;
}

// What the driver stand-in saw of the transfer commands' recording: blits and barriers, with the command buffer
// each went into. The shim's overrides are plain functions, so this is process-wide state; tests clear it first.
struct RecordedBlit
{
    // The handle lets a test tell which command buffer, for example a transfer or a graphics one,
    // received the blit.
    VkCommandBuffer commandBuffer;
    VkImageBlit region;
};

struct RecordedBarrier
{
    VkCommandBuffer commandBuffer;
    // False for buffer barriers, whose layout fields are stored as undefined and whose mip and
    // layer fields are zero.
    bool isImage;
    // Kept so tests can check queue-family ownership transfers between queues.
    uint32_t srcQueueFamilyIndex;
    uint32_t dstQueueFamilyIndex;
    VkImageLayout oldLayout;
    VkImageLayout newLayout;
    uint32_t baseMipLevel;
    uint32_t levelCount;
    uint32_t layerCount;
};

class CommandRecorder
{
public:
    // A function-local static, so every shim override and every test in the process shares one
    // recorder.
    static CommandRecorder& Get()
    {
        static CommandRecorder recorder;
        return recorder;
    }

    void Clear()
    {
        // All access takes the lock, since recording may happen on threads other than the test's.
        std::lock_guard<std::mutex> guard(m_lock);
        m_blits.clear();
        m_barriers.clear();
    }

    void AddBlit(const RecordedBlit& blit)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_blits.push_back(blit);
    }

    void AddBarrier(const RecordedBarrier& barrier)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_barriers.push_back(barrier);
    }

    // Returns a copy, so a test can inspect it without holding the lock while recording goes on.
    [[nodiscard]] std::vector<RecordedBlit> GetBlits() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_blits;
    }

    [[nodiscard]] std::vector<RecordedBarrier> GetBarriers() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_barriers;
    }

private:
    mutable std::mutex m_lock;
    std::vector<RecordedBlit> m_blits;
    std::vector<RecordedBarrier> m_barriers;
};

// Logs one entry per region and then calls the next implementation, so the blit still takes effect
// on the device.
VKAPI_ATTR inline void VKAPI_CALL RecordingCmdBlitImage(VkCommandBuffer commandBuffer, VkImage source,
                                                        VkImageLayout sourceLayout, VkImage destination,
                                                        VkImageLayout destinationLayout, uint32_t regionCount,
                                                        const VkImageBlit* regions, VkFilter filter)
{
    for(uint32_t i = 0; i < regionCount; ++i)
    {
        CommandRecorder::Get().AddBlit({commandBuffer, regions[i]});
    }
    VulkanShim::Current().Next<PFN_vkCmdBlitImage>("vkCmdBlitImage")(commandBuffer, source, sourceLayout, destination,
                                                                     destinationLayout, regionCount, regions, filter);
}

// Buffer barriers are logged before image barriers; global memory barriers in the dependency are
// not logged.
inline void RecordBarriers(VkCommandBuffer commandBuffer, const VkDependencyInfo& dependency)
{
    for(uint32_t i = 0; i < dependency.bufferMemoryBarrierCount; ++i)
    {
        const VkBufferMemoryBarrier2& barrier = dependency.pBufferMemoryBarriers[i];
        CommandRecorder::Get().AddBarrier({commandBuffer, false, barrier.srcQueueFamilyIndex,
                                           barrier.dstQueueFamilyIndex, VK_IMAGE_LAYOUT_UNDEFINED,
                                           VK_IMAGE_LAYOUT_UNDEFINED, 0, 0, 0});
    }
    for(uint32_t i = 0; i < dependency.imageMemoryBarrierCount; ++i)
    {
        const VkImageMemoryBarrier2& barrier = dependency.pImageMemoryBarriers[i];
        CommandRecorder::Get().AddBarrier({commandBuffer, true, barrier.srcQueueFamilyIndex,
                                           barrier.dstQueueFamilyIndex, barrier.oldLayout, barrier.newLayout,
                                           barrier.subresourceRange.baseMipLevel, barrier.subresourceRange.levelCount,
                                           barrier.subresourceRange.layerCount});
    }
}

VKAPI_ATTR inline void VKAPI_CALL RecordingCmdPipelineBarrier2(VkCommandBuffer commandBuffer,
                                                               const VkDependencyInfo* dependency)
{
    // Logged before forwarding, so the entry exists even if the next implementation does nothing.
    RecordBarriers(commandBuffer, *dependency);
    VulkanShim::Current().Next<PFN_vkCmdPipelineBarrier2KHR>("vkCmdPipelineBarrier2KHR")(commandBuffer, dependency);
}

// A gate for fence waits: while it is closed, the fence waits of one chosen thread block inside the driver
// stand-in until it opens; every thread's waits first consume a failure the shim was told to inject.
class FenceWaitGate
{
public:
    static FenceWaitGate& Get()
    {
        static FenceWaitGate gate;
        return gate;
    }

    // Blocks the waits of the given thread from now on, until Open.
    void Close(std::thread::id blockedThread)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_blockedThread = blockedThread;
        m_closed = true;
        m_blockedWaits = 0;
    }

    // Notifying after the lock is released lets the woken waiters take the lock straight away.
    void Open()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_closed = false;
        }
        m_changed.notify_all();
    }

    // Returns once a wait of the blocked thread is held at the gate.
    void AwaitBlockedWait()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_blockedWaits > 0; });
    }

    // Any other thread, or any thread while the gate is open, passes straight through. The blocked
    // thread bumps the count, wakes AwaitBlockedWait on the shared condition variable and sleeps
    // until Open.
    void Pass()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if(!m_closed || std::this_thread::get_id() != m_blockedThread)
        {
            return;
        }
        ++m_blockedWaits;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_closed; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_closed = false;
    std::thread::id m_blockedThread;
    uint32_t m_blockedWaits = 0;
};

VKAPI_ATTR inline VkResult VKAPI_CALL GatedWaitForFences(VkDevice device, uint32_t count, const VkFence* fences,
                                                         VkBool32 waitAll, uint64_t timeout)
{
    VulkanShim& shim = VulkanShim::Current();
    VkResult failure = VK_SUCCESS;
    // An injected failure is taken before the gate, so that call returns its error without ever
    // blocking or reaching the driver.
    if(shim.ConsumeFailure("vkWaitForFences", failure))
    {
        return failure;
    }
    FenceWaitGate::Get().Pass();
    // After the gate opens, the real wait runs with the caller's original timeout.
    return shim.Next<PFN_vkWaitForFences>("vkWaitForFences")(device, count, fences, waitAll, timeout);
}

// Installs the recording and gating overrides above.
inline void InstallTransferRecording(VulkanShim& shim)
{
    // Each override replaces the shim's entry point by name; the overrides reach the underlying
    // functions through Next.
    shim.Override("vkCmdBlitImage", reinterpret_cast<PFN_vkVoidFunction>(&RecordingCmdBlitImage));
    shim.Override("vkCmdPipelineBarrier2KHR", reinterpret_cast<PFN_vkVoidFunction>(&RecordingCmdPipelineBarrier2));
    shim.Override("vkWaitForFences", reinterpret_cast<PFN_vkVoidFunction>(&GatedWaitForFences));
}

} // namespace orle::vulkan_test
