#include "State/SnapshotSlot.h"

namespace orle
{

SnapshotSlot::~SnapshotSlot()
{
    delete m_pending.exchange(nullptr, std::memory_order_acquire);
}

void SnapshotSlot::Publish(std::unique_ptr<StateSnapshot> snapshot)
{
    // Release: the consumer that takes the pointer sees the snapshot fully built. Acquire: the replaced snapshot was
    // published by this thread, but the pairing keeps the exchange symmetric with TakeNewest.
    delete m_pending.exchange(snapshot.release(), std::memory_order_acq_rel);
}

StateSnapshot* SnapshotSlot::TakeNewest()
{
    StateSnapshot* taken = m_pending.exchange(nullptr, std::memory_order_acquire);
    if(taken != nullptr)
    {
        m_current.reset(taken);
    }
    return m_current.get();
}

} // namespace orle
