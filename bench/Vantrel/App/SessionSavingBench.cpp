#include "../../Support/ScratchFolder.h"
#include "App/Sessions/SessionSaving.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace orle
{
namespace
{

// A whole synthetic session: 512 MiB in 5,000 files.
constexpr uint64_t kSessionBytes = uint64_t(512) << 20;
constexpr uint64_t kSessionFiles = 5000;
constexpr uint64_t kFileBytes = kSessionBytes / kSessionFiles;

// Files per segment folder of a synthetic store.
constexpr uint64_t kFilesPerFolder = 500;

// One record like those the store keeps for an activity: times that grow by small steps, a short duration, one of a
// few activities and threads, and a parent id. Deflate shrinks such data to a half or a third.
struct ActivityRecord
{
    uint64_t start;
    uint64_t end;
    uint32_t activity;
    uint32_t thread;
    uint64_t parent;
};
static_assert(sizeof(ActivityRecord) == 32);

// Fills bytes with activity records continuing from state (a running time and a random generator).
void FillWithRecords(std::vector<uint8_t>& bytes, uint64_t& time, uint32_t& random)
{
    const auto next = [&random]
    {
        random = random * 1664525u + 1013904223u;
        return random >> 8;
    };
    for(size_t offset = 0; offset + sizeof(ActivityRecord) <= bytes.size(); offset += sizeof(ActivityRecord))
    {
        time += 40 + next() % 1000;
        const ActivityRecord record{time, time + next() % 5000, next() % 64, next() % 8, time / 4096};
        std::copy_n(reinterpret_cast<const uint8_t*>(&record), sizeof(record), bytes.data() + offset);
    }
}

// A synthetic session store on disk: files of fileBytes each in segment folders, every tenth an "osbin" file.
class SyntheticStore
{
public:
    SyntheticStore(uint64_t fileCount, uint64_t fileBytes)
        : m_scratch("vantrel-session-saving-bench")
        , m_fileCount(fileCount)
        , m_bytes(fileCount * fileBytes)
    {
        std::vector<uint8_t> chunk(std::min<uint64_t>(fileBytes, uint64_t(1) << 20));
        uint64_t time = 0;
        uint32_t random = 12345;
        for(uint64_t index = 0; index < fileCount; ++index)
        {
            const std::string folder = GetStore() + "segment" + std::to_string(index / kFilesPerFolder) + "/";
            std::filesystem::create_directories(folder);
            const std::string name = folder + std::to_string(index) + (index % 10 == 9 ? ".osbin" : ".bin");
            std::ofstream file(name, std::ios::binary | std::ios::trunc);
            for(uint64_t written = 0; written < fileBytes; written += chunk.size())
            {
                FillWithRecords(chunk, time, random);
                file.write(reinterpret_cast<const char*>(chunk.data()),
                           std::streamsize(std::min<uint64_t>(chunk.size(), fileBytes - written)));
            }
        }
        std::filesystem::create_directories(GetTraces());
    }

    [[nodiscard]] std::string GetStore() const { return m_scratch.GetPath() + "store/"; }
    [[nodiscard]] std::string GetTraces() const { return m_scratch.GetPath() + "traces/"; }
    [[nodiscard]] uint64_t GetFileCount() const { return m_fileCount; }
    [[nodiscard]] uint64_t GetBytes() const { return m_bytes; }

private:
    bench::ScratchFolder m_scratch;
    uint64_t m_fileCount;
    uint64_t m_bytes;
};

// Stores are written once per shape and kept for the whole run.
const SyntheticStore& GetStore(uint64_t fileCount, uint64_t fileBytes)
{
    static std::map<std::pair<uint64_t, uint64_t>, std::unique_ptr<SyntheticStore>> stores;
    std::unique_ptr<SyntheticStore>& store = stores[{fileCount, fileBytes}];
    if(store == nullptr)
    {
        store = std::make_unique<SyntheticStore>(fileCount, fileBytes);
    }
    return *store;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when it cannot be read.
int64_t ReadStatusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while(std::getline(status, line))
    {
        if(line.starts_with(field + ":"))
        {
            return std::stoll(line.substr(field.size() + 1));
        }
    }
    return 0;
}

// Starts the peak of resident memory over from what is resident now (Linux: "5" in clear_refs).
void ResetPeakResidentMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// One save of a store per iteration, into a fresh target that is removed (untimed) afterwards. Reports MB/s
// (decimal), the time per file and the peak of resident memory above what was resident before the save.
void RunSaves(benchmark::State& state, const SyntheticStore& store, bool archive)
{
    int64_t peakExtraKiB = 0;
    uint64_t savedBytes = 0;
    int64_t saves = 0;
    double seconds = 0.0;
    for(auto _ : state)
    {
        const std::string name = "save" + std::to_string(saves++);
        std::atomic<float> progress = 0.0f;
        state.PauseTiming();
        ResetPeakResidentMemory();
        const int64_t residentBefore = ReadStatusKiB("VmRSS");
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool saved = SaveSession(File(store.GetStore()), store.GetTraces(), name, archive, progress);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        peakExtraKiB = std::max(peakExtraKiB, ReadStatusKiB("VmHWM") - residentBefore);
        const std::string target = store.GetTraces() + name + (archive ? ".vtr" : "/");
        if(archive)
        {
            savedBytes = std::filesystem::file_size(target);
        }
        std::error_code ignored;
        std::filesystem::remove_all(target, ignored);
        if(!saved)
        {
            state.SkipWithError("the save failed");
        }
        state.ResumeTiming();
    }
    const double bytes = double(store.GetBytes());
    // Worked out here rather than as a rate counter, which would print "1.1k/s" for 1,100 MB/s.
    state.counters["MB/s"] = seconds > 0.0 ? bytes * double(saves) / 1e6 / seconds : 0.0;
    state.counters["per_file"] = benchmark::Counter(
        double(store.GetFileCount()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_extra_MiB"] = double(peakExtraKiB) / 1024.0;
    if(archive)
    {
        state.counters["archive/source"] = double(savedBytes) / bytes;
    }
}

// The session of 5,000 files and, with the same file size, a quarter and a half of it: time per file shows whether
// saving stays linear in the number of files.
void BM_SaveSession(benchmark::State& state)
{
    const bool archive = state.range(0) != 0;
    const uint64_t files = uint64_t(state.range(1));
    RunSaves(state, GetStore(files, kFileBytes), archive);
}
BENCHMARK(BM_SaveSession)
    ->ArgNames({"archive", "files"})
    ->ArgsProduct({{0, 1}, {int64_t(kSessionFiles / 4), int64_t(kSessionFiles / 2), int64_t(kSessionFiles)}})
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One file of 256 MiB: memory must not follow a file's size.
void BM_SaveOneLargeFile(benchmark::State& state)
{
    RunSaves(state, GetStore(1, uint64_t(256) << 20), state.range(0) != 0);
}
BENCHMARK(BM_SaveOneLargeFile)
    ->ArgName("archive")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orle
