#pragma once

#include "Core/RecursiveLock.h"
#include "Vulkan/VulkanHardwareBuffer.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

namespace orle
{

class GarbageBinList;
class VulkanDevice;

// The reuse pool of one kind of device-local buffer (vertex, index, uniform, acceleration-structure input) of the
// buffer manager: five first-in first-out free lists by size class, so that a request of a class that has a free
// buffer needs no Vulkan allocation. New buffers are made at their class size so they can serve any later request
// of the class; sizes above the largest class are made exactly and never pooled.
//
// Owns the free buffers; points to the device and the engine's garbage-bin list, which outlive it. Any thread may
// acquire and release; one recursive lock guards the lists and is never held while allocating.
class HardwareBufferPool
{
public:
    // The class sizes in bytes: 32 KiB, 256 KiB, 1 MiB, 16 MiB, 64 MiB.
    static constexpr std::array<uint64_t, 5> kClassSizes = {32768, 262144, 1048576, 16777216, 67108864};

    // The usage is given to every buffer, plus the shader-device-address bit when the device has bufferDeviceAddress
    // enabled, so that any pooled buffer can be addressed by shaders.
    HardwareBufferPool(const VulkanDevice& device, const GarbageBinList& bins, uint32_t usage);
    ~HardwareBufferPool();

    HardwareBufferPool(const HardwareBufferPool&) = delete;
    HardwareBufferPool& operator=(const HardwareBufferPool&) = delete;

    // The index of the first class at least `size` bytes large; none above 64 MiB.
    [[nodiscard]] static std::optional<size_t> FindClass(uint64_t size);

    // The oldest free buffer of the class of `size`, or else a new one of the class size (of exactly `size` without
    // a class), made with one retry after the engine's memory reclamation. Null when the retry fails too.
    [[nodiscard]] std::unique_ptr<VulkanHardwareBuffer> Acquire(uint64_t size);
    // Appends the buffer to its class's free list, or destroys it at once when it is larger than every class.
    void Release(std::unique_ptr<VulkanHardwareBuffer> buffer);

    // Destroys the free buffers of the largest class; the manager does it at every collection, so these big
    // buffers are kept for one frame at most.
    void FlushLargestClass();
    // Destroys every free buffer.
    void Reclaim();

    // The usage given to the buffers, the shader-device-address bit included.
    [[nodiscard]] uint32_t GetUsage() const { return m_usage; }
    // Adds the count and allocation bytes of the free buffers to the two totals.
    void AddColdTotals(uint64_t& count, uint64_t& bytes) const;

private:
    using FreeList = std::deque<std::unique_ptr<VulkanHardwareBuffer>>;

    mutable RecursiveLock m_lock{"HardwareBufferPool"};
    const VulkanDevice* m_device; // not owned
    const GarbageBinList* m_bins; // not owned
    uint32_t m_usage;
    std::array<FreeList, kClassSizes.size()> m_freeLists;
};

} // namespace orle
