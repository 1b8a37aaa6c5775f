/*
 * Fence and semaphore manager. Each create call builds the Vulkan object outside the recursive
 * lock and takes the lock only to enter it in its table. Lookups and counts read the tables under
 * that same lock. Collect destroys the entries that no outside handle still refers to. Destruction
 * first leaves the garbage-bin list, then clears both tables under the lock.
 */
#include "Engine/SyncManager.h"

#include "Core/ToString.h"
#include "Engine/GarbageBinList.h"
#include "Vulkan/VulkanDevice.h"

#include <utility>

namespace orle
{

std::string SyncManager::Statistics::ToString() const
{
    std::string text = "Managed Fences: ";
    text += orle::ToString(fenceCount);
    text += "\nManaged Semaphores: ";
    text += orle::ToString(semaphoreCount);
    return text;
}

SyncManager::SyncManager(VulkanDevice& device, GarbageBinList& bins)
    : m_device(&device)
    , m_bins(&bins)
{
}

SyncManager::~SyncManager()
{
    // Unregistering comes before the tables are cleared, so the bin list is left before any fence
    // or semaphore is destroyed.
    m_bins->Unregister(*this);
    ScopedRecursiveLock lock(&m_lock);
    m_fences.Clear();
    m_semaphores.Clear();
}

Handle SyncManager::CreateFence()
{
    // The device call runs before the lock is taken; only the table insert is serialized, so slow
    // creations on other threads do not block lookups.
    std::unique_ptr<VulkanFence> fence = VulkanFence::Create(*m_device);
    if(!fence)
    {
        return Handle();
    }
    ScopedRecursiveLock lock(&m_lock);
    // The callback turns the identifier the table assigns into the Handle that is returned, which
    // is then the caller's reference to the new entry.
    return m_fences.Insert(std::move(fence), [](uint64_t id) { return Handle(id); });
}

Handle SyncManager::CreateSemaphore()
{
    std::unique_ptr<VulkanSemaphore> semaphore = VulkanSemaphore::Create(*m_device);
    if(!semaphore)
    {
        return Handle();
    }
    ScopedRecursiveLock lock(&m_lock);
    return m_semaphores.Insert(std::move(semaphore), [](uint64_t id) { return Handle(id); });
}

VulkanFence* SyncManager::GetFence(const Handle& handle) const
{
    ScopedRecursiveLock lock(&m_lock);
    return m_fences.Find(handle.GetID());
}

VulkanSemaphore* SyncManager::GetSemaphore(const Handle& handle) const
{
    ScopedRecursiveLock lock(&m_lock);
    return m_semaphores.Find(handle.GetID());
}

void SyncManager::Collect()
{
    ScopedRecursiveLock lock(&m_lock);
    // Each released object is destroyed as the callback's parameter goes out of scope.
    m_fences.CollectUnreferenced([](std::unique_ptr<VulkanFence>) {});
    m_semaphores.CollectUnreferenced([](std::unique_ptr<VulkanSemaphore>) {});
}

SyncManager::Statistics SyncManager::GetStatistics() const
{
    ScopedRecursiveLock lock(&m_lock);
    // Both counts are read under one lock hold, so they describe the same moment.
    return Statistics{m_fences.GetCount(), m_semaphores.GetCount()};
}

} // namespace orle
