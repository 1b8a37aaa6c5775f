// Costs of the library's hot path as a host program sees it: linked against libVtApi.so and reached through the vt
// functions. Every benchmark reports the heap allocations its calling thread made per start+stop pair (the aim is
// none), and the baseline of two clock reads shows what the pair's two time stamps cost on their own.
//
// Allocations are counted by replacing the global operator new and delete in this executable: libVtApi.so takes
// them from the C++ runtime by dynamic binding, so its allocations come here too. Counting is per thread, so a
// writer thread's own allocations do not blur the producers' numbers.

#include "Instance/LibraryTimeBase.h"
#include "Instance/TscClock.h"
#include "Protocol/DiscoveryDatagram.h"
#include "Protocol/LiveRecord.h"
#include "VtApi.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

thread_local uint64_t t_allocations = 0;

void* CountedAllocate(std::size_t size, std::size_t alignment)
{
    ++t_allocations;
    if(size == 0)
    {
        size = 1;
    }
    void* block = nullptr;
    if(alignment <= alignof(std::max_align_t))
    {
        block = std::malloc(size);
    }
    else if(posix_memalign(&block, alignment, size) != 0)
    {
        block = nullptr;
    }
    return block;
}

void* CountedAllocateOrThrow(std::size_t size, std::size_t alignment)
{
    void* block = CountedAllocate(size, alignment);
    if(block == nullptr)
    {
        throw std::bad_alloc();
    }
    return block;
}

} // namespace

void* operator new(std::size_t size)
{
    return CountedAllocateOrThrow(size, 0);
}
void* operator new[](std::size_t size)
{
    return CountedAllocateOrThrow(size, 0);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedAllocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedAllocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return CountedAllocateOrThrow(size, std::size_t(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return CountedAllocateOrThrow(size, std::size_t(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return CountedAllocate(size, std::size_t(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return CountedAllocate(size, std::size_t(alignment));
}
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}

namespace
{

constexpr int32_t kColor = 0x0000C800;
// Fits the small-string buffer, like most activity names.
constexpr const char* kName = "Work item";
// Nested activities per iteration of the batch benchmark: below the channel pool's 128 blocks.
constexpr int kBatch = 100;

// One instance for the whole run, like a host program's; released when the benchmark program ends.
class Session
{
public:
    Session() { m_backend = vtInitialize(VTAPI_VERSION, &Session::Log); }
    ~Session()
    {
        if(m_backend != nullptr)
        {
            vtRelease();
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    [[nodiscard]] bool IsValid() const { return m_backend != nullptr; }

private:
    // Failures only; the benchmarks should cause none.
    static void Log(int32_t level, const char* text)
    {
        if(level > 0)
        {
            std::fprintf(stderr, "%s\n", text);
        }
    }

    VtApiBackend* m_backend = nullptr;
};

Session& GetSession()
{
    static Session session;
    return session;
}

// A trace-file output running in /tmp for the lifetime of the object; the file is removed afterwards.
class RunningTraceOutput
{
public:
    RunningTraceOutput()
    {
        m_path = "/tmp/vtapi-bench-" + std::to_string(getpid()) + ".json";
        m_outputId = vtSetupGoogleTraceOutput(m_path.c_str(), true);
    }
    ~RunningTraceOutput()
    {
        if(m_outputId != VTAPI_INVALID_ID)
        {
            (void)vtRemoveOutput(m_outputId);
        }
        std::remove(m_path.c_str());
    }
    RunningTraceOutput(const RunningTraceOutput&) = delete;
    RunningTraceOutput& operator=(const RunningTraceOutput&) = delete;

    [[nodiscard]] bool IsValid() const { return m_outputId != VTAPI_INVALID_ID; }

private:
    std::string m_path;
    uint16_t m_outputId = VTAPI_INVALID_ID;
};

// The calling thread's heap allocations per measured event (a start+stop pair, or one call).
void ReportAllocations(benchmark::State& state, uint64_t allocations, uint64_t events,
                       const char* label = "allocs/pair")
{
    state.counters[label] =
        benchmark::Counter(events > 0 ? double(allocations) / double(events) : 0.0, benchmark::Counter::kAvgThreads);
}

// The calling thread's channel; created on its first call.
uint16_t GetThreadChannel()
{
    const uint16_t channel = vtGetChannelIDForCurrentThread();
    return channel != VTAPI_INVALID_ID ? channel : vtAddActivityChannelForCurrentThread("Benchmark thread", kColor);
}

// The baseline: the pair's two time stamps without anything else. Each thread stores them into a buffer of its own,
// as a thread recording its events into its own memory would; on 8 threads the machine's own contention (shared
// cores, memory bandwidth) shows in the figure, which the pairs on 8 threads are compared with.
void BM_TwoClockReads(benchmark::State& state)
{
    constexpr size_t kBufferEntries = 4096;
    std::vector<uint64_t> buffer(kBufferEntries);
    size_t next = 0;
    timespec first{};
    timespec second{};
    for(auto _ : state)
    {
        clock_gettime(CLOCK_MONOTONIC, &first);
        clock_gettime(CLOCK_MONOTONIC, &second);
        buffer[next] = uint64_t(first.tv_nsec);
        buffer[next + 1] = uint64_t(second.tv_nsec);
        next = (next + 2) % kBufferEntries;
    }
    benchmark::DoNotOptimize(buffer.data());
}
BENCHMARK(BM_TwoClockReads);
BENCHMARK(BM_TwoClockReads)->Threads(8)->UseRealTime();

// The same two time stamps from the library's clock, whichever source it chose on this machine (the label says
// which). The library exports no clock, so this is the benchmark program's own copy of the internals, built from the
// same sources and chosen and calibrated the same way when the program loads.
void BM_TwoLibraryClockReads(benchmark::State& state)
{
    for(auto _ : state)
    {
        benchmark::DoNotOptimize(orle::LibraryTimeBase::NowNanoseconds());
        benchmark::DoNotOptimize(orle::LibraryTimeBase::NowNanoseconds());
    }
    state.SetLabel(orle::LibraryTimeBase::GetSource() == orle::TimeSource::TimeStampCounter ? "time-stamp counter"
                                                                                            : "CLOCK_MONOTONIC");
}
BENCHMARK(BM_TwoLibraryClockReads);

// The benchmark's own counter clock, calibrated on first use.
orle::TscClock& GetTscClock()
{
    struct CalibratedClock
    {
        CalibratedClock() { clock.Calibrate(orle::LibraryTimeBase::GetStart()); }
        orle::TscClock clock;
    };
    static CalibratedClock calibrated;
    return calibrated.clock;
}

// Two reads of the time-stamp counter's conversion on its own, where the machine has the counter even if its kernel
// does not trust it; it refines itself as the benchmark runs.
void BM_TwoTscClockReads(benchmark::State& state)
{
    orle::TscClock& clock = GetTscClock();
    for(auto _ : state)
    {
        benchmark::DoNotOptimize(clock.Now());
        benchmark::DoNotOptimize(clock.Now());
    }
}
BENCHMARK(BM_TwoTscClockReads);

void RunStartStopPairs(benchmark::State& state)
{
    if(!GetSession().IsValid())
    {
        state.SkipWithError("vtInitialize failed");
        return;
    }
    const uint16_t channel = GetThreadChannel();
    // One pair outside the measurement, so one-time growth is not counted.
    (void)vtStopActivity(vtStartActivity(channel, kName, kColor));
    const uint64_t before = t_allocations;
    for(auto _ : state)
    {
        const uint64_t activity = vtStartActivity(channel, kName, kColor);
        benchmark::DoNotOptimize(activity);
        benchmark::DoNotOptimize(vtStopActivity(activity));
    }
    ReportAllocations(state, t_allocations - before, uint64_t(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}

// A named start+stop pair with no output running: the state is updated, nothing is recorded.
void BM_StartStopPair_NoOutput(benchmark::State& state)
{
    RunStartStopPairs(state);
}
BENCHMARK(BM_StartStopPair_NoOutput);

// The same with a recurring activity, which carries an index instead of a name.
void BM_RecurringStartStopPair_NoOutput(benchmark::State& state)
{
    if(!GetSession().IsValid())
    {
        state.SkipWithError("vtInitialize failed");
        return;
    }
    const uint16_t channel = GetThreadChannel();
    const int32_t recurring = int32_t(vtAddRecurringActivity("Recurring work", kColor));
    (void)vtStopActivity(vtStartRecurringActivity(channel, recurring));
    const uint64_t before = t_allocations;
    for(auto _ : state)
    {
        const uint64_t activity = vtStartRecurringActivity(channel, recurring);
        benchmark::DoNotOptimize(activity);
        benchmark::DoNotOptimize(vtStopActivity(activity));
    }
    ReportAllocations(state, t_allocations - before, uint64_t(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecurringStartStopPair_NoOutput);

// With the trace-file output running. A pair this short lasts less than the file's microsecond, so the output
// drops it after one comparison: this is the cost every event pays for a running trace output.
void BM_StartStopPair_TraceOutput(benchmark::State& state)
{
    if(!GetSession().IsValid())
    {
        state.SkipWithError("vtInitialize failed");
        return;
    }
    RunningTraceOutput output;
    if(!output.IsValid())
    {
        state.SkipWithError("trace output did not start");
        return;
    }
    RunStartStopPairs(state);
}
BENCHMARK(BM_StartStopPair_TraceOutput);

// The same on 8 threads, each on its own channel, into the one trace output the first thread runs.
void BM_StartStopPair_TraceOutput_EightThreads(benchmark::State& state)
{
    if(!GetSession().IsValid())
    {
        state.SkipWithError("vtInitialize failed");
        return;
    }
    // Set up before the threads' loops begin (they start together) and removed after they have all ended.
    std::unique_ptr<RunningTraceOutput> output;
    if(state.thread_index() == 0)
    {
        output = std::make_unique<RunningTraceOutput>();
        if(!output->IsValid())
        {
            state.SkipWithError("trace output did not start");
            return;
        }
    }
    RunStartStopPairs(state);
}
BENCHMARK(BM_StartStopPair_TraceOutput_EightThreads)->Threads(8)->UseRealTime();

// With the trace-file output running and activities long enough to be written: 100 nested starts, then their
// stops, so most of them last several microseconds and are queued for the writer thread.
void BM_NestedBatch_TraceOutput(benchmark::State& state)
{
    if(!GetSession().IsValid())
    {
        state.SkipWithError("vtInitialize failed");
        return;
    }
    RunningTraceOutput output;
    if(!output.IsValid())
    {
        state.SkipWithError("trace output did not start");
        return;
    }
    const uint16_t channel = GetThreadChannel();
    uint64_t activities[kBatch] = {};
    const uint64_t before = t_allocations;
    for(auto _ : state)
    {
        for(uint64_t& activity : activities)
        {
            activity = vtStartActivity(channel, kName, kColor);
        }
        for(int i = kBatch - 1; i >= 0; --i)
        {
            benchmark::DoNotOptimize(vtStopActivity(activities[i]));
        }
    }
    const uint64_t pairs = uint64_t(state.iterations()) * kBatch;
    ReportAllocations(state, t_allocations - before, pairs);
    state.SetItemsProcessed(int64_t(pairs));
}
BENCHMARK(BM_NestedBatch_TraceOutput);

// Eight threads, each on its own channel, no output: what the shared locks and the instance reference cost when
// threads report events at the same time.
void BM_StartStopPair_EightThreads(benchmark::State& state)
{
    RunStartStopPairs(state);
}
BENCHMARK(BM_StartStopPair_EightThreads)->Threads(8)->UseRealTime();

// A counter value with no output running.
void BM_SetCounterValue_NoOutput(benchmark::State& state)
{
    if(!GetSession().IsValid())
    {
        state.SkipWithError("vtInitialize failed");
        return;
    }
    static const uint16_t counter = vtAddCounter("Benchmark counter", uint32_t(kColor));
    float value = 0.0f;
    const uint64_t before = t_allocations;
    for(auto _ : state)
    {
        benchmark::DoNotOptimize(vtSetCounterValue(counter, value));
        value += 1.0f;
    }
    ReportAllocations(state, t_allocations - before, uint64_t(state.iterations()), "allocs/call");
}
BENCHMARK(BM_SetCounterValue_NoOutput);

// ---------------------------------------------------------------------------------------------------------------
// The live TCP output with a viewer connected
//
// A reader thread plays the viewer: it finds the program by its hello on 127.0.0.1:9961, connects to the announced
// port over loopback and reads everything as fast as it can, counting the stop records it receives. Every run
// checks that each stop emitted while the viewer was connected arrived ("lost" must be 0).
//
// The TCP output broadcasts its hello, so these benchmarks run only where loopback is the sole network interface,
// that is inside a private network namespace:
//   unshare --net bash -c 'ip link set lo up && ./vtapi-bench --benchmark_filter=Live'

// True when the only network interface is loopback (a private network namespace).
bool IsIsolatedFromTheNetwork()
{
    struct if_nameindex* interfaces = if_nameindex();
    if(interfaces == nullptr)
    {
        return false;
    }
    bool onlyLoopback = true;
    for(const struct if_nameindex* entry = interfaces; entry->if_index != 0; ++entry)
    {
        onlyLoopback = onlyLoopback && std::strcmp(entry->if_name, "lo") == 0;
    }
    if_freenameindex(interfaces);
    return onlyLoopback;
}

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The TCP output and its reader, set up once for all live benchmarks.
class LiveViewer
{
public:
    LiveViewer()
    {
        if(!IsIsolatedFromTheNetwork())
        {
            m_error = "not inside a private network namespace (see the comment above)";
            return;
        }
        if(!GetSession().IsValid())
        {
            m_error = "vtInitialize failed";
            return;
        }
        const int announcements = socket(AF_INET, SOCK_DGRAM, 0);
        const int reuse = 1;
        setsockopt(announcements, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
        const sockaddr_in announcementAddress = Loopback(orle::DiscoveryDatagram::kAnnouncementPort);
        bind(announcements, reinterpret_cast<const sockaddr*>(&announcementAddress), sizeof(announcementAddress));
        if(vtSetupTCPOutput("vtapi-bench", true) == VTAPI_INVALID_ID)
        {
            m_error = "TCP output did not start";
            close(announcements);
            return;
        }
        uint16_t port = 0;
        pollfd entry{announcements, POLLIN, 0};
        while(port == 0 && poll(&entry, 1, 5000) == 1)
        {
            uint8_t hello[256];
            const ssize_t length = recv(announcements, hello, sizeof(hello), 0);
            if(length >= ssize_t(orle::DiscoveryDatagram::kMinHelloBytes) &&
               hello[0] == orle::DiscoveryDatagram::kHello)
            {
                orle::DiscoveryDatagram::HelloEnd end{};
                std::memcpy(&end, hello + length - sizeof(end), sizeof(end));
                port = end.tcpPort;
            }
        }
        close(announcements);
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = Loopback(port);
        if(port == 0 || connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        {
            m_error = "could not connect to the TCP output";
            return;
        }
        m_reader = std::thread([this] { Read(); });
        // The host replays the state when it accepts: wait for that before measuring.
        const uint16_t channel = GetThreadChannel();
        for(int attempt = 0; attempt < 5000 && GetStopsReceived() == 0; ++attempt)
        {
            (void)vtStopActivity(vtStartActivity(channel, kName, kColor));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if(GetStopsReceived() == 0)
        {
            m_error = "the viewer received nothing";
        }
        m_stopsExpected = GetStopsReceived();
    }

    ~LiveViewer()
    {
        m_stopReading.store(true);
        if(m_reader.joinable())
        {
            m_reader.join();
        }
        if(m_socket >= 0)
        {
            close(m_socket);
        }
    }

    LiveViewer(const LiveViewer&) = delete;
    LiveViewer& operator=(const LiveViewer&) = delete;

    [[nodiscard]] const char* GetError() const { return m_error; }
    [[nodiscard]] uint64_t GetStopsReceived() const { return m_stopsReceived.load(std::memory_order_acquire); }
    [[nodiscard]] uint64_t GetRecordsReceived() const { return m_recordsReceived.load(std::memory_order_acquire); }

    // Waits (at most 30 s) until every stop emitted so far has arrived, and returns how many did not.
    uint64_t Drain(uint64_t stopsEmitted)
    {
        m_stopsExpected += stopsEmitted;
        for(int waited = 0; waited < 30000 && GetStopsReceived() < m_stopsExpected; ++waited)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const uint64_t received = GetStopsReceived();
        const uint64_t lost = received < m_stopsExpected ? m_stopsExpected - received : 0;
        // A later run starts from what actually arrived.
        m_stopsExpected = received;
        return lost;
    }

private:
    void Read()
    {
        std::vector<uint8_t> buffer(1 << 20);
        size_t pending = 0;
        while(!m_stopReading.load(std::memory_order_relaxed))
        {
            pollfd entry{m_socket, POLLIN, 0};
            if(poll(&entry, 1, 10) != 1)
            {
                continue;
            }
            const ssize_t received = recv(m_socket, buffer.data() + pending, buffer.size() - pending, 0);
            if(received <= 0)
            {
                return;
            }
            pending += size_t(received);
            size_t offset = 0;
            uint64_t stops = 0;
            uint64_t records = 0;
            while(pending - offset >= sizeof(orle::LiveRecord::Header))
            {
                const size_t length = orle::LiveRecord::ReadLength(buffer.data() + offset);
                if(!orle::LiveRecord::IsPlausibleLength(length) || pending - offset < length)
                {
                    break;
                }
                stops += buffer[offset + 2] == orle::LiveRecord::kActivityStopped ? 1 : 0;
                ++records;
                offset += length;
            }
            std::memmove(buffer.data(), buffer.data() + offset, pending - offset);
            pending -= offset;
            m_stopsReceived.fetch_add(stops, std::memory_order_release);
            m_recordsReceived.fetch_add(records, std::memory_order_release);
        }
    }

    const char* m_error = nullptr;
    int m_socket = -1;
    std::thread m_reader;
    std::atomic<bool> m_stopReading{false};
    std::atomic<uint64_t> m_stopsReceived{0};
    std::atomic<uint64_t> m_recordsReceived{0};
    uint64_t m_stopsExpected = 0;
};

LiveViewer& GetLiveViewer()
{
    static LiveViewer viewer;
    return viewer;
}

// Start+stop pairs (two records each) with the viewer draining; per thread, so ->Threads(n) gives the sustained
// record rate of n producers. Reports records/s and the stops that did not arrive.
void RunLivePairs(benchmark::State& state)
{
    LiveViewer& viewer = GetLiveViewer();
    if(viewer.GetError() != nullptr)
    {
        state.SkipWithError(viewer.GetError());
        return;
    }
    const uint16_t channel = GetThreadChannel();
    if(state.thread_index() == 0)
    {
        (void)viewer.Drain(0);
    }
    const uint64_t before = t_allocations;
    for(auto _ : state)
    {
        const uint64_t activity = vtStartActivity(channel, kName, kColor);
        benchmark::DoNotOptimize(activity);
        benchmark::DoNotOptimize(vtStopActivity(activity));
    }
    ReportAllocations(state, t_allocations - before, uint64_t(state.iterations()));
    // Two records per pair.
    state.SetItemsProcessed(2 * state.iterations());
    if(state.thread_index() == 0)
    {
        // Every thread has left its loop (the loop's end is a barrier) and ran as many pairs as this one.
        const uint64_t lost = viewer.Drain(uint64_t(state.iterations()) * uint64_t(state.threads()));
        state.counters["lost"] = benchmark::Counter(double(lost));
    }
}

// One thread: the cost of a named start+stop pair with a connected viewer (compare with BM_TwoClockReads).
void BM_LiveStartStopPair(benchmark::State& state)
{
    RunLivePairs(state);
}
BENCHMARK(BM_LiveStartStopPair);

// Sustained records per second from 1 and 8 producer threads, each on its own channel.
void BM_LiveRecords(benchmark::State& state)
{
    RunLivePairs(state);
}
BENCHMARK(BM_LiveRecords)->Threads(1)->Threads(8)->UseRealTime()->MinTime(1.0);

} // namespace
