// End-to-end throughput of the live path on loopback: the instrumentation library, loaded with dlopen like any
// host program loads it, streams activity starts and stops through its TCP output into a live client, which frames
// them into a session folder. Run it only inside a private network namespace (the library announces itself by
// broadcast):
//   unshare --net bash -c 'ip link set lo up && ./vantrel-live-bench'
#include "Data/Live/DiscoveryDatagramReader.h"
#include "Data/Live/ProfilerOutputTCPClient.h"
#include "Data/Live/SocketUDP.h"
#include "Data/Store/ProfilerData.h"

#include <VtApi.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

// The few exported functions the benchmark drives.
struct VtApiFunctions
{
    decltype(&vtInitialize) initialize = nullptr;
    decltype(&vtRelease) release = nullptr;
    decltype(&vtSetupTCPOutput) setupTcpOutput = nullptr;
    decltype(&vtAddActivityChannelForCurrentThread) addChannel = nullptr;
    decltype(&vtStartActivity) startActivity = nullptr;
    decltype(&vtStopActivity) stopActivity = nullptr;
};

// The library, a session store and a live client connected to the library's output; built once for all runs.
class LiveSetup
{
public:
    LiveSetup()
    {
        std::string pattern = "/tmp/vantrel-live-bench-XXXXXX";
        if(mkdtemp(pattern.data()) == nullptr)
        {
            return;
        }
        m_root = pattern + "/";
        m_library = dlopen(VTAPI_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if(m_library == nullptr || !Resolve())
        {
            return;
        }
        // The port is learnt from the hello the output sends to 127.0.0.1:9961 when it starts.
        std::unique_ptr<SocketUDP> announcements = SocketUDP::Create(DiscoveryDatagram::kAnnouncementPort);
        if(announcements == nullptr || m_api.initialize(0x02000000, nullptr) == nullptr ||
           m_api.setupTcpOutput("LiveClientBench", true) == 0xFFFF)
        {
            return;
        }
        const uint16_t port = ReceivePort(*announcements);
        m_store = ProfilerData::Create(File(m_root + "session/"));
        if(port == 0 || m_store == nullptr)
        {
            return;
        }
        m_client = ProfilerOutputTCPClient::Create(*m_store, HostAddress(IPv4Address::FromText("127.0.0.1"), port), 0);
        // The library switches to "connected" inside its replay; give it a moment before measuring.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~LiveSetup()
    {
        m_client.reset();
        m_store.reset();
        if(m_api.release != nullptr)
        {
            m_api.release();
        }
        // The library is left loaded: its threads are joined by vtRelease, and unloading buys nothing here.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    LiveSetup(const LiveSetup&) = delete;
    LiveSetup& operator=(const LiveSetup&) = delete;

    [[nodiscard]] bool IsReady() const { return m_client != nullptr; }
    [[nodiscard]] const VtApiFunctions& Api() const { return m_api; }
    [[nodiscard]] ProfilerOutputTCPClient& Client() { return *m_client; }

private:
    template <typename Function>
    bool Resolve(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(dlsym(m_library, name));
        return function != nullptr;
    }
    bool Resolve()
    {
        return Resolve(m_api.initialize, "vtInitialize") && Resolve(m_api.release, "vtRelease") &&
               Resolve(m_api.setupTcpOutput, "vtSetupTCPOutput") &&
               Resolve(m_api.addChannel, "vtAddActivityChannelForCurrentThread") &&
               Resolve(m_api.startActivity, "vtStartActivity") && Resolve(m_api.stopActivity, "vtStopActivity");
    }
    static uint16_t ReceivePort(SocketUDP& socket)
    {
        uint8_t buffer[SocketUDP::kMaxDatagramBytes];
        size_t size = 0;
        HostAddress sender;
        for(int attempt = 0; attempt < 50; ++attempt)
        {
            if(socket.WaitReadable(100) && socket.ReceiveFrom(buffer, size, sender))
            {
                const std::optional<DiscoveryDatagramReader::Hello> hello =
                    DiscoveryDatagramReader::ReadHello(buffer, size);
                if(hello.has_value())
                {
                    return hello->tcpPort;
                }
            }
        }
        return 0;
    }

    std::string m_root;
    void* m_library = nullptr;
    VtApiFunctions m_api;
    std::unique_ptr<ProfilerData> m_store;
    std::unique_ptr<ProfilerOutputTCPClient> m_client;
};

LiveSetup& GetSetup()
{
    static LiveSetup setup;
    return setup;
}

// Each thread emits pairs start/stop; the time runs until the client has stored every stop.
void BM_LibraryToSessionFolder(benchmark::State& state)
{
    LiveSetup& setup = GetSetup();
    if(!setup.IsReady())
    {
        state.SkipWithError("no live connection (run inside unshare --net with loopback up)");
        return;
    }
    const int threadCount = int(state.range(0));
    const uint64_t pairsPerThread = uint64_t(state.range(1));
    const VtApiFunctions& api = setup.Api();
    for(auto _ : state)
    {
        const uint64_t stoppedBefore = setup.Client().GetTotalActivitiesStopped();
        const uint64_t expected = stoppedBefore + uint64_t(threadCount) * pairsPerThread;
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for(int index = 0; index < threadCount; ++index)
        {
            threads.emplace_back(
                [&api, pairsPerThread, index]
                {
                    const std::string name = "Bench " + std::to_string(index);
                    const uint16_t channel = api.addChannel(name.c_str(), 0);
                    for(uint64_t pair = 0; pair < pairsPerThread; ++pair)
                    {
                        api.stopActivity(api.startActivity(channel, "Step", 0));
                    }
                });
        }
        for(std::thread& thread : threads)
        {
            thread.join();
        }
        while(setup.Client().GetTotalActivitiesStopped() < expected &&
              setup.Client().GetStatus() == DataServerStatus::Connected)
        {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if(setup.Client().GetStatus() != DataServerStatus::Connected)
        {
            state.SkipWithError("the connection ended");
            return;
        }
    }
    // Two records (a start and a stop) per pair.
    state.counters["records/s"] = benchmark::Counter(
        double(state.iterations()) * 2.0 * double(threadCount) * double(pairsPerThread), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibraryToSessionFolder)
    ->Args({1, 1'000'000})
    ->Args({4, 500'000})
    ->Args({8, 500'000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The viewer's side alone: framing and storing a received stream of start and stop records, without the library or
// the socket, in the read thread's 256 KiB chunks.
void BM_FramingIntoStore(benchmark::State& state)
{
    constexpr uint64_t kPairs = 1'000'000;
    std::vector<uint8_t> stream;
    stream.reserve(kPairs * (22 + 4 + 18));
    auto put = [&stream](const void* data, size_t size)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        stream.insert(stream.end(), bytes, bytes + size);
    };
    for(uint64_t pair = 1; pair <= kPairs; ++pair)
    {
        const uint64_t time = 1'000'000 + pair * 100;
        const uint16_t startLength = 26;
        const uint8_t startType = 8;
        const uint16_t channel = 1;
        const int32_t colour = 0;
        put(&startLength, 2);
        put(&startType, 1);
        put(&channel, 2);
        put(&pair, 6);
        put(&time, 7);
        put(&colour, 4);
        put("Step", 4);
        const uint16_t stopLength = 18;
        const uint8_t stopType = 9;
        const uint64_t end = time + 50;
        put(&stopLength, 2);
        put(&stopType, 1);
        put(&channel, 2);
        put(&pair, 6);
        put(&end, 7);
    }
    for(auto _ : state)
    {
        state.PauseTiming();
        std::string pattern = "/tmp/vantrel-live-bench-XXXXXX";
        if(mkdtemp(pattern.data()) == nullptr)
        {
            state.SkipWithError("no scratch folder");
            return;
        }
        {
            std::unique_ptr<ProfilerData> store = ProfilerData::Create(File(pattern + "/session/"));
            ProfilerOutputTCPClient::Framing framing(*store);
            ProfilerOutputTCPClient::PassCounts counts;
            state.ResumeTiming();
            for(size_t offset = 0; offset < stream.size(); offset += 0x40000)
            {
                const size_t size = std::min<size_t>(0x40000, stream.size() - offset);
                benchmark::DoNotOptimize(framing.Process(stream.data() + offset, size, counts));
            }
            state.PauseTiming();
        }
        std::error_code ignored;
        std::filesystem::remove_all(pattern, ignored);
        state.ResumeTiming();
    }
    state.counters["records/s"] =
        benchmark::Counter(double(state.iterations()) * 2.0 * double(kPairs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FramingIntoStore)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orle
