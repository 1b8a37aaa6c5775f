// VtApiExample: a small program instrumented with VtApi, to copy from and to try the viewer with.
//
// A producer thread runs "frames": in each frame it makes a few jobs and hands them to a queue, and four worker
// threads take the jobs and process them. Everything is described to VtApi:
//   - one activity channel per thread (vtAddActivityChannelForCurrentThread),
//   - nested named activities with colours (vtStartActivity / vtStopActivity),
//   - recurring activities, declared once and started by index (vtAddRecurringActivity / vtStartRecurringActivity),
//   - a flow from the producer to the worker for every job (vtStartFlow / vtStopFlow),
//   - two counters, the queue length and the frame time (vtAddCounter / vtSetCounterValue),
//   - a marker every 100 frames (vtAddMarker).
// The events go to a Chrome-trace file (--trace <path>, default "VtApiExample.json") and live to a Vantrel viewer:
// the TCP output announces the program over UDP (a hello to port 9961 on 127.0.0.1 and the broadcast address) and
// waits for a viewer to connect. --no-tcp leaves the live output off, for machines where nothing may be broadcast.
//
// The program runs until a byte arrives on its standard input or the input is closed, then stops its threads,
// releases VtApi (which completes the trace file) and exits with 0. For example:
//   (sleep 3; printf x) | ./VtApiExample --trace /tmp/example.json

#include "VtApi.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int kWorkerCount = 4;
constexpr int kJobsPerFrame = 6;
constexpr auto kFramePeriod = std::chrono::milliseconds(16);

// Colours are 0x00BBGGRR: red in the low byte.
constexpr int32_t kColorRed = 0x000000E0;
constexpr int32_t kColorGreen = 0x0000C800;
constexpr int32_t kColorYellow = 0x0000E0FF;
constexpr int32_t kColorBlue = 0x00E08020;
constexpr int32_t kColorGrey = 0x00808080;

// Recurring activities: declared once, started by their ID. They need no instance, so they can be declared before
// vtInitialize, for example as statics.
struct RecurringActivities
{
    int32_t frame = -1;
    int32_t wait = -1;
    int32_t compute = -1;
};

// One unit of work; flowId links the producer's "Make job" to the worker's "Process job" in the viewer.
struct Job
{
    uint64_t flowId = VTAPI_INVALID_FLOW_ID;
    int size = 0;
};

// The queue between the producer and the workers.
class JobQueue
{
public:
    void Push(const Job& job)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(job);
        }
        m_condition.notify_one();
    }

    // Waits for a job; false once Close was called and the queue is empty.
    bool Pop(Job& job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_condition.wait(lock, [this] { return !m_jobs.empty() || m_closed; });
        if(m_jobs.empty())
        {
            return false;
        }
        job = m_jobs.front();
        m_jobs.pop_front();
        return true;
    }

    void Close()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
        }
        m_condition.notify_all();
    }

    size_t GetSize()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_jobs.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<Job> m_jobs;
    bool m_closed = false;
};

// VtApi reports failures through this callback (level 0 information, 1 warning, 2 error). The text is only valid
// during the call.
void PrintVtApiMessage(int32_t level, const char* text)
{
    static const char* const kLevelNames[] = {"info", "warning", "error"};
    const char* levelName = level >= 0 && level <= 2 ? kLevelNames[level] : "?";
    std::fprintf(stderr, "[%s] %s\n", levelName, text);
}

// Stands in for real work of about the given length.
void Work(std::chrono::microseconds duration)
{
    std::this_thread::sleep_for(duration);
}

void RunProducer(JobQueue& queue, const RecurringActivities& recurring, uint16_t queueLengthCounter,
                 uint16_t frameTimeCounter, const std::atomic<bool>& stop)
{
    const uint16_t channel = vtAddActivityChannelForCurrentThread("Producer", kColorBlue);
    for(uint64_t frame = 1; !stop.load(); ++frame)
    {
        const auto frameStart = std::chrono::steady_clock::now();
        const uint64_t frameActivity = vtStartRecurringActivity(channel, recurring.frame);

        for(int i = 0; i < kJobsPerFrame; ++i)
        {
            const uint64_t makeJob = vtStartActivity(channel, "Make job", kColorYellow);
            Work(std::chrono::microseconds(200));
            // The flow starts inside "Make job" and ends inside the worker's "Process job".
            Job job;
            job.flowId = vtStartFlow(channel);
            job.size = 1 + int(frame + uint64_t(i)) % 4;
            queue.Push(job);
            vtStopActivity(makeJob);
        }
        vtSetCounterValue(queueLengthCounter, float(queue.GetSize()));

        if(frame % 100 == 0)
        {
            const std::string text = "Frame " + std::to_string(frame);
            vtAddMarker(text.c_str());
        }

        const uint64_t waitActivity = vtStartRecurringActivity(channel, recurring.wait);
        std::this_thread::sleep_until(frameStart + kFramePeriod);
        vtStopActivity(waitActivity);

        vtStopActivity(frameActivity);
        const std::chrono::duration<float, std::milli> frameTime = std::chrono::steady_clock::now() - frameStart;
        vtSetCounterValue(frameTimeCounter, frameTime.count());
    }
}

void RunWorker(int index, JobQueue& queue, const RecurringActivities& recurring, uint16_t queueLengthCounter)
{
    const std::string name = "Worker " + std::to_string(index);
    const uint16_t channel = vtAddActivityChannelForCurrentThread(name.c_str(), kColorGrey);
    Job job;
    for(;;)
    {
        const uint64_t waitActivity = vtStartRecurringActivity(channel, recurring.wait);
        const bool haveJob = queue.Pop(job);
        vtStopActivity(waitActivity);
        if(!haveJob)
        {
            break;
        }
        vtSetCounterValue(queueLengthCounter, float(queue.GetSize()));

        const uint64_t processJob = vtStartActivity(channel, "Process job", kColorGreen);
        vtStopFlow(job.flowId, channel);

        // Activities nest: "Decode" and the recurring "Compute" run inside "Process job".
        const uint64_t decode = vtStartActivity(channel, "Decode", kColorRed);
        Work(std::chrono::microseconds(150 * job.size));
        vtStopActivity(decode);

        const uint64_t compute = vtStartRecurringActivity(channel, recurring.compute);
        Work(std::chrono::microseconds(600 * job.size));
        vtStopActivity(compute);

        vtStopActivity(processJob);
    }
}

// Blocks until one byte arrives on standard input or it is closed.
void WaitForStdin()
{
    std::getchar();
}

void PrintUsage(const char* program)
{
    std::fprintf(stderr,
                 "Usage: %s [--trace <path>] [--no-tcp]\n"
                 "Runs an instrumented producer and %d workers until a byte arrives on standard input or it is\n"
                 "closed, writing a Chrome-trace file (default: VtApiExample.json in the working folder) and\n"
                 "streaming live to a Vantrel viewer (announced over UDP; --no-tcp turns the live output off).\n",
                 program, kWorkerCount);
}

} // namespace

int main(int argc, char** argv)
{
    const char* tracePath = "VtApiExample.json";
    bool liveOutput = true;
    for(int i = 1; i < argc; ++i)
    {
        if(std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc)
        {
            tracePath = argv[++i];
        }
        else if(std::strcmp(argv[i], "--no-tcp") == 0)
        {
            liveOutput = false;
        }
        else
        {
            const bool help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
            PrintUsage(argv[0]);
            return help ? 0 : 2;
        }
    }

    if(vtInitialize(VTAPI_VERSION, PrintVtApiMessage) == nullptr)
    {
        std::fprintf(stderr, "VtApiExample: this VtApi library does not support version 0x%08X.\n", VTAPI_VERSION);
        return 1;
    }

    if(vtSetupGoogleTraceOutput(tracePath, true) == VTAPI_INVALID_ID)
    {
        std::fprintf(stderr, "VtApiExample: no trace file will be written (see the message above).\n");
    }
    // The live output for Vantrel viewers. The library reports through the callback when it cannot start it; the
    // program carries on with the outputs it has.
    if(liveOutput)
    {
        if(vtSetupTCPOutput("VtApiExample", true) == VTAPI_INVALID_ID)
        {
            std::fprintf(stderr, "VtApiExample: no live output (see the message above).\n");
        }
        else
        {
            std::fprintf(stderr, "VtApiExample: live output running; viewers find it through UDP discovery.\n");
        }
    }

    RecurringActivities recurring;
    recurring.frame = int32_t(vtAddRecurringActivity("Frame", kColorBlue));
    recurring.wait = int32_t(vtAddRecurringActivity("Wait", kColorGrey));
    recurring.compute = int32_t(vtAddRecurringActivity("Compute", kColorYellow));

    const uint16_t queueLengthCounter = vtAddCounter("Queue length", uint32_t(kColorGreen));
    const uint16_t frameTimeCounter = vtAddCounter("Frame time (ms)", uint32_t(kColorRed));

    JobQueue queue;
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for(int i = 0; i < kWorkerCount; ++i)
    {
        workers.emplace_back(RunWorker, i + 1, std::ref(queue), std::cref(recurring), queueLengthCounter);
    }
    std::thread producer(RunProducer, std::ref(queue), std::cref(recurring), queueLengthCounter, frameTimeCounter,
                         std::cref(stop));

    std::fprintf(stderr, "VtApiExample: running; writing %s. Press Enter (or close standard input) to stop.\n",
                 tracePath);
    WaitForStdin();

    // The producer finishes its frame; the workers finish the queued jobs, then see the closed queue.
    stop.store(true);
    producer.join();
    queue.Close();
    for(std::thread& worker : workers)
    {
        worker.join();
    }

    // Stops the outputs: the trace file gets its thread names and its closing brackets.
    vtRelease();
    std::fprintf(stderr, "VtApiExample: stopped.\n");
    return 0;
}
