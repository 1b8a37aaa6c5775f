// The timeline selection table's model for a selection of 10,000 distinct names: building it from a snapshot (the
// copy of the rows and the column scales) and sorting it by name, as a click on the "Name" header does, and the
// building alone.

#include "Panels/TimelineSelection/ComponentSelectionTimeline.h"

#include "State/StateSnapshot.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orle
{
namespace
{

constexpr int kRows = 10'000;

// Names of the shapes a profiled program gives its activities (words, numbered instances, scopes), in random order,
// with random totals.
StateSnapshot MakeSelection()
{
    static const char* const kStems[] = {"Render::DrawBatch ", "UpdatePhysics_", "job",  "Frame ",
                                         "stream::Decode",     "LoadTexture ",   "tick", "Worker "};
    std::vector<std::string> names;
    names.reserve(kRows);
    for(int i = 0; i < kRows; ++i)
    {
        names.push_back(std::string(kStems[i % 8]) + std::to_string(i / 8) + (i % 3 == 0 ? "b" : ""));
    }
    std::mt19937_64 random(42);
    std::shuffle(names.begin(), names.end(), random);

    StateSnapshot snapshot;
    TimelineSelectionState& selection = *snapshot.timelineSelection;
    selection.rows.reserve(kRows);
    for(const std::string& name : names)
    {
        TimelineSelectionState::Entry& row = selection.rows.emplace_back();
        row.name = name;
        row.occurrences = 1 + random() % 100;
        row.totalWallTime = static_cast<int64_t>(random() % 1'000'000'000);
        row.totalSelfTime = row.totalWallTime / 2;
    }
    return snapshot;
}

const StateSnapshot& Selection()
{
    static const StateSnapshot snapshot = MakeSelection();
    return snapshot;
}

void BM_BuildAndSortByName(benchmark::State& state)
{
    const StateSnapshot& snapshot = Selection();
    for(auto _ : state)
    {
        ComponentSelectionTimeline::Model model(snapshot);
        model.sortOrderChanged(ComponentSelectionTimeline::NameColumn, true);
        benchmark::DoNotOptimize(model.GetState().rows.data());
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_BuildAndSortByName)->Unit(benchmark::kMillisecond);

void BM_Build(benchmark::State& state)
{
    const StateSnapshot& snapshot = Selection();
    for(auto _ : state)
    {
        ComponentSelectionTimeline::Model model(snapshot);
        benchmark::DoNotOptimize(model.GetState().rows.data());
    }
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orle
