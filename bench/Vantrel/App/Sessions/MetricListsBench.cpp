#include "../../../Support/ScratchFolder.h"
#include "App/Sessions/MetricLists.h"
#include "Data/Store/ProfilerData.h"
#include "Data/Store/ProfilerDataReader.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

namespace orle
{
namespace
{

constexpr uint32_t kEntries = 10'000;

// A session that declared 10,000 counters and 10,000 activity channels, named as programs name them (a word and a
// number, some in other case) and declared out of name order, so that the sort has work to do. Plain names are ASCII;
// the others hold a letter beyond ASCII, which the sort compares the long way.
enum class Names
{
    Plain,
    Accented,
};

class DeclaredSession
{
public:
    explicit DeclaredSession(Names names = Names::Plain)
        : m_scratch("vantrel-session-lists-bench")
    {
        const bool plain = names == Names::Plain;
        const char* const counter[] = {plain ? "memory " : "m\xC3\xA9moire ", plain ? "Memory " : "M\xC3\xA9moire "};
        const char* const channel[] = {plain ? "WORKER thread " : "W\xC3\x96RKER thread ",
                                       plain ? "Worker thread " : "W\xC3\xB6rker thread "};
        m_store = ProfilerData::Create(File(m_scratch.GetPath() + "session/"));
        if(m_store == nullptr)
        {
            return;
        }
        for(uint32_t index = 0; index < kEntries; ++index)
        {
            // 7919 is prime to 10,000: every number once, scattered.
            const uint32_t number = (index * 7919) % kEntries;
            const int32_t colour = static_cast<int32_t>(number * 2654435761u & 0x00FFFFFFu);
            const uint16_t id = static_cast<uint16_t>(index);
            m_store->AddCounter(id, counter[number % 3 == 0 ? 0 : 1] + std::to_string(number), colour);
            m_store->AddActivityChannel(id, channel[number % 5 == 0 ? 0 : 1] + std::to_string(number), colour);
        }
    }

    [[nodiscard]] bool IsValid() const { return m_store != nullptr; }
    [[nodiscard]] ProfilerDataReader BuildReader() const { return m_store->BuildReader(DataRequest()); }

private:
    bench::ScratchFolder m_scratch;
    std::unique_ptr<ProfilerData> m_store;
};

// Both lists built from scratch for a session the viewer has not shown yet: names read and converted, one stable
// sort each. The aim is under 5 ms for the pair.
void BM_BuildBothLists(benchmark::State& state)
{
    const DeclaredSession session(state.range(0) != 0 ? Names::Accented : Names::Plain);
    if(!session.IsValid())
    {
        state.SkipWithError("the session store could not be made");
        return;
    }
    const ProfilerDataReader reader = session.BuildReader();
    MetricLists lists;
    for(auto _ : state)
    {
        lists.Clear();
        benchmark::DoNotOptimize(lists.Update(reader));
    }
    state.counters["counters"] = static_cast<double>(lists.GetCounters().Size());
    state.counters["channels"] = static_cast<double>(lists.GetActivityChannels().Size());
}
BENCHMARK(BM_BuildBothLists)->ArgName("accented")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One list alone, to tell the halves apart.
void BM_BuildCounterList(benchmark::State& state)
{
    const DeclaredSession session;
    if(!session.IsValid())
    {
        state.SkipWithError("the session store could not be made");
        return;
    }
    const ProfilerDataReader reader = session.BuildReader();
    for(auto _ : state)
    {
        benchmark::DoNotOptimize(MetricLists::BuildCounters(reader));
    }
}
BENCHMARK(BM_BuildCounterList)->Unit(benchmark::kMillisecond);

// The panel refresh with a snapshot whose tables did not change: a copy of the same reader, and a later build of the
// store with the same declarations (a new serial). Nothing may be rebuilt; "rebuilt" counts the times it was.
void BM_UpdateUnchanged(benchmark::State& state)
{
    const DeclaredSession session;
    if(!session.IsValid())
    {
        state.SkipWithError("the session store could not be made");
        return;
    }
    const ProfilerDataReader first = session.BuildReader();
    const ProfilerDataReader later = session.BuildReader();
    MetricLists lists;
    static_cast<void>(lists.Update(first));
    int64_t rebuilt = 0;
    const bool useLater = state.range(0) != 0;
    for(auto _ : state)
    {
        rebuilt += lists.Update(useLater ? later : first) ? 1 : 0;
    }
    state.counters["rebuilt"] = static_cast<double>(rebuilt);
    if(rebuilt != 0)
    {
        state.SkipWithError("the lists were rebuilt for unchanged tables");
    }
}
BENCHMARK(BM_UpdateUnchanged)->ArgName("laterBuild")->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

} // namespace
} // namespace orle
