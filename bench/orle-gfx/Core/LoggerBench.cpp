#include "Core/Logger.h"
#include "Core/TextWriter.h"

#include <benchmark/benchmark.h>

namespace orle
{
namespace
{

class NullWriter : public TextWriter
{
public:
    void SetColor(int32_t) override {}
    void Write(const String& text) override { benchmark::DoNotOptimize(text.data()); }
    void WriteLine(const String& text) override { benchmark::DoNotOptimize(text.data()); }
};

// A disabled level must cost one mask test: no formatting, no time stamp, whatever the arguments.
void BM_LogDisabledLevel(benchmark::State& state)
{
    Logger logger;
    logger.EnableLevels(7);
    const String name("orle::Subsystem::Operation");
    for(auto _ : state)
    {
        logger.Log(LogLevel::DBUG, name, ": value ", 1.5, " count ", 42);
    }
}
BENCHMARK(BM_LogDisabledLevel);

// The full path of an enabled entry to a writer that only touches the text, for comparison.
void BM_LogEnabledLevel(benchmark::State& state)
{
    Logger logger;
    logger.EnableLevels(7);
    NullWriter writer;
    logger.AddWriter(&writer);
    const String name("orle::Subsystem::Operation");
    for(auto _ : state)
    {
        logger.Log(LogLevel::INFO, name, ": value ", 1.5, " count ", 42);
    }
    logger.RemoveWriter(&writer);
}
BENCHMARK(BM_LogEnabledLevel);

} // namespace
} // namespace orle
