#pragma once

#include "Data/Store/RunningActivity.h"
#include "Data/Store/SessionRecords.h"

namespace orle
{

// The interface through which a snapshot hands a channel's activities to a reader, in end-time order (a parent
// after all of its children; running activities last, innermost first). Implemented by the hot path's tree builder
// and the timeline's selection. Names are resolved by the implementation: a named record's offset through the
// snapshot's strings, a recurring index through its recurring-activity table. Called on the reader's thread;
// visitors are never deleted through this interface.
class ConstActivityVisitor
{
public:
    // An activity still running when the snapshot was built; it ends at the snapshot's latest time.
    virtual void VisitRunningActivity(const RunningActivity& activity) = 0;
    virtual void VisitNamedActivity(const NamedActivityRecord& record) = 0;
    virtual void VisitRecurringActivity(const RecurringActivityRecord& record) = 0;

protected:
    ~ConstActivityVisitor() = default;
};

} // namespace orle
