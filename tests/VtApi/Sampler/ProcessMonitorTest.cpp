/*
 * Checks the process monitor in two ways: its pure helpers are fed hand-made figures, and a live
 * monitor is pointed at a child started through SamplerChild with a given number of spinning
 * workers. For the live tests, a ProcessInfo is taken from a fresh SystemMonitor snapshot and
 * handed to ProcessMonitor::Create, and every reading of threads follows a call to Update. The
 * first Update only sets each thread's starting CPU time, so shares read 0 until a later update.
 */
#include "SamplerChild.h"

#include "Sampler/ProcessMonitor.h"
#include "Sampler/SystemMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orle
{
namespace
{

using test::SamplerChild;

// Returns the snapshot's entry for pid, or a default ProcessInfo when the process is not listed,
// so callers never dereference a null pointer.
ProcessInfo ListedProcess(pid_t pid)
{
    SystemMonitor system;
    system.Update();
    const ProcessInfo* process = system.FindProcess(static_cast<uint64_t>(pid));
    return process != nullptr ? *process : ProcessInfo{};
}

TEST(ProcessMonitorTest, AThreadShareIsAMovingAverageOfItsUseOfOneProcessor)
{
    constexpr uint64_t kSecond = 1'000'000'000;
    struct Step
    {
        uint64_t now;
        uint64_t cpuTime;
        float cpu;
        uint64_t carry;
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
    };
    // In the carry case, 1.5 s of CPU time over a 1 s interval caps the share at 1 and carries the
    // extra 0.5 s. The next second adds no CPU time, yet the carried 0.5 s gives a share of 0.5
    // and empties the carry. In the zero-elapsed case, a reading at the same instant changes
    // nothing even though CPU time jumped to 3 s.
    const Case cases[] = {
        {"the first reading keeps 0", {{kSecond, 5 * kSecond, 0.0f, 0}}},
        // One interval per second: a = 2 / (1 + 1) = 1, the share itself.
        {"a full second of use over one second is 1", {{kSecond, 0, 0.0f, 0}, {2 * kSecond, kSecond, 1.0f, 0}}},
        // Two intervals per second: a = 2 / 3.
        {"full use over half a second moves two thirds of the way",
         {{kSecond, 0, 0.0f, 0}, {kSecond + kSecond / 2, kSecond / 2, 2.0f / 3.0f, 0}}},
        {"time beyond the interval is carried, never above 1",
         {{kSecond, 0, 0.0f, 0},
          {2 * kSecond, kSecond + kSecond / 2, 1.0f, kSecond / 2},
          {3 * kSecond, kSecond + kSecond / 2, 0.5f, 0}}},
        {"no elapsed time keeps the previous figures",
         {{kSecond, 0, 0.0f, 0}, {2 * kSecond, kSecond / 4, 0.25f, 0}, {2 * kSecond, 3 * kSecond, 0.25f, 0}}},
        {"a time that went backwards counts as no use", {{kSecond, kSecond, 0.0f, 0}, {2 * kSecond, 0, 0.0f, 0}}},
    };
    for(const Case& testCase : cases)
    {
        // A fresh state for each case, so no case sees another's history.
        ProcessMonitor::CpuState state;
        for(const Step& step : testCase.steps)
        {
            ProcessMonitor::AdvanceCpu(state, step.now, step.cpuTime);
            EXPECT_NEAR(state.cpu, step.cpu, 1e-6) << testCase.what << " at " << step.now;
            EXPECT_EQ(state.carry, step.carry) << testCase.what << " at " << step.now;
            EXPECT_GE(state.cpu, 0.0f);
            EXPECT_LE(state.cpu, 1.0f);
        }
    }
}

TEST(ProcessMonitorTest, AThreadWithoutANameOfItsOwnIsNamedAfterTheProcess)
{
    struct Case
    {
        const char* processName;
        const char* commandName;
        const char* expected;
    };
    // A command name counts as no name of its own when it is empty, equals the process name, or is
    // the process name cut to 15 characters, as "vtapi-sampler-t" is. One that differs within
    // those characters, like "vtapi-sampler-x", is kept.
    const Case cases[] = {
        {"app", "app", "app Thread"},
        {"app", "", "app Thread"},
        {"app", "Renderer", "Renderer"},
        {"vtapi-sampler-target", "vtapi-sampler-t", "vtapi-sampler-target Thread"},
        {"vtapi-sampler-target", "vtapi-sampler-x", "vtapi-sampler-x"},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(ProcessMonitor::MakeThreadName(testCase.processName, testCase.commandName), testCase.expected)
            << testCase.processName << " / " << testCase.commandName;
    }
}

// Create returns null for a process whose info is marked incompatible, even though the pid is this
// live process.
TEST(ProcessMonitorTest, NoMonitorIsMadeForAnInaptProcess)
{
    ProcessInfo inapt;
    inapt.pid = static_cast<uint64_t>(getpid());
    inapt.compatible = false;
    EXPECT_EQ(ProcessMonitor::Create(inapt, ThreadLocations::On), nullptr);
}

TEST(ProcessMonitorTest, TheThreadListNamesTheThreadsWithTheirLocationAndShare)
{
    // Two spinning workers plus the main thread give the three threads expected below.
    const auto child = SamplerChild::Start(VTAPI_SAMPLER_TARGET_PATH, 2);
    ASSERT_NE(child, nullptr);
    const ProcessInfo process = ListedProcess(child->GetPid());
    ASSERT_TRUE(process.compatible);
    const auto monitor = ProcessMonitor::Create(process, ThreadLocations::On);
    ASSERT_NE(monitor, nullptr);

    monitor->Update();

    ASSERT_EQ(monitor->GetThreads().size(), 3u);
    const std::vector<uint64_t> first = child->FindThreads("SpinWorker0");
    const std::vector<uint64_t> second = child->FindThreads("SpinWorker1");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // The main thread's id equals the process id, and it has no name of its own, so it takes the
    // process name followed by " Thread".
    const std::optional<ThreadInfo> main = monitor->FindThread(static_cast<uint64_t>(child->GetPid()));
    ASSERT_TRUE(main.has_value());
    EXPECT_EQ(main->name, "vtapi-sampler-target Thread");
    EXPECT_NE(main->location, "Unknown");
    for(const uint64_t tid : {first[0], second[0]})
    {
        const std::optional<ThreadInfo> worker = monitor->FindThread(tid);
        ASSERT_TRUE(worker.has_value());
        EXPECT_EQ(worker->location, "SamplerTargetInner()");
        // After one Update no interval has passed, so each worker's share is still 0.
        EXPECT_EQ(worker->cpu, 0.0f);
    }
    EXPECT_EQ(monitor->FindThread(first[0])->name, "SpinWorker0");
    EXPECT_EQ(monitor->FindThread(second[0])->name, "SpinWorker1");
    // Thread id 1 is not among the child's threads, so the lookup is empty.
    EXPECT_FALSE(monitor->FindThread(1).has_value());

    // The workers spin: their share rises above 0 and stays within [0, 1]. The machine may be busy, so the share is
    // watched for a generous time instead of being expected after one interval.
    float workerShare = 0.0f;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while(workerShare < 0.05f && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        monitor->Update();
        for(const ThreadInfo& thread : monitor->GetThreads())
        {
            ASSERT_GE(thread.cpu, 0.0f);
            ASSERT_LE(thread.cpu, 1.0f);
        }
        // If the worker is not found, value_or reads its share as 0, and the loop keeps waiting
        // until the deadline.
        workerShare = monitor->FindThread(first[0]).value_or(ThreadInfo{}).cpu;
    }
    EXPECT_GE(workerShare, 0.05f);
}

TEST(ProcessMonitorTest, WithoutLocationsEveryLocationIsUnknown)
{
    const auto child = SamplerChild::Start(VTAPI_SAMPLER_TARGET_PATH, 1);
    ASSERT_NE(child, nullptr);
    // One worker gives two threads, and with ThreadLocations::Off every location stays "Unknown".
    const auto monitor = ProcessMonitor::Create(ListedProcess(child->GetPid()), ThreadLocations::Off);
    ASSERT_NE(monitor, nullptr);

    monitor->Update();

    ASSERT_EQ(monitor->GetThreads().size(), 2u);
    for(const ThreadInfo& thread : monitor->GetThreads())
    {
        EXPECT_EQ(thread.location, "Unknown");
    }
}

TEST(ProcessMonitorTest, AMonitorOfAnEndedProcessFindsNoThreads)
{
    const auto child = SamplerChild::Start(VTAPI_SAMPLER_TARGET_PATH, 1);
    ASSERT_NE(child, nullptr);
    const auto monitor = ProcessMonitor::Create(ListedProcess(child->GetPid()), ThreadLocations::On);
    ASSERT_NE(monitor, nullptr);
    monitor->Update();
    ASSERT_EQ(monitor->GetThreads().size(), 2u);

    // The child is ended by closing its input and reaped through Wait; the next Update must then
    // drop every thread it listed.
    child->CloseInput();
    ASSERT_EQ(child->Wait(30), 0);
    monitor->Update();

    EXPECT_TRUE(monitor->GetThreads().empty());
}

} // namespace
} // namespace orle
