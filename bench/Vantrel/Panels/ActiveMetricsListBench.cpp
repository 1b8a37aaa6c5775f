// The active metrics list's two paths for a new snapshot, with 64 metric rows (32 channel rows and 32 rows of two
// counters) in a list 250 x 800: a scroll step, which only moves the viewport, and a change of the rows, which
// rebuilds every panel. The components are never shown, but JUCE connects to an X server all the same (":0.0"
// when DISPLAY is unset), so the program starts a private Xvfb for it and sets up JUCE's message manager around the
// benchmarks.

#include "Panels/ActiveMetrics/ActiveMetricsList.h"
#include "Panels/AvailableMetrics/ActivityChannelList.h"
#include "Panels/AvailableMetrics/CounterList.h"
#include "State/Metric.h"
#include "State/StateSnapshot.h"
#include "Support/XvfbServer.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace orle
{
namespace
{

constexpr int kRowPairs = 32;

CounterList MakeCounters()
{
    CounterList counters;
    for(int i = 0; i < 2 * kRowPairs; ++i)
    {
        counters.Add({uint16_t(i), "Counter " + juce::String(i), 0xFF336699});
    }
    return counters;
}

ActivityChannelList MakeChannels()
{
    ActivityChannelList channels;
    for(int i = 0; i < kRowPairs; ++i)
    {
        channels.Add({uint16_t(i), "Thread " + juce::String(i), 0xFF996633});
    }
    return channels;
}

// 64 rows of rowHeight pixels, channel and counters rows taking turns.
StateSnapshot MakeSnapshot(int32_t rowHeight, int32_t scroll)
{
    auto metrics = std::make_shared<MetricsState>();
    for(int i = 0; i < kRowPairs; ++i)
    {
        metrics->rows.push_back(Metric::ForChannel(2 * i + 1, uint16_t(i), rowHeight));
        Metric counters = Metric::ForCounters(2 * i + 2, uint16_t(2 * i), rowHeight);
        [[maybe_unused]] const bool added = counters.AddCounter(uint16_t(2 * i + 1));
        metrics->rows.push_back(std::move(counters));
    }
    metrics->timelineWidth = 1000;
    metrics->timelineHeight = 824;
    metrics->scroll = scroll;
    StateSnapshot snapshot;
    auto session = std::make_shared<SessionState>();
    session->metrics = std::move(metrics);
    snapshot.session = std::move(session);
    return snapshot;
}

// What the state side publishes after a scroll step: new session and metric states with equal rows.
StateSnapshot WithScroll(const StateSnapshot& previous, int32_t scroll)
{
    StateSnapshot next = previous;
    auto metrics = std::make_shared<MetricsState>(*previous.session->metrics);
    metrics->scroll = scroll;
    auto session = std::make_shared<SessionState>(*previous.session);
    session->metrics = std::move(metrics);
    next.session = std::move(session);
    return next;
}

struct ListFixture
{
    ListFixture() { list.setSize(250, 800); }

    CounterList counters = MakeCounters();
    ActivityChannelList channels = MakeChannels();
    ActiveMetricsList list{&counters, &channels};
};

void ScrollStepSnapshot(benchmark::State& state)
{
    ListFixture fixture;
    const StateSnapshot first = MakeSnapshot(60, 0);
    fixture.list.SetState(first);
    std::vector<juce::Component::SafePointer<juce::Component>> panels;
    for(juce::Component* panel : fixture.list.GetPanels())
    {
        panels.emplace_back(panel);
    }
    // Two distinct states, taking turns, so that every call sees a new session and metric state.
    const StateSnapshot steps[2] = {WithScroll(first, 100), WithScroll(first, 200)};

    size_t step = 0;
    for(auto _ : state)
    {
        fixture.list.SetState(steps[step]);
        step ^= 1;
    }

    int32_t panelsMade = 0;
    for(size_t i = 0; i < panels.size(); ++i)
    {
        panelsMade += panels[i] == nullptr || panels[i] != fixture.list.GetPanels()[int(i)] ? 1 : 0;
    }
    state.counters["panels_made"] = panelsMade;
    const int viewY = fixture.list.GetViewport().getViewPositionY();
    if(panels.size() != 64 || panelsMade != 0)
    {
        state.SkipWithError("the scroll steps rebuilt panels");
    }
    else if(viewY != 100 && viewY != 200)
    {
        state.SkipWithError("the scroll steps did not move the viewport");
    }
}
BENCHMARK(ScrollStepSnapshot)->Unit(benchmark::kMicrosecond);

void FullRebuildSnapshot(benchmark::State& state)
{
    ListFixture fixture;
    // Rows that differ in height, taking turns, so that every call rebuilds all 64 panels.
    const StateSnapshot snapshots[2] = {MakeSnapshot(60, 120), MakeSnapshot(61, 120)};

    size_t which = 0;
    for(auto _ : state)
    {
        fixture.list.SetState(snapshots[which]);
        which ^= 1;
    }

    state.counters["panels"] = double(fixture.list.GetPanels().size());
    if(fixture.list.GetPanels().size() != 64)
    {
        state.SkipWithError("the rebuild did not make 64 panels");
    }
}
BENCHMARK(FullRebuildSnapshot)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orle

int main(int argc, char** argv)
{
    const std::unique_ptr<orle::window_test::XvfbServer> server = orle::window_test::XvfbServer::Start(640, 480);
    if(server == nullptr)
    {
        return 1;
    }
    setenv("DISPLAY", server->GetDisplayName().c_str(), 1);
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if(benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
