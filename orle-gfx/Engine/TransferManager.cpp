/*
 * Upload manager. A start records one AsyncTransferCommand on a pair of rotated command pools and
 * submits it. Only then is the command entered, under the transfer lock, both in a per-kind table
 * keyed by transfer identifier and at the tail of an oldest-first in-flight list, whose byte total
 * drives the budget wait. A finish takes the command out of its table, waits outside the lock,
 * unlinks it and records a throughput sample. Collect ends entries whose only remaining handle is
 * the table's own once their fence has signalled. The list never owns commands, and unlinking
 * twice does nothing.
 */
#include "Engine/TransferManager.h"

#include "Core/Assert.h"
#include "Core/LogScope.h"
#include "Core/Logger.h"
#include "Core/ProcessTimeBase.h"
#include "Engine/BufferManager.h"
#include "Engine/GarbageBinList.h"
#include "Engine/ImageManager.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanPhysicalDevice.h"
#include "Vulkan/VulkanQueueFamily.h"

#include <cstring>
#include <utility>

namespace orle
{

namespace
{

// What generating a mip chain asks of the format's optimal tiling: blits from and to it with linear filtering.
constexpr VkFormatFeatureFlags kMipchainFeatures =
    VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;

// Forwards every argument to the logger at error level; each failing start and finish logs through
// it before returning an empty handle.
template <typename... Args>
void LogError(Args&&... args)
{
    Logger::GetInstance().Log(LogLevel::ERRR, std::forward<Args>(args)...);
}

// How the levels of an image upload are filled.
enum class MipMode : uint8_t
{
    // A format without a mip chain: only staging level 0 is copied.
    FirstLevelOnly,
    // One staging range per level of the image, each copied into its level.
    EveryLevelCopied,
    // Level 0 is copied and the other levels are blitted from it on the GPU.
    Generated,
};

} // namespace

// --- Creation and destruction --------------------------------------------------------------------------------------

std::unique_ptr<TransferManager> TransferManager::Create(VulkanDevice& device, GarbageBinList& bins,
                                                         ImageManager& imageManager, BufferManager& bufferManager)
{
    LogScope scope(Logger::GetInstance(), LogLevel::INFO, "Creating new TransferManager");
    // Both families are required: each command records on one pool of each, and the pools below
    // are made from these families.
    VulkanQueueFamily* transferFamily = device.GetTransferQueueFamily();
    if(transferFamily == nullptr)
    {
        scope.EndWithMessage(LogLevel::ERRR, "TransferManager creation failed, transfer queue is not available");
        return nullptr;
    }
    VulkanQueueFamily* graphicsFamily = device.GetGraphicsQueueFamily();
    if(graphicsFamily == nullptr)
    {
        scope.EndWithMessage(LogLevel::ERRR, "TransferManager creation failed, graphics queue is not available");
        return nullptr;
    }

    // The constructor has already registered the manager with the bin list, so a pool failure
    // below destroys a registered manager; its destructor unregisters it and resets the pools made
    // so far.
    std::unique_ptr<TransferManager> manager(
        new TransferManager(device, bins, imageManager, bufferManager, *transferFamily, *graphicsFamily));
    // Command buffers are recorded once and freed one by one.
    for(std::unique_ptr<VulkanCommandPool>& pool : manager->m_transferPools)
    {
        pool = VulkanCommandPool::Create(device, *transferFamily, CommandBufferReset::Individually);
        if(!pool)
        {
            scope.EndWithMessage(LogLevel::ERRR,
                                 "TransferManager creation failed, could not create transfer command pool");
            return nullptr;
        }
    }
    for(std::unique_ptr<VulkanCommandPool>& pool : manager->m_graphicsPools)
    {
        pool = VulkanCommandPool::Create(device, *graphicsFamily, CommandBufferReset::Individually);
        if(!pool)
        {
            scope.EndWithMessage(LogLevel::ERRR,
                                 "TransferManager creation failed, could not create graphics command pool");
            return nullptr;
        }
    }
    scope.EndWithMessage(LogLevel::INFO, "Successfully created TransferManager");
    return manager;
}

// Private: only Create builds managers, and it makes the pools after this returns.
TransferManager::TransferManager(VulkanDevice& device, GarbageBinList& bins, ImageManager& imageManager,
                                 BufferManager& bufferManager, VulkanQueueFamily& transferFamily,
                                 VulkanQueueFamily& graphicsFamily)
    : m_device(&device)
    , m_bins(&bins)
    , m_imageManager(&imageManager)
    , m_bufferManager(&bufferManager)
    , m_transferFamily(&transferFamily)
    , m_graphicsFamily(&graphicsFamily)
{
    (void)m_bins->Register(*this);
}

TransferManager::~TransferManager()
{
    m_bins->Unregister(*this);
    {
        ScopedRecursiveLock lock(&m_transferLock);
        // The list holds raw pointers, so every command is unlinked before the tables are cleared;
        // each unlink moves m_oldestListed on, which ends the loop.
        while(m_oldestListed != nullptr)
        {
            UnlinkInFlight(*m_oldestListed);
        }
        // Each command still submitted is waited for as it goes; its pools go after it.
        m_vertexTransfers.entries.clear();
        m_imageTransfers.entries.clear();
        m_failedCommands.clear();
    }
    for(std::unique_ptr<VulkanCommandPool>& pool : m_graphicsPools)
    {
        pool.reset();
    }
    for(std::unique_ptr<VulkanCommandPool>& pool : m_transferPools)
    {
        pool.reset();
    }
}

// --- Starting uploads ----------------------------------------------------------------------------------------------

TransferHandle<VertexHandle> TransferManager::StartVertexTransfer(const StagingHandle& staging)
{
    const uint64_t size = staging.GetByteSize();
    // Created with the staging range's byte size.
    VertexHandle vertices = m_bufferManager->CreateVertexBuffer(size);
    if(!vertices.IsValid())
    {
        LogError("Failed starting vertex transfer, creating vertex buffer with size ", size, " failed.");
        return {};
    }
    // What the finish hands out is the uploaded range of the buffer, which may be larger.
    vertices.SetByteOffset(0);
    vertices.SetByteSize(size);
    // Row length and image height only describe image data; a buffer copy is linear, so nonzero
    // values are reported and otherwise ignored.
    if(staging.GetRowLength() != 0 || staging.GetImageHeight() != 0)
    {
        Logger::GetInstance().Log(
            LogLevel::WARN, "Strided uploads are not supported while uploading vertices, ignoring upload stride.");
    }

    // Pools are picked under their own lock before recording, so two starts on different threads
    // usually get different pools.
    const Pools pools = ChoosePools();
    std::shared_ptr<AsyncTransferCommand> command;
    {
        AsyncTransferCommand::PoolsLock lock(*pools.transfer, *pools.graphics);
        // Declared after the lock, so a command discarded on failure is destroyed while the pools are still held.
        std::unique_ptr<AsyncTransferCommand> recorded = AsyncTransferCommand::Create(
            *m_device, *m_imageManager, *m_bufferManager, *pools.transfer, *pools.graphics);
        if(!recorded)
        {
            LogError("Failed starting vertex transfer, creating new transfer command failed.");
            return {};
        }
        // Every failure from here on returns an empty handle without submitting anything; the
        // half-recorded command is then destroyed inside the PoolsLock scope.
        if(!recorded->CopyVertexBuffer(staging, vertices, staging.GetByteOffset(), size))
        {
            LogError("Failed starting vertex transfer, buffer copy failed.");
            return {};
        }
        if(!recorded->RecordVertexBufferBarriers(vertices, size))
        {
            LogError("Failed starting vertex transfer, recording buffer barriers failed.");
            return {};
        }
        if(!recorded->Submit())
        {
            LogError("Failed starting vertex transfer, submitting transfer command failed.");
            return {};
        }
        // Shared ownership is needed before listing: WaitForBudget gains owners through
        // shared_from_this, which requires an object already held by a shared_ptr.
        command = AsyncTransferCommand::Share(std::move(recorded));
    }
    // Entered only after the pools are released: Enter takes the transfer lock and may wait, and
    // the transfer lock must never be taken while pool locks are held.
    return Enter(m_vertexTransfers, std::move(command), vertices);
}

TransferHandle<VertexHandle> TransferManager::StartVertexTransferFromMemory(const void* data, uint64_t size)
{
    const StagingHandle staging = m_bufferManager->CreateStagingBuffer(size);
    if(!staging.IsValid() || staging.GetByteSize() == 0 || staging.GetAddress() == nullptr)
    {
        LogError("Failed starting vertex transfer, creating staging buffer with size ", size, " failed.");
        return {};
    }
    std::memcpy(staging.GetAddress(), data, size);
    // The local staging handle goes when this returns; from then on the submitted command keeps
    // the staging buffer in use.
    return StartVertexTransfer(staging);
}

TransferHandle<ImageHandle> TransferManager::StartImageTransfer(std::span<const StagingHandle> levels,
                                                                const ImageFormat& format)
{
    const ImageHandle image = m_imageManager->CreateImage(format);
    if(!image.IsValid())
    {
        LogError("Failed starting image transfer, creating image with format ", format.ToString(), " failed.");
        return {};
    }
    const Pools pools = ChoosePools();

    // The image's own level count decides, not the description's: a description's depth adds no levels.
    const uint32_t levelCount = m_imageManager->GetImage(image)->GetMipLevelCount();
    // With an image of 5 levels, 5 staging ranges give EveryLevelCopied, while 1 or 3 give
    // Generated, in which only level 0 is copied.
    MipMode mode = MipMode::FirstLevelOnly;
    if(format.mipMapped)
    {
        mode = levels.size() == levelCount ? MipMode::EveryLevelCopied : MipMode::Generated;
    }
    // Checked before anything is recorded, so no command is submitted for a chain the GPU cannot
    // blit.
    if(mode == MipMode::Generated && !CanGenerateMipchain(format.format))
    {
        LogError("Failed starting image transfer, device does not support generating the requested mipchain.");
        return {};
    }
    // 1 in both FirstLevelOnly and Generated.
    const uint32_t copiedLevels = mode == MipMode::EveryLevelCopied ? levelCount : 1;
    // An empty span fails this check in every mode, since at least one level is always copied.
    Require(levels.size() >= copiedLevels, "orle::TransferManager::StartImageTransfer: a level has no staging data");

    std::shared_ptr<AsyncTransferCommand> command;
    {
        AsyncTransferCommand::PoolsLock lock(*pools.transfer, *pools.graphics);
        std::unique_ptr<AsyncTransferCommand> recorded = AsyncTransferCommand::Create(
            *m_device, *m_imageManager, *m_bufferManager, *pools.transfer, *pools.graphics);
        if(!recorded)
        {
            LogError("Failed starting image transfer, creating new transfer command failed.");
            return {};
        }
        // Recorded before the copies, so it precedes them in the command buffer.
        if(!recorded->TransitionImageLayout(image))
        {
            LogError("Failed starting image transfer, transitioning image layout failed.");
            return {};
        }
        for(uint32_t level = 0; level < copiedLevels; ++level)
        {
            const StagingHandle& source = levels[level];
            // Each level's staging range supplies its own offset and packing, so the levels may
            // share one staging buffer at different offsets.
            if(!recorded->CopyBufferToImage(source, image, level, source.GetByteOffset(), source.GetRowLength(),
                                            source.GetImageHeight()))
            {
                LogError("Failed starting image transfer, buffer to image copy failed.");
                return {};
            }
        }
        // In Generated mode the barriers are recorded before the mip chain blits; in the other
        // modes no blit follows them.
        const AsyncTransferCommand::MipChain mipChain = mode == MipMode::Generated
                                                            ? AsyncTransferCommand::MipChain::Generated
                                                            : AsyncTransferCommand::MipChain::Uploaded;
        if(!recorded->RecordImageBarriers(image, mipChain))
        {
            LogError("Failed starting image transfer, recording image barriers failed.");
            return {};
        }
        if(mode == MipMode::Generated && !recorded->GenerateMipchain(image))
        {
            LogError("Failed starting image transfer, could not generate mipchain.");
            return {};
        }
        if(!recorded->Submit())
        {
            LogError("Failed starting image transfer, submitting transfer command failed.");
            return {};
        }
        command = AsyncTransferCommand::Share(std::move(recorded));
    }
    return Enter(m_imageTransfers, std::move(command), image);
}

TransferHandle<ImageHandle> TransferManager::StartImageTransfer(const void* data, uint64_t size,
                                                                const ImageFormat& format)
{
    const StagingHandle staging = m_bufferManager->CreateStagingBuffer(size);
    if(!staging.IsValid() || staging.GetByteSize() == 0 || staging.GetAddress() == nullptr)
    {
        LogError("Failed starting image transfer, creating staging buffer with size ", size, " failed.");
        return {};
    }
    std::memcpy(staging.GetAddress(), data, size);
    // A one-element span: for a mip-mapped format with several levels this takes Generated; for
    // one whose image has a single level, the sizes match and it takes EveryLevelCopied.
    return StartImageTransfer(std::span<const StagingHandle>(&staging, 1), format);
}

// Both indexes start at 0 and advance together, so transfer pool i is always paired with graphics
// pool i; with 4 pools, index 3 wraps to 0.
TransferManager::Pools TransferManager::ChoosePools()
{
    ScopedRecursiveLock lock(&m_poolLock);
    const Pools pools{m_transferPools[m_nextTransferPool].get(), m_graphicsPools[m_nextGraphicsPool].get()};
    m_nextTransferPool = (m_nextTransferPool + 1) % kPoolsPerFamily;
    m_nextGraphicsPool = (m_nextGraphicsPool + 1) % kPoolsPerFamily;
    return pools;
}

bool TransferManager::CanGenerateMipchain(vk::Format format) const
{
    const VulkanPhysicalDevice& physicalDevice = m_device->GetPhysicalDevice();
    VkFormatProperties properties{};
    physicalDevice.GetDispatch().vkGetPhysicalDeviceFormatProperties(physicalDevice.GetHandle(), VkFormat(format),
                                                                     &properties);
    // All three feature bits must be present; a format lacking only linear filtering fails.
    return (properties.optimalTilingFeatures & kMipchainFeatures) == kMipchainFeatures;
}

template <typename ResultHandle>
TransferHandle<ResultHandle> TransferManager::Enter(Table<ResultHandle>& table,
                                                    std::shared_ptr<AsyncTransferCommand> command,
                                                    const ResultHandle& result)
{
    TransferHandle<ResultHandle> handle;
    {
        // Listing and entering happen under one lock hold, so no other thread sees the command in
        // one structure but not the other.
        ScopedRecursiveLock lock(&m_transferLock);
        AppendInFlight(*command);
        // Identifiers start at 1 and only grow within a table; the vertex and image tables number
        // separately, so the same identifier can appear in both.
        const uint64_t id = table.nextId++;
        handle = TransferHandle<ResultHandle>(id, result);
        table.entries.emplace(id, typename Table<ResultHandle>::Entry{handle, std::move(command)});
    }
    // Called after the lock scope ends, so this thread does not hold the transfer lock while
    // waiting for the GPU.
    WaitForBudget();
    return handle;
}

void TransferManager::WaitForBudget()
{
    // Budget 256 MiB with 300 MiB listed and an oldest command of 64 MiB: one wait and unlink
    // bring the total to 236 MiB and the next check returns.
    for(;;)
    {
        std::shared_ptr<AsyncTransferCommand> oldest;
        {
            ScopedRecursiveLock lock(&m_transferLock);
            // An empty list ends the wait even if the total were still over the budget.
            if(m_listedBytes <= m_budget || m_oldestListed == nullptr)
            {
                return;
            }
            // Listed commands are owned by a table entry or a starting call, so the command is alive here.
            oldest = m_oldestListed->shared_from_this();
        }
        // Another thread already waits for it (a finish, or another start's budget wait) and takes it off the list.
        if(oldest->Wait() != AsyncTransferCommand::WaitResult::Waited)
        {
            return;
        }
        {
            ScopedRecursiveLock lock(&m_transferLock);
            // Unlinked under the lock right after this thread's own wait, so no other thread sees
            // the finished command as still listed.
            UnlinkInFlight(*oldest);
        }
        // A failed upload keeps its staging buffers: the GPU may still read them.
        if(!oldest->HasFailed())
        {
            // Its command buffers are freed from its pools, so their locks are held; the transfer
            // lock is not held here, which keeps the lock order.
            AsyncTransferCommand::PoolsLock lock(*oldest);
            oldest->ReleaseResources();
        }
    }
}

// --- Finishing uploads ---------------------------------------------------------------------------------------------

VertexHandle TransferManager::FinishVertexTransfer(const TransferHandle<VertexHandle>& transfer)
{
    // Removing the entry first means a second finish, or a Collect, finds nothing for this
    // identifier; the wait then runs without the lock.
    const std::shared_ptr<AsyncTransferCommand> command = TakeCommand(m_vertexTransfers, transfer.GetID());
    if(!command)
    {
        LogError("Cannot finish vertex transfer, there's no in-progress transfer for the passed in handle.");
        return {};
    }
    if(!WaitForCommand(command))
    {
        LogError("Failed finishing vertex transfer, waiting for the upload failed.");
        return {};
    }
    return transfer.GetResult();
}

ImageHandle TransferManager::FinishImageTransfer(const TransferHandle<ImageHandle>& transfer)
{
    const std::shared_ptr<AsyncTransferCommand> command = TakeCommand(m_imageTransfers, transfer.GetID());
    if(!command)
    {
        LogError("Cannot finish image transfer, there's no in-progress transfer for the passed in handle.");
        return {};
    }
    if(!WaitForCommand(command))
    {
        LogError("Failed finishing image transfer, waiting for the upload failed.");
        return {};
    }
    // The result comes from the caller's handle; the table's copy went with the entry.
    return transfer.GetResult();
}

template <typename ResultHandle>
std::shared_ptr<AsyncTransferCommand> TransferManager::TakeCommand(Table<ResultHandle>& table, uint64_t transferId)
{
    ScopedRecursiveLock lock(&m_transferLock);
    const auto found = table.entries.find(transferId);
    if(found == table.entries.end())
    {
        return nullptr;
    }
    std::shared_ptr<AsyncTransferCommand> command = std::move(found->second.command);
    table.entries.erase(found);
    return command;
}

bool TransferManager::WaitForCommand(const std::shared_ptr<AsyncTransferCommand>& command)
{
    // The lock is recursive, so a thread already holding it would keep it through the GPU wait and
    // block every other start, finish and collect.
    Require(!m_transferLock.IsHeldByCurrentThread(),
            "orle::TransferManager: waiting for the GPU under the transfer lock would stall every upload");
    const AsyncTransferCommand::WaitResult result = command->Wait();
    ScopedRecursiveLock lock(&m_transferLock);
    // Only the thread whose wait reports Waited unlinks; another waiter that got there first does
    // its own unlinking.
    if(result == AsyncTransferCommand::WaitResult::Waited)
    {
        UnlinkInFlight(*command);
    }
    // A failed command is kept alive in the failed list and adds no sample, so the throughput
    // counts only successful uploads.
    if(command->HasFailed())
    {
        m_failedCommands.push_back(command);
        return false;
    }
    AppendSample(command->GetByteCount());
    return true;
}

// --- Collection and statistics -------------------------------------------------------------------------------------

void TransferManager::Collect()
{
    ScopedRecursiveLock lock(&m_transferLock);
    CollectTable(m_vertexTransfers);
    CollectTable(m_imageTransfers);
    // A failed upload's command goes once its fence is seen signalled; the GPU is then done with its resources.
    std::erase_if(m_failedCommands,
                  [](const std::shared_ptr<AsyncTransferCommand>& command) { return command->IsComplete(); });
}

void TransferManager::Reclaim()
{
    Collect();
}

template <typename ResultHandle>
void TransferManager::CollectTable(Table<ResultHandle>& table)
{
    for(auto entry = table.entries.begin(); entry != table.entries.end();)
    {
        AsyncTransferCommand& command = *entry->second.command;
        // A use count of 1 means only the table's copy is left. An entry that a caller still
        // holds, or whose fence has not signalled, stays for a later pass.
        if(entry->second.handle.GetUseCount() != 1 || !command.IsComplete())
        {
            ++entry;
            continue;
        }
        // The fence has signalled, so this wait does not block for the GPU.
        if(command.Wait() == AsyncTransferCommand::WaitResult::Waited)
        {
            UnlinkInFlight(command);
        }
        // The failed command moves to the failed list before the entry is erased, so it outlives
        // the entry.
        if(command.HasFailed())
        {
            m_failedCommands.push_back(std::move(entry->second.command));
        }
        // The command is destroyed under its pools' locks unless another thread still holds it.
        entry = table.entries.erase(entry);
    }
}

TransferStatistics TransferManager::GetStatistics()
{
    ScopedRecursiveLock lock(&m_transferLock);
    TransferStatistics statistics;
    // Counts entries that have completed but are not yet finished or collected; pending bytes
    // include uploads whose staging buffers the budget wait has already released.
    statistics.pendingTransfers = m_vertexTransfers.entries.size() + m_imageTransfers.entries.size();
    for(const auto& [id, entry] : m_vertexTransfers.entries)
    {
        statistics.pendingBytes += entry.command->GetByteCount();
    }
    for(const auto& [id, entry] : m_imageTransfers.entries)
    {
        statistics.pendingBytes += entry.command->GetByteCount();
    }
    // Non-const because old samples are dropped here, so the sum covers only the last second:
    // samples of 3 and 5 MiB inside the window give 8 MiB per second.
    DropOldSamples(ProcessTimeBase::NowNanoseconds());
    for(const ThroughputSample& sample : m_samples)
    {
        statistics.bytesPerSecond += sample.bytes;
    }
    return statistics;
}

void TransferManager::SetBudget(uint64_t bytes)
{
    ScopedRecursiveLock lock(&m_transferLock);
    m_budget = bytes;
}

// --- In-flight list and samples ------------------------------------------------------------------------------------

void TransferManager::AppendInFlight(AsyncTransferCommand& command)
{
    // Appended at the tail, so the head is always the oldest listed command; on an empty list both
    // ends point to it.
    AsyncTransferCommand::InFlightLinks& links = command.GetInFlightLinks();
    links.previous = m_newestListed;
    links.next = nullptr;
    links.listed = true;
    if(m_newestListed != nullptr)
    {
        m_newestListed->GetInFlightLinks().next = &command;
    }
    else
    {
        m_oldestListed = &command;
    }
    m_newestListed = &command;
    ++m_listedCount;
    // The byte count is read again when the command is unlinked, so the total stays correct only
    // if the count does not change while it is listed.
    m_listedBytes += command.GetByteCount();
}

void TransferManager::UnlinkInFlight(AsyncTransferCommand& command)
{
    AsyncTransferCommand::InFlightLinks& links = command.GetInFlightLinks();
    // A command already unlinked, or never listed, is left alone, so finish, collect, the budget
    // wait and the destructor may each call this without checking who came first.
    if(!links.listed)
    {
        return;
    }
    if(links.previous != nullptr)
    {
        links.previous->GetInFlightLinks().next = links.next;
    }
    else
    {
        m_oldestListed = links.next;
    }
    if(links.next != nullptr)
    {
        links.next->GetInFlightLinks().previous = links.previous;
    }
    else
    {
        m_newestListed = links.previous;
    }
    // Clearing the links also clears the listed flag, which makes a repeated unlink a no-op.
    links = {};
    --m_listedCount;
    m_listedBytes -= command.GetByteCount();
}

void TransferManager::AppendSample(uint64_t bytes)
{
    const int64_t now = ProcessTimeBase::NowNanoseconds();
    DropOldSamples(now);
    m_samples.push_back({now, bytes});
}

void TransferManager::DropOldSamples(int64_t now)
{
    // At 5.0 s the cut-off is 4.0 s: a sample at 3.9 s is dropped and one at exactly 4.0 s is
    // kept. Popping stops at the first newer sample, because samples are appended in time order.
    const int64_t cutOff = now - kThroughputWindowNanoseconds;
    while(!m_samples.empty() && m_samples.front().time < cutOff)
    {
        m_samples.pop_front();
    }
}

} // namespace orle
