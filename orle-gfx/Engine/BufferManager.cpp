/*
 * Implements the buffer manager on top of its pools and resource tables. A creation call gets a
 * buffer (from a pool, from the software cold list or from a new allocation retried after
 * reclamation) before it takes the table lock, then enters it in its kind's table, which issues
 * the identifier for the returned handle. Collect moves the entries that no handle refers to any
 * more back to a pool or a cold list, and Reclaim frees what is pooled or cold. GetStatistics adds
 * up tables as hot and pools and cold lists as cold. Each lock is taken on its own, and the
 * device-buffer lock is held only around calls into the pools.
 */
#include "Engine/BufferManager.h"

#include "Engine/GarbageBinList.h"
#include "Vulkan/VulkanDevice.h"

#include <utility>

namespace orle
{

namespace
{

// A software buffer this much larger than a request still serves it: the transient allocator asks for 1 MiB blocks
// (or one larger allocation) again and again, and a nearly fitting buffer is cheaper than a new allocation.
constexpr uint64_t kSoftReuseSlack = 4096;

// Turns typed Vulkan usage flags into the plain mask the pools take; being constexpr, the usage
// constants below are compile-time values.
constexpr uint32_t ToUsage(vk::BufferUsageFlags flags)
{
    return static_cast<uint32_t>(flags);
}

constexpr uint32_t kVertexUsage = ToUsage(vk::BufferUsageFlagBits::eVertexBuffer);
constexpr uint32_t kIndexUsage = ToUsage(vk::BufferUsageFlagBits::eIndexBuffer);
constexpr uint32_t kUniformUsage = ToUsage(vk::BufferUsageFlagBits::eUniformBuffer);
// Acceleration-structure input buffers get all four usages, so one buffer can feed a build and
// also be bound as storage, index or vertex data.
constexpr uint32_t kASBIUsage = ToUsage(vk::BufferUsageFlagBits::eAccelerationStructureBuildInputReadOnlyKHR |
                                        vk::BufferUsageFlagBits::eStorageBuffer |
                                        vk::BufferUsageFlagBits::eIndexBuffer | vk::BufferUsageFlagBits::eVertexBuffer);

// Adds the number of buffers and the byte size of each buffer's memory allocation, which may
// exceed what was requested. Example: cold buffers whose memory is 4096 and 8192 bytes add 2 to
// `count` and 12288 to `bytes`.
template <typename BufferList>
void AddListTotals(const BufferList& list, uint64_t& count, uint64_t& bytes)
{
    count += list.size();
    for(const auto& buffer : list)
    {
        bytes += buffer->GetMemory().size;
    }
}

// Same totals over a table's current entries, which are the hot buffers of that kind.
template <typename Table>
void AddTableTotals(const Table& table, uint64_t& count, uint64_t& bytes)
{
    count += table.GetCount();
    table.ForEach([&](const auto& buffer) { bytes += buffer.GetMemory().size; });
}

} // namespace

BufferManager::AccelerationStructure::AccelerationStructure(const VulkanDevice& device,
                                                            VkAccelerationStructureKHR structure, VkBuffer buffer,
                                                            VkDeviceMemory memory)
    : m_device(&device)
    , m_structure(structure)
    , m_buffer(buffer)
    , m_memory(memory)
{
}

// The structure goes before the buffer it lives in, and the buffer before the memory bound to it.
// Null handles are skipped, and so is the structure when the extension's destroy function was not
// loaded.
BufferManager::AccelerationStructure::~AccelerationStructure()
{
    const VulkanDispatch& dispatch = m_device->GetDispatch();
    const VkDevice device = m_device->GetHandle();
    if(m_structure != VK_NULL_HANDLE && dispatch.vkDestroyAccelerationStructureKHR)
    {
        dispatch.vkDestroyAccelerationStructureKHR(device, m_structure, nullptr);
    }
    if(m_buffer != VK_NULL_HANDLE)
    {
        dispatch.vkDestroyBuffer(device, m_buffer, nullptr);
    }
    if(m_memory != VK_NULL_HANDLE)
    {
        dispatch.vkFreeMemory(device, m_memory, nullptr);
    }
}

BufferManager::BufferManager(VulkanDevice& device, GarbageBinList& bins)
    : m_stagingPool(device, bins)
    , m_vertexPool(device, bins, kVertexUsage)
    , m_indexPool(device, bins, kIndexUsage)
    , m_uniformPool(device, bins, kUniformUsage)
    , m_asbiPool(device, bins, kASBIUsage)
    , m_device(&device)
    , m_bins(&bins)
{
}

// Unregistering first stops the bin list from calling Collect or Reclaim on this manager while it
// is being torn down.
BufferManager::~BufferManager()
{
    m_bins->Unregister(*this);
    // Every buffer goes, whether handles to it remain or not: the pools first, then the tables.
    m_stagingPool.Reclaim();
    m_vertexPool.Reclaim();
    m_indexPool.Reclaim();
    m_uniformPool.Reclaim();
    m_asbiPool.Reclaim();
    {
        ScopedRecursiveLock lock(&m_accelerationStructureLock);
        m_accelerationStructureTable.Clear();
        m_tlasTable.Clear();
    }
    {
        ScopedRecursiveLock lock(&m_softwareLock);
        m_softwareTable.Clear();
        m_softwareColdList.clear();
    }
    {
        ScopedRecursiveLock lock(&m_storageLock);
        m_storageTable.Clear();
        m_storageColdList.clear();
    }
    ScopedRecursiveLock lock(&m_deviceBufferLock);
    m_vertexTable.Clear();
    m_indexTable.Clear();
    m_uniformTable.Clear();
    m_asbiTable.Clear();
}

// The pool allocates before the table lock is taken, so no table lock is held if the allocation
// fails and the bins are collected.
VertexHandle BufferManager::CreateVertexBuffer(uint64_t size)
{
    std::unique_ptr<VulkanHardwareBuffer> buffer = m_vertexPool.Acquire(size);
    if(!buffer)
    {
        return VertexHandle();
    }
    ScopedRecursiveLock lock(&m_deviceBufferLock);
    return m_vertexTable.Insert(std::move(buffer), [](uint64_t id) { return VertexHandle(id); });
}

SoftHandle BufferManager::CreateSoftBuffer(uint64_t size)
{
    // A cold buffer that fits avoids an allocation, since the transient allocator asks for the
    // same sizes again and again.
    SoftHandle reused = ReuseSoftBuffer(size);
    if(reused.IsValid())
    {
        return reused;
    }
    // Allocated without m_softwareLock; the lock is taken only to enter the new buffer.
    std::unique_ptr<VulkanSoftwareBuffer> buffer = m_bins->AllocateWithReclamation(
        GarbageBinList::kAllocationRetryWarning, [&] { return VulkanSoftwareBuffer::Create(*m_device, size); });
    if(!buffer)
    {
        return SoftHandle();
    }
    ScopedRecursiveLock lock(&m_softwareLock);
    return EnterSoftBuffer(std::move(buffer), size);
}

SoftHandle BufferManager::ReuseSoftBuffer(uint64_t size)
{
    ScopedRecursiveLock lock(&m_softwareLock);
    // First fit, in cold-list order. Example: a 1,048,576-byte request takes a 1,050,000-byte
    // buffer (1,424 bytes over) but skips a 1,060,000-byte one (11,424 bytes over). Testing size
    // <= bufferSize first keeps the subtraction from wrapping.
    for(auto cold = m_softwareColdList.begin(); cold != m_softwareColdList.end(); ++cold)
    {
        const uint64_t bufferSize = (*cold)->GetSize();
        if(size <= bufferSize && bufferSize - size <= kSoftReuseSlack)
        {
            // The buffer is moved out before erase destroys the slot; the iterator is invalid
            // after erase, so the function returns at once.
            std::unique_ptr<VulkanSoftwareBuffer> buffer = std::move(*cold);
            m_softwareColdList.erase(cold);
            return EnterSoftBuffer(std::move(buffer), size);
        }
    }
    return SoftHandle();
}

// The caller holds m_softwareLock. The address is read before the buffer is moved into the table.
// The handle reports the requested size, not the buffer's: a reused 1,050,000-byte buffer gives a
// handle of 1,048,576 bytes.
SoftHandle BufferManager::EnterSoftBuffer(std::unique_ptr<VulkanSoftwareBuffer> buffer, uint64_t size)
{
    void* address = buffer->GetMappedData();
    return m_softwareTable.Insert(std::move(buffer), [&](uint64_t id) { return SoftHandle(id, size, address); });
}

StagingHandle BufferManager::CreateStagingBuffer(uint64_t size)
{
    return m_stagingPool.Create(size);
}

VulkanStagingBuffer* BufferManager::GetStagingBuffer(const StagingHandle& handle) const
{
    return m_stagingPool.Find(handle);
}

VulkanHardwareBuffer* BufferManager::GetVertexBuffer(const VertexHandle& handle) const
{
    ScopedRecursiveLock lock(&m_deviceBufferLock);
    return m_vertexTable.Find(handle.GetID());
}

VulkanHardwareBuffer* BufferManager::GetUniformBuffer(const UniformHandle& handle) const
{
    ScopedRecursiveLock lock(&m_deviceBufferLock);
    return m_uniformTable.Find(handle.GetID());
}

VulkanHardwareBuffer* BufferManager::GetStorageBuffer(const StorageBufferHandle& handle) const
{
    ScopedRecursiveLock lock(&m_storageLock);
    return m_storageTable.Find(handle.GetID());
}

VulkanSoftwareBuffer* BufferManager::GetSoftwareBuffer(const SoftHandle& handle) const
{
    ScopedRecursiveLock lock(&m_softwareLock);
    return m_softwareTable.Find(handle.GetID());
}

VkAccelerationStructureKHR BufferManager::GetTLAS(const TLASHandle& handle) const
{
    ScopedRecursiveLock lock(&m_accelerationStructureLock);
    const AccelerationStructure* structure = m_tlasTable.Find(handle.GetID());
    // An identifier missing from the top-level table, including 0, yields VK_NULL_HANDLE rather
    // than a null pointer dereference.
    return structure ? structure->GetHandle() : VK_NULL_HANDLE;
}

// Acceleration structures are collected first: destroying one drops the handles it kept alive, so
// buffers only it referenced can be collected by the table passes further down in the same call.
void BufferManager::Collect()
{
    {
        ScopedRecursiveLock lock(&m_accelerationStructureLock);
        // Released structures are destroyed as the callback's parameter goes out of scope.
        m_tlasTable.CollectUnreferenced([](std::unique_ptr<AccelerationStructure>) {});
        m_accelerationStructureTable.CollectUnreferenced([](std::unique_ptr<AccelerationStructure>) {});
    }

    m_stagingPool.Collect();

    // The largest class holds up to 64 MiB per buffer: kept for the frame after its release only, so that a buffer
    // dropped and needed again at once is reused, but a one-off big upload does not pin its memory.
    m_vertexPool.FlushLargestClass();
    m_indexPool.FlushLargestClass();
    m_uniformPool.FlushLargestClass();
    m_asbiPool.FlushLargestClass();

    {
        ScopedRecursiveLock lock(&m_deviceBufferLock);
        // Pool Release runs under the device-buffer lock, the allowed order (table lock, then pool
        // lock).
        m_vertexTable.CollectUnreferenced([this](std::unique_ptr<VulkanHardwareBuffer> buffer)
                                          { m_vertexPool.Release(std::move(buffer)); });
        m_indexTable.CollectUnreferenced([this](std::unique_ptr<VulkanHardwareBuffer> buffer)
                                         { m_indexPool.Release(std::move(buffer)); });
        m_uniformTable.CollectUnreferenced([this](std::unique_ptr<VulkanHardwareBuffer> buffer)
                                           { m_uniformPool.Release(std::move(buffer)); });
        m_asbiTable.CollectUnreferenced([this](std::unique_ptr<VulkanHardwareBuffer> buffer)
                                        { m_asbiPool.Release(std::move(buffer)); });
    }
    {
        ScopedRecursiveLock lock(&m_storageLock);
        // Storage and software buffers have no pool: unreferenced ones join a cold list that
        // Reclaim or destruction frees. Software ones may first be reused by ReuseSoftBuffer.
        m_storageTable.CollectUnreferenced([this](std::unique_ptr<VulkanHardwareBuffer> buffer)
                                           { m_storageColdList.push_back(std::move(buffer)); });
    }
    ScopedRecursiveLock lock(&m_softwareLock);
    m_softwareTable.CollectUnreferenced([this](std::unique_ptr<VulkanSoftwareBuffer> buffer)
                                        { m_softwareColdList.push_back(std::move(buffer)); });
}

// Tables are untouched, so every outstanding handle stays valid. The locks are taken one after
// another, never nested.
void BufferManager::Reclaim()
{
    m_stagingPool.Reclaim();
    m_vertexPool.Reclaim();
    m_indexPool.Reclaim();
    m_uniformPool.Reclaim();
    m_asbiPool.Reclaim();
    {
        ScopedRecursiveLock lock(&m_storageLock);
        m_storageColdList.clear();
    }
    ScopedRecursiveLock lock(&m_softwareLock);
    m_softwareColdList.clear();
}

// Each group is counted under its own lock in turn, so the totals are not one consistent snapshot
// across groups while other threads create or collect buffers.
BufferStatistics BufferManager::GetStatistics() const
{
    BufferStatistics statistics;
    BufferStatistics::Kind& staging = statistics.staging;
    // The staging pool reports both its hot and its cold buffers itself.
    m_stagingPool.AddTotals(staging.hotCount, staging.hotBytes, staging.coldCount, staging.coldBytes);
    {
        ScopedRecursiveLock lock(&m_deviceBufferLock);
        const auto addDeviceKind = [](BufferStatistics::Kind& kind, const auto& table, const HardwareBufferPool& pool)
        {
            AddTableTotals(table, kind.hotCount, kind.hotBytes);
            pool.AddColdTotals(kind.coldCount, kind.coldBytes);
        };
        addDeviceKind(statistics.vertex, m_vertexTable, m_vertexPool);
        addDeviceKind(statistics.index, m_indexTable, m_indexPool);
        addDeviceKind(statistics.uniform, m_uniformTable, m_uniformPool);
        addDeviceKind(statistics.asbi, m_asbiTable, m_asbiPool);
    }
    {
        ScopedRecursiveLock lock(&m_storageLock);
        AddTableTotals(m_storageTable, statistics.storage.hotCount, statistics.storage.hotBytes);
        AddListTotals(m_storageColdList, statistics.storage.coldCount, statistics.storage.coldBytes);
    }
    ScopedRecursiveLock lock(&m_softwareLock);
    AddTableTotals(m_softwareTable, statistics.software.hotCount, statistics.software.hotBytes);
    AddListTotals(m_softwareColdList, statistics.software.coldCount, statistics.software.coldBytes);
    return statistics;
}

} // namespace orle
