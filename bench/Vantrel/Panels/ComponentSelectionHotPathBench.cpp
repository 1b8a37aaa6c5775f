// The hot-path selection panel's costs on the GUI thread: a snapshot whose selection is the one shown (what every
// refresh pays), a new selection of 32 stack rows and 16 children (what a click pays), and painting every cell of
// such a stack.

#include "Panels/HotPath/ComponentSelectionHotPath.h"
#include "State/StateSnapshot.h"
#include "Support/WindowManagerAtoms.h"
#include "Support/XvfbServer.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace orle
{
namespace
{

constexpr int kStackRows = 32;
constexpr int kChildRows = 16;

// A private X server and JUCE's message manager once for the whole program: the tables reach the display when their
// content changes, and starting both for every run would measure that.
void InitialiseJuce()
{
    static const std::unique_ptr<window_test::XvfbServer> server = []
    {
        std::unique_ptr<window_test::XvfbServer> started = window_test::XvfbServer::Start(1920, 1080);
        if(started == nullptr || !window_test::InternWindowManagerAtoms(started->GetDisplayName()))
        {
            std::fprintf(stderr, "No private X server could be started.\n");
            std::abort();
        }
        setenv("DISPLAY", started->GetDisplayName().c_str(), 1);
        return started;
    }();
    static const juce::ScopedJuceInitialiser_GUI juceScope;
}

std::shared_ptr<HotPathSelectionState> MakeSelection()
{
    std::shared_ptr<HotPathSelectionState> selection = HotPathSelectionState::Create();
    for(int i = 0; i < kStackRows; ++i)
    {
        selection->AddStackEntry("Namespace::Class::Function" + std::to_string(i), 1.0f / static_cast<float>(i + 1),
                                 0.75f);
    }
    for(int i = 0; i < kChildRows; ++i)
    {
        selection->AddChild("Namespace::Class::Child" + std::to_string(i), 0.01f * static_cast<float>(i));
    }
    return selection;
}

StateSnapshot MakeSnapshot()
{
    StateSnapshot snapshot;
    snapshot.session = std::make_shared<SessionState>();
    snapshot.session->view = ViewKind::HotPath;
    snapshot.hotPathSelection = MakeSelection();
    return snapshot;
}

void BM_SetStateSameSelection(benchmark::State& state)
{
    InitialiseJuce();
    ComponentSelectionHotPath panel;
    panel.setSize(1200, 200);
    const StateSnapshot snapshot = MakeSnapshot();
    panel.SetState(snapshot);
    for(auto _ : state)
    {
        panel.SetState(snapshot);
    }
}
BENCHMARK(BM_SetStateSameSelection);

void BM_SetStateNewSelection(benchmark::State& state)
{
    InitialiseJuce();
    ComponentSelectionHotPath panel;
    panel.setSize(1200, 200);
    StateSnapshot snapshots[2] = {MakeSnapshot(), MakeSnapshot()};
    int next = 0;
    for(auto _ : state)
    {
        panel.SetState(snapshots[next]);
        next = 1 - next;
    }
}
BENCHMARK(BM_SetStateNewSelection);

void BM_PaintStackCells(benchmark::State& state)
{
    InitialiseJuce();
    ComponentSelectionHotPath::StackModel model(*MakeSelection());
    juce::Image image(juce::Image::ARGB, 200, 20, true);
    juce::Graphics g(image);
    for(auto _ : state)
    {
        for(int row = 0; row < kStackRows; ++row)
        {
            for(int column = 1; column <= 4; ++column)
            {
                model.paintCell(g, row, column, 200, 20, false);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kStackRows * 4);
}
BENCHMARK(BM_PaintStackCells);

} // namespace
} // namespace orle
