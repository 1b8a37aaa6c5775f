#pragma once

#include "Core/RecursiveLock.h"
#include "Engine/BufferStatistics.h"
#include "Engine/GarbageBin.h"
#include "Engine/HardwareBufferPool.h"
#include "Engine/ResourceHandles.h"
#include "Engine/ResourceTable.h"
#include "Engine/SoftHandle.h"
#include "Engine/StagingBufferPool.h"
#include "Engine/StagingHandle.h"
#include "Engine/VertexHandle.h"
#include "Vulkan/VulkanHardwareBuffer.h"
#include "Vulkan/VulkanHpp.h"
#include "Vulkan/VulkanSoftwareBuffer.h"
#include "Vulkan/VulkanStagingBuffer.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace orle
{

class GarbageBinList;
class VulkanDevice;

// Every GPU buffer of the engine except images: vertex buffers for uploads, mapped streaming (software) buffers for
// the transient allocator, staging buffers for uploads, and the tables of the kinds nothing creates yet (index,
// uniform, acceleration-structure input, storage, acceleration structures), which are looked up, collected and
// counted all the same. A live buffer is hot: entered in its kind's table under the manager's own copy of the handle
// it gave out. Once no other handle refers to it, Collect makes it cold (pooled for the next request of a similar
// size) instead of destroying it, because buffers are created and dropped every frame; Reclaim frees the cold
// buffers when an allocation fails.
//
// Owns every buffer, hot or cold, and its pools; points to the device and the engine's garbage-bin list, which
// outlive it. The owner registers it as a garbage bin; it unregisters itself when destroyed, and then destroys every
// buffer whether handles to it remain or not, so the owner destroys it only once the device is idle. Creation and
// lookups run on any thread, Collect on the render thread and on any thread whose allocation failed. Each table
// group and each pool has its own recursive lock; the device-buffer tables' lock may be held while a pool lock is
// taken, never the other way round, and no lock is held while an allocation fails and the bins are collected.
class BufferManager final : public GarbageBin
{
public:
    // Builds the staging pool and the vertex, index, uniform and acceleration-structure input pools.
    BufferManager(VulkanDevice& device, GarbageBinList& bins);
    ~BufferManager();

    BufferManager(const BufferManager&) = delete;
    BufferManager& operator=(const BufferManager&) = delete;

    // A device-local vertex buffer of at least `size` bytes (its size class, or exactly `size` above 64 MiB), offset
    // and byte size of the handle 0. Empty when the allocation fails after the reclamation retry.
    [[nodiscard]] VertexHandle CreateVertexBuffer(uint64_t size);
    // A mapped streaming buffer of at least `size` bytes: a cold one at most 4096 bytes larger, or a new one of
    // exactly `size`. The handle reports `size` and the mapped address. Empty when the allocation fails after the
    // reclamation retry.
    [[nodiscard]] SoftHandle CreateSoftBuffer(uint64_t size);
    // A whole staging buffer of at least `size` bytes for an upload; see StagingBufferPool::Create.
    [[nodiscard]] StagingHandle CreateStagingBuffer(uint64_t size);

    // The buffer entered under the handle's identifier in its kind's table, or null for identifier 0 and for an
    // identifier the table never issued or has collected. Borrowed: valid while the caller's handle keeps the entry
    // alive, never to be kept beyond that.
    [[nodiscard]] VulkanStagingBuffer* GetStagingBuffer(const StagingHandle& handle) const;
    [[nodiscard]] VulkanHardwareBuffer* GetVertexBuffer(const VertexHandle& handle) const;
    [[nodiscard]] VulkanHardwareBuffer* GetUniformBuffer(const UniformHandle& handle) const;
    [[nodiscard]] VulkanHardwareBuffer* GetStorageBuffer(const StorageBufferHandle& handle) const;
    [[nodiscard]] VulkanSoftwareBuffer* GetSoftwareBuffer(const SoftHandle& handle) const;
    // VK_NULL_HANDLE when the identifier is not in the top-level acceleration-structure table.
    [[nodiscard]] VkAccelerationStructureKHR GetTLAS(const TLASHandle& handle) const;

    // Destroys unreferenced acceleration structures, flushes the largest size class of every pool, and moves every
    // unreferenced buffer to its pool or cold list (a buffer above the largest class is destroyed).
    void Collect() override;
    // Destroys every pooled and cold buffer; hot buffers stay.
    void Reclaim() override;

    [[nodiscard]] BufferStatistics GetStatistics() const;

private:
    // An acceleration structure with the buffer and memory it lives in, all destroyed with it, and the handles of
    // the resources it was built from, which it keeps alive.
    class AccelerationStructure
    {
    public:
        AccelerationStructure(const VulkanDevice& device, VkAccelerationStructureKHR structure, VkBuffer buffer,
                              VkDeviceMemory memory);
        ~AccelerationStructure();

        AccelerationStructure(const AccelerationStructure&) = delete;
        AccelerationStructure& operator=(const AccelerationStructure&) = delete;

        [[nodiscard]] VkAccelerationStructureKHR GetHandle() const { return m_structure; }
        void KeepAlive(const Handle& handle) { m_keptHandles.push_back(handle); }

    private:
        const VulkanDevice* m_device; // not owned
        VkAccelerationStructureKHR m_structure;
        VkBuffer m_buffer;
        VkDeviceMemory m_memory;
        std::vector<Handle> m_keptHandles;
    };

    template <typename HandleType>
    using HardwareTable = ResourceTable<HandleType, VulkanHardwareBuffer>;
    using HardwareColdList = std::deque<std::unique_ptr<VulkanHardwareBuffer>>;
    using SoftwareColdList = std::deque<std::unique_ptr<VulkanSoftwareBuffer>>;

    // Takes the first cold software buffer of `size` to `size` + 4096 bytes into the table; empty when none fits.
    [[nodiscard]] SoftHandle ReuseSoftBuffer(uint64_t size);
    [[nodiscard]] SoftHandle EnterSoftBuffer(std::unique_ptr<VulkanSoftwareBuffer> buffer, uint64_t size);

    StagingBufferPool m_stagingPool;
    HardwareBufferPool m_vertexPool;
    HardwareBufferPool m_indexPool;
    HardwareBufferPool m_uniformPool;
    HardwareBufferPool m_asbiPool;

    VulkanDevice* m_device; // not owned
    GarbageBinList* m_bins; // not owned

    mutable RecursiveLock m_deviceBufferLock{"BufferManager device buffers"};
    HardwareTable<VertexHandle> m_vertexTable;
    HardwareTable<Handle> m_indexTable;
    HardwareTable<UniformHandle> m_uniformTable;
    HardwareTable<Handle> m_asbiTable;

    mutable RecursiveLock m_storageLock{"BufferManager storage buffers"};
    HardwareTable<StorageBufferHandle> m_storageTable;
    HardwareColdList m_storageColdList;

    mutable RecursiveLock m_softwareLock{"BufferManager software buffers"};
    ResourceTable<SoftHandle, VulkanSoftwareBuffer> m_softwareTable;
    SoftwareColdList m_softwareColdList;

    mutable RecursiveLock m_accelerationStructureLock{"BufferManager acceleration structures"};
    ResourceTable<Handle, AccelerationStructure> m_accelerationStructureTable;
    ResourceTable<TLASHandle, AccelerationStructure> m_tlasTable;
};

} // namespace orle
