#pragma once

#include <cstdint>

namespace orle
{

class ActivityChannel;
class Counter;
struct ActivityRecord;

// Receives the instance's state during a state replay (Instance::VisitState): the counters with their current
// values and the channels, and, for visitors that ask a channel for them, its running activities. Implemented by
// the outputs' own threads; called on the replaying thread while no event is in progress (the event gate is held
// exclusively), so no event is half-done meanwhile.
class InstanceVisitor
{
public:
    // Called first in a successful replay, with the event gate already held exclusively and before any other visit
    // (also when there is nothing to visit): a visitor that must switch something on exactly between the events
    // before the replay and those after it does it here.
    virtual void BeginReplay(uint64_t /*time*/) {}
    // A running activity of a channel, oldest first (only through ActivityChannel::VisitActivities).
    virtual void VisitActivity(uint64_t time, const ActivityChannel& channel, const ActivityRecord& activity) = 0;
    virtual void VisitActivityChannel(uint64_t time, ActivityChannel& channel) = 0;
    virtual void VisitCounter(uint64_t time, const Counter& counter) = 0;

protected:
    ~InstanceVisitor() = default;
};

} // namespace orle
