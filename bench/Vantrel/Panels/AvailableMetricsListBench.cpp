#include "App/EventSink.h"
#include "App/UIEvent.h"
#include "Panels/AvailableMetrics/AvailableMetricsList.h"
#include "State/Action.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace orle
{
namespace
{

constexpr int kWidth = 300;
constexpr int kHeight = 900;

class DroppingSink final : public EventSink
{
public:
    void Post(std::unique_ptr<UIEvent>) override {}
    void PostAction(std::unique_ptr<Action>) override {}
};

ActivityChannelList MakeChannels(int count, uint32_t colour)
{
    ActivityChannelList list;
    for(int index = 0; index < count; ++index)
    {
        list.Append({static_cast<uint16_t>(index), "Worker thread " + juce::String(index), colour});
    }
    list.Sort();
    return list;
}

// What the column shows: the list painted into an image of its size.
void PaintVisiblePart(AvailableMetricsList& list, juce::Image& image)
{
    juce::Graphics g(image);
    list.paintEntireComponent(g, false);
}

// The row components JUCE's list box made for the channels list, against the most it should make: the rows the
// column shows, plus four.
void ReportRowComponents(benchmark::State& state, AvailableMetricsList& list)
{
    juce::ListBox& listBox = list.channelsFolder.content;
    const int rowComponents = listBox.getViewport()->getViewedComponent()->getNumChildComponents();
    const int allowed = kHeight / listBox.getRowHeight() + 1 + 4;
    state.counters["rowComponents"] = rowComponents;
    state.counters["allowed"] = allowed;
    if(rowComponents > allowed)
    {
        state.SkipWithError("more row components than rows in view plus four");
    }
}

// The first snapshot of a session with 10,000 channels: a new column (made outside the timing) is handed the list,
// lays itself out and paints once.
void BM_SetActivityChannelsFirstTime(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    const ActivityChannelList channels = MakeChannels(count, 0xFFFF8000);
    DroppingSink sink;
    juce::Image image(juce::Image::ARGB, kWidth, kHeight, true);
    std::unique_ptr<AvailableMetricsList> list;
    for(auto _ : state)
    {
        state.PauseTiming();
        list.reset();
        list = std::make_unique<AvailableMetricsList>(sink);
        list->setSize(kWidth, kHeight);
        state.ResumeTiming();

        list->SetActivityChannels(channels);
        PaintVisiblePart(*list, image);
    }
    ReportRowComponents(state, *list);
}
BENCHMARK(BM_SetActivityChannelsFirstTime)->Arg(10000)->Unit(benchmark::kMillisecond);

// Later snapshots in which one colour changed: the same column copies the list, refreshes and paints.
void BM_SetActivityChannelsChanged(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    const ActivityChannelList channels[] = {MakeChannels(count, 0xFFFF8000), MakeChannels(count, 0xFF0080FF)};
    DroppingSink sink;
    juce::Image image(juce::Image::ARGB, kWidth, kHeight, true);
    AvailableMetricsList list(sink);
    list.setSize(kWidth, kHeight);
    size_t next = 0;
    for(auto _ : state)
    {
        list.SetActivityChannels(channels[next]);
        PaintVisiblePart(list, image);
        next = 1 - next;
    }
    ReportRowComponents(state, list);
}
BENCHMARK(BM_SetActivityChannelsChanged)->Arg(10000)->Unit(benchmark::kMillisecond);

// A snapshot with the same list: nothing to do.
void BM_SetActivityChannelsEqual(benchmark::State& state)
{
    const ActivityChannelList channels = MakeChannels(static_cast<int>(state.range(0)), 0xFFFF8000);
    DroppingSink sink;
    AvailableMetricsList list(sink);
    list.setSize(kWidth, kHeight);
    list.SetActivityChannels(channels);
    for(auto _ : state)
    {
        list.SetActivityChannels(channels);
    }
}
BENCHMARK(BM_SetActivityChannelsEqual)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orle

// JUCE's message manager for the components, without a display: the column is only painted into images.
int main(int argc, char** argv)
{
    unsetenv("DISPLAY");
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
