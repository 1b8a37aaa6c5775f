#pragma once

#include "Core/Logger.h"
#include "Engine/GarbageBin.h"
#include "Engine/Handle.h"

#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

namespace orle
{

// The engine's list of garbage bins, newest first, and the memory reclamation protocol every allocating component
// follows: try, and on failure warn, Collect every bin, Reclaim every bin (both in list order) and try exactly once
// more. The engine owns the list; the bins register (front insertion, once each) and remove themselves when they
// are destroyed. Only points to the bins.
//
// The list changes only while managers are created and destroyed, when no frame runs; it is read without a lock by
// the frame step and by any thread that runs the protocol.
class GarbageBinList
{
public:
    GarbageBinList() = default;
    GarbageBinList(const GarbageBinList&) = delete;
    GarbageBinList& operator=(const GarbageBinList&) = delete;

    // Puts the bin at the front of the list; false, with the list unchanged, when it is listed already.
    bool Register(GarbageBin& bin);
    // Removes the first occurrence of the bin; nothing happens when it is not listed.
    void Unregister(const GarbageBin& bin);

    void CollectAll() const;
    void ReclaimAll() const;

    [[nodiscard]] const std::vector<GarbageBin*>& GetBins() const { return m_bins; }

    // The reclamation protocol around one allocation: `attempt` returns what it allocated (a pointer, an owning
    // pointer or a handle, which is allocated when valid). When the first try gives nothing, logs `warning` at
    // warning level, collects and reclaims every bin and returns the second try, whatever it gives.
    template <typename Attempt>
    [[nodiscard]] auto AllocateWithReclamation(std::string_view warning, Attempt&& attempt) const
    {
        auto result = attempt();
        if(IsAllocated(result))
        {
            return result;
        }
        Logger::GetInstance().Log(LogLevel::WARN, warning);
        CollectAll();
        ReclaimAll();
        return attempt();
    }

    // The warning of the buffers, the transient allocator and the staging pool.
    static constexpr std::string_view kAllocationRetryWarning =
        "Allocation failed, retrying after memory reclamation step.";

private:
    template <typename T>
    [[nodiscard]] static bool IsAllocated(const T& result)
    {
        if constexpr(std::is_base_of_v<Handle, T>)
        {
            return result.IsValid();
        }
        else
        {
            return static_cast<bool>(result);
        }
    }

    std::vector<GarbageBin*> m_bins; // not owned
};

} // namespace orle
