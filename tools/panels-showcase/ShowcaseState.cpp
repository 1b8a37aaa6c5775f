/*
 * Builds the showcase's fixed session content and pushes it into the session view's panels. The
 * counter and channel lists are filled first, and one snapshot is built by hand. That snapshot
 * holds a named data server, three metric rows, a sorted timeline selection and a hot-path
 * selection. The same snapshot is handed to each panel in turn, and the metrics panel then
 * receives the two lists.
 */
#include "ShowcaseState.h"

#include "Panels/ProfilerView.h"
#include "State/Metric.h"
#include "State/StateSnapshot.h"

#include <cstdint>
#include <memory>

namespace orle::panels_showcase
{

namespace
{

// The height the state side gives new rows with the shipped theme ("minMetricHeight").
constexpr int32_t kRowHeight = 144;

// Each list is cleared before it is filled, so calling this again replaces the entries instead of
// appending duplicates.
void FillLists(ProfilerView& view)
{
    view.counterList.Clear();
    view.counterList.Add({1, "Frame time", 0xFF4FC3F7});
    view.counterList.Add({2, "Memory used", 0xFFFFB74D});
    view.counterList.Add({3, "Draw calls", 0xFF81C784});
    view.counterList.Add({4, "Bytes received", 0xFFE57373});

    view.channelList.Clear();
    view.channelList.Add({1, "Main thread", 0xFFE0E0E0});
    view.channelList.Add({2, "Render thread", 0xFFBA68C8});
    view.channelList.Add({3, "Worker 10", 0xFF4DB6AC});
    view.channelList.Add({4, "Worker 2", 0xFF4DB6AC});
    view.channelList.Add({5, "Audio", 0xFFFFF176});
}

StateSnapshot MakeSnapshot()
{
    StateSnapshot snapshot;
    // The name holds two lines separated by a line feed.
    snapshot.dataServer->name = "Showcase game\n127.0.0.1:9960";
    snapshot.dataServer->status = 0;

    std::shared_ptr<MetricsState> metrics = std::make_shared<MetricsState>();
    metrics->rows.push_back(Metric::ForChannel(1, 1, kRowHeight));
    Metric counters = Metric::ForCounters(2, 1, kRowHeight);
    (void)counters.AddCounter(2);
    metrics->rows.push_back(counters);
    metrics->rows.push_back(Metric::ForChannel(3, 2, kRowHeight));
    snapshot.session->metrics = metrics;
    // Set to 4 so it follows the first arguments 1, 2 and 3 of the three rows above.
    snapshot.nextMetricId = 4;

    struct Row
    {
        const char* name;
        int64_t wall;
        int64_t self;
        uint64_t occurrences;
    };
    // In every row the self time is at most the wall time. For "Physics step" and "Wait for GPU"
    // the two are equal.
    for(const Row& row : {Row{"Update", 48'200'000, 12'500'000, 12}, Row{"Physics step", 20'400'000, 20'400'000, 24},
                          Row{"Render scene", 15'300'000, 9'100'000, 12}, Row{"Wait for GPU", 7'800'000, 7'800'000, 6}})
    {
        TimelineSelectionState::Entry& entry = snapshot.timelineSelection->FindOrAddEntry(row.name);
        entry.totalWallTime = row.wall;
        entry.totalSelfTime = row.self;
        entry.occurrences = row.occurrences;
    }
    // Sorting runs after every entry has its totals, so the order reflects the final self times.
    snapshot.timelineSelection->Sort(TimelineSelectionState::SortKey::TotalSelfTime, true);
    // The selection spans 100'000'000 (end minus start) and reaches down to one row height.
    snapshot.timelineSelection->start = 1'000'000'000;
    snapshot.timelineSelection->end = 1'100'000'000;
    snapshot.timelineSelection->bottom = kRowHeight;

    // The two stack entries are added before the two children.
    snapshot.hotPathSelection->AddStackEntry("Frame", 1.0f, 0.92f);
    snapshot.hotPathSelection->AddStackEntry("Update", 0.46f, 0.74f);
    snapshot.hotPathSelection->AddChild("Physics step", 0.2f);
    snapshot.hotPathSelection->AddChild("Animation", 0.14f);
    return snapshot;
}

} // namespace

// The lists are filled before the metrics panel receives them at the end. The snapshot is built
// once and is const, so every panel sees identical data.
void ApplyShowcaseState(ProfilerView& view)
{
    FillLists(view);
    const StateSnapshot snapshot = MakeSnapshot();
    view.connectionStatus.SetState(snapshot);
    view.activeMetrics.SetState(snapshot);
    view.timeline.GetToolbar().SetState(snapshot);
    // The paused flag is copied straight from the snapshot's timeline, which MakeSnapshot never
    // sets.
    view.timeline.paused = snapshot.timeline->paused;
    view.hotPathSelection.SetState(snapshot);
    view.timelineSelection.SetState(snapshot);
    view.availableMetrics.SetCounters(view.counterList);
    view.availableMetrics.SetActivityChannels(view.channelList);
}

} // namespace orle::panels_showcase
