#include "FakeSamplingServer.h"

#include "App/EventSink.h"
#include "Rest/RESTServer.h"

#include <benchmark/benchmark.h>

namespace orle
{
namespace
{

class NullSink final : public EventSink
{
public:
    void Post(std::unique_ptr<UIEvent>) override {}
    void PostAction(std::unique_ptr<Action>) override {}
};

// What the page polls while it is open. After the first request the answer buffer has grown to the session's answer
// and must not move again: "bufferGrowths" stays 0 (the buffer starts inline and the answer is short).
void BM_GetSessionKeepAlive(benchmark::State& state)
{
    FakeBackend backend;
    backend.sampler.session = R"({"active":true,"uptime":12.5,"numSamples":123456,"numThreads":4})";
    NullSink sink;
    RESTServer server(&backend, &sink, File("/nonexistent/"));
    if(!server.IsListening())
    {
        state.SkipWithError("the server does not listen (run inside a network namespace with lo up)");
        return;
    }
    httplib::Client client("127.0.0.1", server.GetPort());
    client.set_keep_alive(true);
    if(!client.Get("/session"))
    {
        state.SkipWithError("no answer");
        return;
    }
    const size_t growthsBefore = server.GetAnswerBufferGrowthCount();
    const int callsBefore = backend.sampler.sessionCalls;
    for(auto _ : state)
    {
        auto result = client.Get("/session");
        if(!result || result->status != 200)
        {
            state.SkipWithError("request failed");
            return;
        }
        benchmark::DoNotOptimize(result->body.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["bufferGrowths"] = double(server.GetAnswerBufferGrowthCount() - growthsBefore);
    state.counters["samplerCallsPerRequest"] =
        double(backend.sampler.sessionCalls - callsBefore) / double(std::max<int64_t>(1, int64_t(state.iterations())));
}
BENCHMARK(BM_GetSessionKeepAlive)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orle
