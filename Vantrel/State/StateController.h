#pragma once

#include "Core/Future.h"
#include "Core/RecursiveLock.h"
#include "Core/Thread.h"
#include "State/Action.h"
#include "State/SnapshotSlot.h"
#include "State/StateSnapshot.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace orle
{

class AsyncUpdateTrigger;
class HotPath;
class ProfilerData;
class ProfilerDataServer;

// The one thread per profiling session that changes the session state. Each step applies the queued actions in
// arrival order, keeps the clock offset, tells the data server what the views need, takes its newest reader and
// status, adapts the timeline and the row heights to the data, starts or collects the hot path, and publishes one
// copy of the working snapshot to the GUI thread's slot and another to the render thread's.
//
// Owns the working snapshot, the two slots, the queued actions and the pending hot-path computation; points to the
// store (of which it reads only the first and last time), the data server and the trigger, which outlive it. Any
// thread may push actions; the slots have one consumer each; everything else runs on the controller's thread (or,
// in tests, on a thread calling Update while the controller's thread is not running).
class StateController : public Thread
{
public:
    // The longest time between two steps, in milliseconds.
    static constexpr uint32_t kStepIntervalMs = 50;

    // A fresh working snapshot showing the data server's status under sourceDescription; a file source starts
    // paused on its first 10 s. Publishes it into both slots (each consumer finds it current at once) and triggers
    // the GUI refresh. Does not start the thread: the owner starts it and stops it before destroying the controller.
    StateController(ProfilerData& store, ProfilerDataServer& dataServer, AsyncUpdateTrigger& updateTrigger,
                    std::string sourceDescription);
    ~StateController() override;

    // Queues action (any thread) and wakes the controller, so that it is applied in the next step.
    void PushAction(std::unique_ptr<Action> action);

    // One step: actions, clock offset, data request, reader, status, row heights, hot path, publication.
    void Update();

    // The GUI thread's slot and the render thread's.
    [[nodiscard]] SnapshotSlot& GetGuiSlot() { return m_guiSlot; }
    [[nodiscard]] SnapshotSlot& GetRenderSlot() { return m_renderSlot; }

    // The working snapshot; only on the controller's thread, or while it is not running.
    [[nodiscard]] const StateSnapshot& GetWorkingSnapshot() const { return m_working; }

protected:
    void Run() override;

private:
    void ApplyActions();
    void UpdateClockOffset(int64_t now);
    void RequestData(int64_t now);
    void UpdateStatus(int64_t now);
    void UpdateRowHeights();
    void UpdateHotPath();
    void Publish();

    ProfilerData& m_store;               // not owned
    ProfilerDataServer& m_dataServer;    // not owned
    AsyncUpdateTrigger& m_updateTrigger; // not owned
    StateSnapshot m_working;
    // False until the first offset candidate, as 0 is a valid offset.
    bool m_clockOffsetMeasured = false;
    // Set once a finished import has been brought into view, so that only the end of the load moves the timeline.
    bool m_importFramed = false;
    SnapshotSlot m_guiSlot;
    SnapshotSlot m_renderSlot;
    RecursiveLock m_queueLock;
    std::deque<std::unique_ptr<Action>> m_queue; // under m_queueLock
    // The hot path being computed on the task pool; empty when none is.
    Future<std::shared_ptr<HotPath>> m_pendingHotPath;
};

} // namespace orle
