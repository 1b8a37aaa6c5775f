// Import speed and peak memory of the Chrome-trace importer over generated traces of one and two million events,
// with the JSON pass on one thread and on eight: end to end (read, parse, order and write into a real session store,
// or into a writer that discards), and the JSON pass alone. Each run is a child process so that its peak resident
// memory can be measured on its own; peak_over_file is the peak's growth over the file's size.

#include "../../../Support/ScratchFolder.h"
#include "Data/Import/ChromeTraceImporter.h"
#include "Data/Import/StatusText.h"
#include "Data/Import/TraceEventReader.h"
#include "Data/Import/TraceStoreWriter.h"
#include "Data/Store/ProfilerData.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace orle
{
namespace
{

// A trace shaped like the instrumentation library's output: eight threads of nested activities (a frame with four
// jobs inside), with a counter value, a flow and now and then a marker, written in file order out of time order
// within each frame (inner activities first), as a B/E-free writer that flushes completed activities does.
void WriteTrace(const std::string& path, int64_t eventCount)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << "{\"traceEvents\":[\r\n";
    int64_t written = 0;
    int64_t frame = 0;
    std::string line;
    const auto emit = [&](const std::string& text)
    {
        file << (written == 0 ? "\t\t" : ",\t\t") << text << "\r\n";
        ++written;
    };
    while(written < eventCount)
    {
        const int64_t thread = frame % 8;
        const int64_t start = frame * 100;
        for(int job = 0; job < 4 && written < eventCount; ++job)
        {
            emit("{\"cat\":\"Info\", \"ph\":\"X\", \"pid\":1, \"tid\":" + std::to_string(thread) + ", \"ts\":" +
                 std::to_string(start + 10 + job * 20) + ", \"dur\":15, \"name\":\"Job " + std::to_string(job) + "\"}");
        }
        if(written < eventCount)
        {
            emit("{\"cat\":\"Info\", \"ph\":\"X\", \"pid\":1, \"tid\":" + std::to_string(thread) +
                 ", \"ts\":" + std::to_string(start) + ", \"dur\":95, \"name\":\"Frame\", \"cname\":\"good\"}");
        }
        if(written < eventCount)
        {
            emit("{\"ph\":\"C\", \"pid\":1, \"name\":\"Queue\", \"id\":0, \"ts\":" + std::to_string(start) +
                 ", \"args\":{\"value\":" + std::to_string(frame % 17) + "}}");
        }
        if(written + 1 < eventCount)
        {
            emit("{\"ph\":\"s\", \"pid\":1, \"cat\":\"Flows\", \"name\":\"Flow\", \"id\":" + std::to_string(frame) +
                 ", \"tid\":" + std::to_string(thread) + ", \"ts\":" + std::to_string(start + 12) + "}");
            emit("{\"ph\":\"f\", \"bp\":\"e\", \"pid\":1, \"cat\":\"Flows\", \"name\":\"Flow\", \"id\":" +
                 std::to_string(frame) + ", \"tid\":" + std::to_string((thread + 1) % 8) +
                 ", \"ts\":" + std::to_string(start + 112) + "}");
        }
        if(frame % 1000 == 0 && written < eventCount)
        {
            emit("{\"ph\":\"i\", \"pid\":1, \"s\":\"p\", \"name\":\"Marker\", \"ts\":" + std::to_string(start) + "}");
        }
        ++frame;
    }
    file << "]}\r\n";
}

// Discards every call: measures the importer's own stages without the session store's file writes.
class DiscardingWriter final : public TraceStoreWriter
{
public:
    void AddCounter(uint16_t, std::string_view, int32_t) override {}
    void SetCounterValue(uint16_t, int64_t, float) override {}
    void AddActivityChannel(uint16_t, std::string_view, int32_t) override {}
    void StartActivity(uint16_t, uint64_t, int64_t, std::string_view, int32_t) override {}
    void StopActivity(uint16_t, uint64_t, int64_t) override {}
    void AddFlow(uint16_t, int64_t, uint8_t, uint16_t, int64_t, uint8_t) override {}
    void AddMarker(int64_t, std::string_view) override {}
};

enum class Destination : int64_t
{
    SessionStore = 0,
    Discarded = 1,
};

// What a child process measured of its work.
struct ChildResult
{
    double seconds = 0.0;
    long baselineKilobytes = 0;
    bool succeeded = false;
};

struct Measurement
{
    double seconds = 0.0;
    double peakBytes = 0.0;  // the child's peak resident memory
    double addedBytes = 0.0; // the peak less what the child held when the work began
    double cpuSeconds = 0.0;
};

// Runs work in a child process, so that its peak resident memory is its own: the child starts from the resident
// memory of the fork (its high-water mark is reset to it), which is taken as the baseline, and wait4 reports the
// child's peak. False when the child could not be started or the work failed.
[[nodiscard]] bool MeasureInChild(const std::function<bool()>& work, Measurement& measurement)
{
    int channel[2];
    if(pipe(channel) != 0)
    {
        return false;
    }
    const pid_t child = fork();
    if(child < 0)
    {
        close(channel[0]);
        close(channel[1]);
        return false;
    }
    if(child == 0)
    {
        close(channel[0]);
        ChildResult result;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        result.baselineKilobytes = usage.ru_maxrss;
        const auto begin = std::chrono::steady_clock::now();
        result.succeeded = work();
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const ssize_t ignored = write(channel[1], &result, sizeof(result));
        (void)ignored;
        _exit(0);
    }
    close(channel[1]);
    ChildResult result;
    const ssize_t received = read(channel[0], &result, sizeof(result));
    close(channel[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if(received != ssize_t(sizeof(result)) || !result.succeeded)
    {
        return false;
    }
    measurement.seconds = result.seconds;
    measurement.peakBytes = double(usage.ru_maxrss) * 1024.0;
    measurement.addedBytes = double(usage.ru_maxrss - result.baselineKilobytes) * 1024.0;
    measurement.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                             double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return true;
}

void SetCounters(benchmark::State& state, double fileBytes, const Measurement& measurement)
{
    state.SetIterationTime(measurement.seconds);
    state.counters["file_MB"] = fileBytes / 1e6;
    state.counters["MB_per_s"] = fileBytes / 1e6 / measurement.seconds;
    state.counters["peak_MB"] = measurement.peakBytes / 1e6;
    state.counters["peak_over_file"] = measurement.addedBytes / fileBytes;
    state.counters["cpu_s"] = measurement.cpuSeconds;
}

// The whole import with at most the given number of threads for the JSON pass.
void BM_ImportChromeTrace(benchmark::State& state)
{
    bench::ScratchFolder scratch("vantrel-import-bench");
    const std::string tracePath = scratch.GetPath() + "trace.json";
    WriteTrace(tracePath, state.range(0));
    const double fileBytes = double(std::filesystem::file_size(tracePath));
    const auto destination = Destination(state.range(1));
    const auto threads = size_t(state.range(2));
    int run = 0;
    for(auto _ : state)
    {
        const std::string sessionPath = scratch.GetPath() + "session" + std::to_string(run++) + "/";
        Measurement measurement;
        const bool imported = MeasureInChild(
            [&]
            {
                StatusText status;
                ChromeTraceImporter importer(status, [] { return false; });
                importer.SetParallelism(threads, TraceEventReader::kDefaultParallelBytes);
                if(destination == Destination::SessionStore)
                {
                    std::unique_ptr<ProfilerData> store = ProfilerData::Create(File(sessionPath));
                    const std::unique_ptr<TraceStoreWriter> writer = TraceStoreWriter::ForStore(*store);
                    return store != nullptr && importer.Load(File(tracePath), *writer);
                }
                DiscardingWriter writer;
                return importer.Load(File(tracePath), writer);
            },
            measurement);
        if(!imported)
        {
            state.SkipWithError("import failed");
            return;
        }
        SetCounters(state, fileBytes, measurement);
        std::error_code ignored;
        std::filesystem::remove_all(sessionPath, ignored);
    }
}

// The JSON pass alone (the first step of the import, and the one whose memory depends on the number of threads):
// the element list it leaves is what the rest of the import starts from.
void BM_ReadChromeTraceEvents(benchmark::State& state)
{
    bench::ScratchFolder scratch("vantrel-import-bench");
    const std::string tracePath = scratch.GetPath() + "trace.json";
    WriteTrace(tracePath, state.range(0));
    const double fileBytes = double(std::filesystem::file_size(tracePath));
    const auto threads = size_t(state.range(1));
    for(auto _ : state)
    {
        Measurement measurement;
        const bool read = MeasureInChild(
            [&]
            {
                const std::unique_ptr<TraceTextFile> text = TraceTextFile::Open(File(tracePath));
                if(text == nullptr)
                {
                    return false;
                }
                std::deque<TraceTextStore> texts;
                TraceEventReader reader(*text, texts, [] { return false; });
                reader.SetParallelism(threads, TraceEventReader::kDefaultParallelBytes);
                ChromeTraceImporter::EventList elements;
                const TraceEventReader::Result result = reader.Read(elements);
                // The threads must have split the array, or the figures would be those of one thread.
                return result.outcome == TraceEventReader::Outcome::Trace &&
                       result.stretches == (threads > 1 ? threads : 0) && !elements.empty();
            },
            measurement);
        if(!read)
        {
            state.SkipWithError("reading failed");
            return;
        }
        SetCounters(state, fileBytes, measurement);
    }
}

BENCHMARK(BM_ImportChromeTrace)
    ->ArgNames({"events", "discarded", "threads"})
    ->ArgsProduct({{1'000'000, 2'000'000},
                   {int64_t(Destination::SessionStore), int64_t(Destination::Discarded)},
                   {1, 8}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ReadChromeTraceEvents)
    ->ArgNames({"events", "threads"})
    ->ArgsProduct({{1'000'000, 2'000'000}, {1, 8}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orle
