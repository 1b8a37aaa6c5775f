#pragma once

namespace orle
{
class ProfilerView;
}

namespace orle::panels_showcase
{

// Fills the session view as the panel refresh would during a live session: the session's counters and activity
// channels, then one hand-built snapshot (a connected data source, channel and counters rows in the metric list, a
// timeline selection and a hot-path selection) applied to every panel. GUI thread.
void ApplyShowcaseState(ProfilerView& view);

} // namespace orle::panels_showcase
