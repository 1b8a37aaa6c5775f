#pragma once

#include "Panels/AvailableMetrics/MetricSourceList.h"

namespace orle
{

// The session's activity channels sorted by name; the session view holds it, the panel refresh fills it, the metric
// panels and the timeline component read it. GUI thread only.
class ActivityChannelList : public MetricSourceList
{
};

} // namespace orle
