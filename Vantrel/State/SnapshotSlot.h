#pragma once

#include "State/StateSnapshot.h"

#include <atomic>
#include <memory>

namespace orle
{

// The hand-over of published snapshots from the state controller to one consumer thread (the GUI thread's panels or
// the render thread's views): a pending snapshot that the producer exchanges in, and the current one the consumer
// works on.
//
// One producer, one consumer, no lock: the pending pointer is exchanged atomically. A consumer slower than the
// producer sees only the newest snapshot; the producer frees the ones it replaced before they were taken. The slot
// owns both snapshots.
class SnapshotSlot
{
public:
    SnapshotSlot() = default;
    ~SnapshotSlot();
    SnapshotSlot(const SnapshotSlot&) = delete;
    SnapshotSlot& operator=(const SnapshotSlot&) = delete;

    // Producer side: makes snapshot the pending one, freeing a pending one that was not taken.
    void Publish(std::unique_ptr<StateSnapshot> snapshot);

    // Consumer side: when a snapshot is pending, frees the current one and makes the pending one current. Returns
    // the current snapshot (null before the first publication), valid until the consumer's next TakeNewest; the
    // consumer may write its own render fields into it.
    StateSnapshot* TakeNewest();

    // Consumer side: the current snapshot without taking a newer one.
    [[nodiscard]] StateSnapshot* GetCurrent() const { return m_current.get(); }

private:
    std::atomic<StateSnapshot*> m_pending{nullptr};
    std::unique_ptr<StateSnapshot> m_current; // consumer's
};

} // namespace orle
