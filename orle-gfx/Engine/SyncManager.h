#pragma once

#include "Core/RecursiveLock.h"
#include "Engine/GarbageBin.h"
#include "Engine/Handle.h"
#include "Engine/ResourceTable.h"
#include "Vulkan/VulkanFence.h"
#include "Vulkan/VulkanSemaphore.h"

#include <cstdint>
#include <string>

namespace orle
{

class GarbageBinList;
class VulkanDevice;

// The engine's fences and semaphores, handed out as handles like every other GPU resource, so that one a pending
// frame still waits on or signals is destroyed only after the last handle to it is gone: Collect destroys the
// entries that only the manager still refers to. It keeps nothing for reuse, so Reclaim does nothing.
//
// Owns the fences and semaphores and the manager's handle copies; points to the device and the engine's
// garbage-bin list, which outlive it. The owner registers it as a garbage bin (first among the managers); it
// unregisters itself when destroyed and then destroys every entry, referenced or not, so the owner destroys it last,
// once the device is idle. Any thread may create and collect; one recursive lock guards both tables.
class SyncManager final : public GarbageBin
{
public:
    struct Statistics
    {
        uint64_t fenceCount = 0;
        uint64_t semaphoreCount = 0;

        // "Managed Fences: <n>\nManaged Semaphores: <n>", without a final line break.
        [[nodiscard]] std::string ToString() const;
    };

    SyncManager(VulkanDevice& device, GarbageBinList& bins);
    ~SyncManager();

    SyncManager(const SyncManager&) = delete;
    SyncManager& operator=(const SyncManager&) = delete;

    // A new unsignalled fence, or an empty handle after the logged failure of its creation.
    [[nodiscard]] Handle CreateFence();
    // A new binary semaphore, or an empty handle after the logged failure of its creation.
    [[nodiscard]] Handle CreateSemaphore();

    // The fence or semaphore entered under the handle's identifier; null for 0 or an identifier not in the table.
    // Borrowed: valid while the caller's handle keeps the entry alive.
    [[nodiscard]] VulkanFence* GetFence(const Handle& handle) const;
    [[nodiscard]] VulkanSemaphore* GetSemaphore(const Handle& handle) const;

    // Destroys the fences, then the semaphores, that no handle outside the manager refers to any more.
    void Collect() override;
    // Nothing is kept for reuse.
    void Reclaim() override {}

    [[nodiscard]] Statistics GetStatistics() const;

private:
    VulkanDevice* m_device; // not owned
    GarbageBinList* m_bins; // not owned
    mutable RecursiveLock m_lock{"SyncManager"};
    ResourceTable<Handle, VulkanFence> m_fences;
    ResourceTable<Handle, VulkanSemaphore> m_semaphores;
};

} // namespace orle
