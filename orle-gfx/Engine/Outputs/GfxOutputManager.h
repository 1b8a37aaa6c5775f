#pragma once

#include "Core/AsyncCallable.h"
#include "Core/ReadWriteLock.h"
#include "Core/SlotTable.h"
#include "Engine/Outputs/GfxOutput.h"
#include "Engine/Outputs/GfxOutputCreateInfo.h"
#include "Engine/Outputs/GfxOutputID.h"
#include "Engine/Outputs/GfxOutputImage.h"
#include "Engine/Outputs/GfxOutputManagerVisitor.h"
#include "Engine/Outputs/GfxOutputType.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace orle
{

class AsyncManager;
class VulkanDevice;

// The engine's registry of outputs and of the kinds of output that make them. The GUI thread registers kinds, lists
// what could be made, creates, moves (through VisitOutput) and destroys outputs; the render thread acquires every
// output's image at the start of a frame and presents them at its end.
//
// The render thread holds the lock "GfxOutputManager::Outputs" shared only inside AcquireOutputs and
// PresentOutputs, not while the frame renders, so `m_inFrame` records that a frame is between the two. An output
// destroyed while a frame runs may still be in that frame's use: it is presented with the frame, moved to the
// awaiting-deletion set after the device went idle, never acquired again, and deleted on the GUI thread by the next
// async pump (OnAsyncCall), outside the lock, because destroying a display output destroys a native window.
//
// Owns the kinds, the outputs and the lock; points to the device and the async manager, which outlive it. Calls
// that must run on the GUI thread (the main thread of MainThread) check it and stop the process elsewhere, a
// programming error; so does the destructor.
class GfxOutputManager final : public AsyncCallable
{
public:
    // At most this many outputs are handed to one frame step, the size of the engine's output setup; further
    // outputs are not acquired.
    static constexpr size_t kMaxOutputsPerFrame = 51;

    // What AcquireOutputs yields: arrays of equal length in the same order, the ids and the images of the outputs
    // that delivered an image, and whether the frame step registered each with its frame graph (AcquireOutputs sets
    // every entry to 1; the engine's frame step clears those it left out). An output the frame did not render into
    // is presented as not rendered, so that nobody waits on a ready semaphore that nothing signals.
    struct AcquiredOutputs
    {
        std::vector<GfxOutputID> ids;
        std::vector<GfxOutputImage> images;
        std::vector<uint8_t> registered;
    };

    // Deferred deletions run on the main thread's async manager.
    explicit GfxOutputManager(VulkanDevice& device);
    // As above with the given async manager (tests pump their own).
    GfxOutputManager(VulkanDevice& device, AsyncManager& asyncManager);
    ~GfxOutputManager() override;

    GfxOutputManager(const GfxOutputManager&) = delete;
    GfxOutputManager& operator=(const GfxOutputManager&) = delete;

    // GUI thread. Not under the lock: kinds are registered at start-up, before any output exists.
    GfxOutputTypeID RegisterOutputType(std::unique_ptr<GfxOutputType> type);

    // GUI thread. Every registered kind's descriptions in registration order, or only the given kind's (none for an
    // unknown kind).
    [[nodiscard]] std::vector<std::unique_ptr<GfxOutputCreateInfo>>
    EnumerateOutputs(std::optional<GfxOutputTypeID> type = std::nullopt);

    // GUI thread. Creates the output outside the lock and registers it; {0, 0} when the description made none.
    [[nodiscard]] GfxOutputID CreateOutput(GfxOutputCreateInfo& createInfo);

    // GUI thread. Outside a frame the output is deleted before this returns; during a frame it is deferred (see
    // the class comment). False for an unknown or stale id and for an output already on its way out.
    bool DestroyOutput(const GfxOutputID& id);

    // Any thread (the display visitors need the GUI thread): applies the visitor to a live output under the shared
    // lock; nothing happens for an unknown id.
    void VisitOutput(const GfxOutputID& id, GfxOutputManagerVisitor& visitor);

    // Render thread, start of a frame: the outputs that delivered an image, at most kMaxOutputsPerFrame.
    [[nodiscard]] AcquiredOutputs AcquireOutputs();

    // Render thread, end of a frame: presents the acquired outputs that still exist, each as rendered when
    // `frameRendered` is set and its `registered` entry is not 0, then moves the outputs destroyed during the frame
    // to the awaiting-deletion set.
    void PresentOutputs(const AcquiredOutputs& acquired, bool frameRendered);

    // Any thread: the number of registered outputs, including those on their way out.
    [[nodiscard]] size_t GetOutputCount();

    // Any thread: a number that changes whenever an output was made or destroyed or one of them changed its
    // revision (GfxOutput::GetRevision); the render thread compares it between frames.
    [[nodiscard]] uint64_t GetRevision();

protected:
    // GUI thread, from the async pump: deletes the outputs awaiting deletion.
    void OnAsyncCall() override;

private:
    // Render thread, shared lock held: waits for the device to go idle and moves the id to the awaiting-deletion
    // set; the caller asks for the async call once it released the lock.
    void MoveToAwaitingDeletion(const GfxOutputID& id);
    // Waits for the device to go idle; a failure (a lost device) is logged by the device and otherwise ignored.
    void WaitForDeviceIdle();
    static void RequireGuiThread(const char* what);

    VulkanDevice* m_device; // not owned
    SlotTable<GfxOutputType, GfxOutputTypeID> m_types;
    // Counts creations and destructions, plus the last revision of every output deleted: with the live outputs'
    // revisions, which only grow, the sum grows with every change and never returns to an earlier value.
    std::atomic<uint64_t> m_structureRevision{0};
    ReadWriteLock m_lock{"GfxOutputManager::Outputs"};
    // Everything below is guarded by m_lock.
    SlotTable<GfxOutput, GfxOutputID> m_outputs;
    bool m_inFrame = false;
    std::unordered_set<GfxOutputID, GfxOutputIDHash> m_deferredDestroys;
    std::unordered_set<GfxOutputID, GfxOutputIDHash> m_awaitingDeletion;
};

} // namespace orle
