#pragma once

#include "Panels/AvailableMetrics/MetricSourceList.h"

namespace orle
{

// The session's counters sorted by name; the session view holds it, the panel refresh fills it, the metric panels
// read it. GUI thread only.
class CounterList : public MetricSourceList
{
};

} // namespace orle
