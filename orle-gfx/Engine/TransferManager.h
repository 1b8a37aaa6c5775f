#pragma once

#include "Core/RecursiveLock.h"
#include "Engine/AsyncTransferCommand.h"
#include "Engine/GarbageBin.h"
#include "Engine/ResourceHandles.h"
#include "Engine/StagingHandle.h"
#include "Engine/TransferHandle.h"
#include "Engine/TransferStatistics.h"
#include "Engine/VertexHandle.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/VulkanCommandPool.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace orle
{

class BufferManager;
class GarbageBinList;
class ImageManager;
class VulkanDevice;
class VulkanQueueFamily;

// Uploads data from host memory into GPU resources: vertex data into new device-local vertex buffers, pixel data
// into new images (every mip level uploaded, or the chain generated from level 0). A start creates the destination,
// records and submits an AsyncTransferCommand on the transfer queue family (handing the resource to the graphics
// family when that is another family) and returns at once with a TransferHandle; the finish waits for the GPU if it
// must and yields the destination's handle. A caller that drops its transfer handle instead leaves the bookkeeping
// to Collect, once the upload has completed.
//
// The bytes of submitted uploads that still hold their staging buffers are bounded by a budget: a start that goes
// over it waits for the oldest uploads and frees their staging buffers and command buffers at once. The manager also
// measures the bytes finished per second.
//
// Owns its 4 transfer and 4 graphics command pools (taken in rotation, so that starts on different threads record
// on different pools) and the commands of unfinished uploads; points to the device, the garbage-bin list and the
// image and buffer managers, which outlive it. It registers itself with the bin list when constructed and removes
// itself when destroyed; its destruction waits for the uploads still on the GPU.
//
// Starts and finishes run on any thread. The transfer lock guards the tables, the in-flight list and the samples; it
// may be held while a command's pool locks are taken, never the reverse, and no thread waits for the GPU while
// holding it: the budget wait picks the oldest upload under the lock and waits outside it. An upload whose wait
// failed is not treated as done: its finish reports failure and its command keeps the staging buffers and the
// destination until a later Collect sees its fence signalled, or until the manager goes.
class TransferManager final : public GarbageBin
{
public:
    static constexpr uint64_t kDefaultBudget = 268435456; // 256 MiB
    static constexpr int64_t kThroughputWindowNanoseconds = 1000000000;
    static constexpr uint32_t kPoolsPerFamily = 4;

    // Null after a logged error when the device has no transfer or graphics family or a command pool cannot be
    // made.
    [[nodiscard]] static std::unique_ptr<TransferManager>
    Create(VulkanDevice& device, GarbageBinList& bins, ImageManager& imageManager, BufferManager& bufferManager);
    ~TransferManager();

    TransferManager(const TransferManager&) = delete;
    TransferManager& operator=(const TransferManager&) = delete;

    // Uploads the staging range (its size, from its offset) into a new vertex buffer of the same size. The caller may
    // drop the staging handle at once. An empty handle after a logged error.
    [[nodiscard]] TransferHandle<VertexHandle> StartVertexTransfer(const StagingHandle& staging);
    // Uploads the bytes of one value through a new staging buffer.
    template <typename T>
    [[nodiscard]] TransferHandle<VertexHandle> StartVertexTransfer(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>, "vertex uploads copy the value's bytes");
        return StartVertexTransferFromMemory(&value, sizeof(T));
    }

    // Uploads an image: element i of `levels` holds mip level i. A format without a mip chain takes level 0 only; a
    // mip-mapped one takes every level when `levels` has one per level of the image, else its chain is generated
    // from level 0, which the GPU must be able to blit with linear filtering. `levels` holds at least the levels
    // copied. An empty handle after a logged error.
    [[nodiscard]] TransferHandle<ImageHandle> StartImageTransfer(std::span<const StagingHandle> levels,
                                                                 const ImageFormat& format);
    // Uploads level 0 (and a generated chain for a mip-mapped format) from host memory.
    [[nodiscard]] TransferHandle<ImageHandle> StartImageTransfer(const void* data, uint64_t size,
                                                                 const ImageFormat& format);

    // Waits for the upload and returns its vertex buffer, whose range (offset 0, byte size) is what was uploaded.
    // Empty after a logged error for a handle that is not in flight (empty, finished, collected) and for an upload
    // whose wait failed. Must not be called while holding the transfer lock (from a Collect, say).
    [[nodiscard]] VertexHandle FinishVertexTransfer(const TransferHandle<VertexHandle>& transfer);
    // Waits for the upload and returns its image, readable by shaders.
    [[nodiscard]] ImageHandle FinishImageTransfer(const TransferHandle<ImageHandle>& transfer);

    // Ends the uploads whose transfer handles the callers dropped, once they have completed, and destroys the
    // commands of failed uploads whose fences have signalled after all. The table's copy of the destination handle
    // goes with each, so the destination's manager collects it unless someone else holds it.
    void Collect() override;
    // The same as Collect: the manager keeps nothing for reuse.
    void Reclaim() override;

    [[nodiscard]] TransferStatistics GetStatistics();

    // Bounds the bytes of submitted uploads that keep their staging buffers; kDefaultBudget unless changed (tests
    // make it small).
    void SetBudget(uint64_t bytes);

    // The buffer manager the uploads create their buffers in; snapshot builds take their staging memory from it.
    [[nodiscard]] BufferManager& GetBufferManager() const { return *m_bufferManager; }

private:
    // The uploads of one destination kind in flight, by transfer identifier, each with the manager's copy of its
    // transfer handle (use count 1 once every caller copy is gone) and its command.
    template <typename ResultHandle>
    struct Table
    {
        struct Entry
        {
            TransferHandle<ResultHandle> handle;
            std::shared_ptr<AsyncTransferCommand> command;
        };

        std::unordered_map<uint64_t, Entry> entries;
        uint64_t nextId = 1;
    };

    struct Pools
    {
        VulkanCommandPool* transfer; // not owned
        VulkanCommandPool* graphics; // not owned
    };

    struct ThroughputSample
    {
        int64_t time;
        uint64_t bytes;
    };

    TransferManager(VulkanDevice& device, GarbageBinList& bins, ImageManager& imageManager,
                    BufferManager& bufferManager, VulkanQueueFamily& transferFamily, VulkanQueueFamily& graphicsFamily);

    [[nodiscard]] TransferHandle<VertexHandle> StartVertexTransferFromMemory(const void* data, uint64_t size);
    // The next pool of each family, in rotation.
    [[nodiscard]] Pools ChoosePools();
    // Whether the GPU can blit the format with linear filtering in optimal tiling.
    [[nodiscard]] bool CanGenerateMipchain(vk::Format format) const;

    // Lists the submitted command, enters it in the table and waits for the budget.
    template <typename ResultHandle>
    [[nodiscard]] TransferHandle<ResultHandle>
    Enter(Table<ResultHandle>& table, std::shared_ptr<AsyncTransferCommand> command, const ResultHandle& result);
    // The command of a transfer in flight, taken out of its table; null when there is none.
    template <typename ResultHandle>
    [[nodiscard]] std::shared_ptr<AsyncTransferCommand> TakeCommand(Table<ResultHandle>& table, uint64_t transferId);
    template <typename ResultHandle>
    void CollectTable(Table<ResultHandle>& table);

    // While the listed bytes exceed the budget, waits (without the transfer lock) for the oldest listed command and
    // releases its resources.
    void WaitForBudget();
    // Waits for a command taken out of its table and does the list's and the samples' bookkeeping. False when the
    // wait failed: the command is then kept until its fence is seen signalled.
    [[nodiscard]] bool WaitForCommand(const std::shared_ptr<AsyncTransferCommand>& command);

    // The in-flight list; the caller holds the transfer lock.
    void AppendInFlight(AsyncTransferCommand& command);
    void UnlinkInFlight(AsyncTransferCommand& command);
    // Records finished bytes and drops the samples older than the window; the caller holds the transfer lock.
    void AppendSample(uint64_t bytes);
    void DropOldSamples(int64_t now);

    VulkanDevice* m_device;              // not owned
    GarbageBinList* m_bins;              // not owned
    ImageManager* m_imageManager;        // not owned
    BufferManager* m_bufferManager;      // not owned
    VulkanQueueFamily* m_transferFamily; // not owned
    VulkanQueueFamily* m_graphicsFamily; // not owned

    RecursiveLock m_poolLock{"orle::TransferManager pools"};
    std::array<std::unique_ptr<VulkanCommandPool>, kPoolsPerFamily> m_transferPools;
    uint32_t m_nextTransferPool = 0;
    std::array<std::unique_ptr<VulkanCommandPool>, kPoolsPerFamily> m_graphicsPools;
    uint32_t m_nextGraphicsPool = 0;

    RecursiveLock m_transferLock{"orle::TransferManager transfers"};
    Table<VertexHandle> m_vertexTransfers;
    Table<ImageHandle> m_imageTransfers;
    uint64_t m_budget = kDefaultBudget;
    uint64_t m_listedCount = 0;
    AsyncTransferCommand* m_oldestListed = nullptr; // not owned: owned by a table entry or a starting call
    AsyncTransferCommand* m_newestListed = nullptr; // not owned
    uint64_t m_listedBytes = 0;
    std::deque<ThroughputSample> m_samples; // oldest first
    // Commands of uploads whose wait failed, finished or not, kept until their fences are seen signalled.
    std::vector<std::shared_ptr<AsyncTransferCommand>> m_failedCommands;
};

} // namespace orle
