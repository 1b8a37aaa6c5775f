#pragma once

#include "Core/RecursiveLock.h"
#include "Engine/ResourceTable.h"
#include "Engine/StagingHandle.h"
#include "Vulkan/VulkanStagingBuffer.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

namespace orle
{

class GarbageBinList;
class VulkanDevice;

// The buffer manager's staging buffers, through which every upload passes: the buffers in use (entered under the
// handle the uploader holds, so a buffer stays in use while any range derived from that handle exists) and five
// first-in first-out free lists by size class, so that an upload of a size seen before needs no Vulkan allocation.
// New buffers are made at their class size; above the largest class exactly, and such a buffer is destroyed instead
// of pooled. The largest class is emptied at every collection, the others only by Reclaim.
//
// Owns every staging buffer, in use or free; points to the device and the engine's garbage-bin list, which outlive
// it. Callers on several threads (render thread, session data thread) create buffers; one recursive lock guards
// the table and the lists, held for each step but never while allocating and never while taking another lock.
class StagingBufferPool
{
public:
    // The class sizes in bytes: 64 KiB, 1 MiB, 4 MiB, 16 MiB, 64 MiB.
    static constexpr std::array<uint64_t, 5> kClassSizes = {65536, 1048576, 4194304, 16777216, 67108864};

    StagingBufferPool(const VulkanDevice& device, const GarbageBinList& bins);
    ~StagingBufferPool();

    StagingBufferPool(const StagingBufferPool&) = delete;
    StagingBufferPool& operator=(const StagingBufferPool&) = delete;

    // The index of the first class at least `size` bytes large; none above 64 MiB.
    [[nodiscard]] static std::optional<size_t> FindClass(uint64_t size);

    // A handle to a whole staging buffer of at least `size` bytes (reporting `size`, with the buffer's mapped
    // address): a pooled buffer of the class when there is one, else a new one, made with one retry after the
    // engine's memory reclamation. An empty handle when the retry fails too.
    [[nodiscard]] StagingHandle Create(uint64_t size);
    // A handle to the oldest free buffer of the class of `size`; empty when that list is empty (larger classes
    // are not consulted) or the size has no class.
    [[nodiscard]] StagingHandle Acquire(uint64_t size);

    // The buffer in use under the handle's identifier; null for 0 or an identifier not in use. Borrowed: valid
    // while the caller's handle keeps the entry alive.
    [[nodiscard]] VulkanStagingBuffer* Find(const StagingHandle& handle) const;

    // Destroys the free buffers of the largest class, then returns the unreferenced buffers in use to the free
    // lists (CollectInUse).
    void Collect();
    // Moves every buffer in use that no handle outside the pool refers to any more to the end of its class's free
    // list, in table order; a buffer above 64 MiB is destroyed.
    void CollectInUse();
    // Destroys every free buffer; buffers in use stay.
    void Reclaim();

    // Adds the count and allocation bytes of the buffers in use (hot) and of the free ones (cold).
    void AddTotals(uint64_t& hotCount, uint64_t& hotBytes, uint64_t& coldCount, uint64_t& coldBytes) const;

private:
    using FreeList = std::deque<std::unique_ptr<VulkanStagingBuffer>>;

    // Enters a buffer in the in-use table under a new identifier; the handle reports `size`.
    [[nodiscard]] StagingHandle Enter(std::unique_ptr<VulkanStagingBuffer> buffer, uint64_t size);

    mutable RecursiveLock m_lock{"StagingBufferPool"};
    const VulkanDevice* m_device; // not owned
    const GarbageBinList* m_bins; // not owned
    ResourceTable<StagingHandle, VulkanStagingBuffer> m_inUse;
    std::array<FreeList, kClassSizes.size()> m_freeLists;
};

} // namespace orle
