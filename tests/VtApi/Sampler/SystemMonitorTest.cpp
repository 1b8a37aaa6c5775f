/*
 * Tests the system monitor's pure helpers with tables of cases: which ELF headers can be sampled,
 * when the kernel's ptrace rules let the caller trace a target, and how a process's CPU share
 * advances from one reading to the next. It then reads live process lists while a child started by
 * SamplerChild runs. The last test has a second thread seize that child with ptrace. It checks
 * that the monitor lists the child as not compatible and the sampler gets no stack until the
 * seizing thread ends and the kernel lets go of the child.
 */
#include "SamplerChild.h"

#include "Sampler/SampleSet.h"
#include "Sampler/StackSampler.h"
#include "Sampler/SystemMonitor.h"

#include <gtest/gtest.h>

#include <sys/ptrace.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

namespace orle
{
namespace
{

using test::SamplerChild;

// The first 20 bytes of an ELF header: identification, type, machine.
std::vector<uint8_t> ElfHeader(uint8_t elfClass, uint8_t dataEncoding, uint16_t machine)
{
    // 64 bytes, all zero except the magic, class, data encoding, byte 6, byte 16 and the machine;
    // the cases below vary only class, encoding and machine.
    std::vector<uint8_t> header(64, 0);
    std::memcpy(header.data(),
                "\x7F"
                "ELF",
                4);
    header[4] = elfClass;
    header[5] = dataEncoding;
    header[6] = 1;
    header[16] = 3;
    // The machine field is stored low byte first: 62 becomes 0x3E, 0x00 and 183 becomes 0xB7,
    // 0x00.
    header[18] = static_cast<uint8_t>(machine & 0xFF);
    header[19] = static_cast<uint8_t>(machine >> 8);
    return header;
}

TEST(SystemMonitorTest, OnlySixtyFourBitLittleEndianX8664ElfFilesCanBeSampled)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> header;
        bool sampleable;
    };
    const std::string script = "#!/bin/sh\nexec sleep 100\n";
    // Only the first case is expected to pass; the others differ from it in class, byte order or
    // machine, or are not a complete ELF header at all.
    const Case cases[] = {
        {"x86-64", ElfHeader(2, 1, 62), true},
        {"32-bit i386", ElfHeader(1, 1, 3), false},
        {"32-bit class with the x86-64 machine", ElfHeader(1, 1, 62), false},
        {"AArch64", ElfHeader(2, 1, 183), false},
        {"big-endian", ElfHeader(2, 2, 62), false},
        {"script", std::vector<uint8_t>(script.begin(), script.end()), false},
        {"cut short", std::vector<uint8_t>{0x7F, 'E', 'L', 'F', 2, 1}, false},
        {"empty", std::vector<uint8_t>{}, false},
    };
    for(const Case& testCase : cases)
    {
        // For the empty case data() may be null with a size of 0, and false is expected.
        EXPECT_EQ(SystemMonitor::IsSampleableElfHeader(testCase.header.data(), testCase.header.size()),
                  testCase.sampleable)
            << testCase.what;
    }
}

TEST(SystemMonitorTest, TracingFollowsTheKernelsRules)
{
    // The base case: caller and target share one user and group, in all three of the target's ids.
    // Fields not set here keep their defaults, and the first case expects those to allow tracing.
    SystemMonitor::TraceAccess sameUser;
    sameUser.callerUid = 1000;
    sameUser.callerGid = 1000;
    sameUser.targetUids = {1000, 1000, 1000};
    sameUser.targetGids = {1000, 1000, 1000};

    struct Case
    {
        const char* what;
        SystemMonitor::TraceAccess access;
        bool allowed;
    };
    std::vector<Case> cases;
    cases.push_back({"same user, no Yama", sameUser, true});
    auto access = sameUser;
    // One of the target's three user or group ids differing from the caller's is enough to refuse.
    access.targetUids = {1000, 0, 1000};
    cases.push_back({"target runs set-user-id root", access, false});
    access = sameUser;
    access.targetGids = {1000, 1000, 27};
    cases.push_back({"target kept another saved group", access, false});
    access = sameUser;
    access.targetDumpable = false;
    cases.push_back({"target not dumpable", access, false});
    access = sameUser;
    access.targetTracerPid = 321;
    cases.push_back({"target already traced", access, false});
    access = sameUser;
    // As the cases below show, Yama scope 1 allows only descendants, scope 2 only a caller with
    // the trace-any capability, and scope 3 refuses even that.
    access.yamaScope = 1;
    cases.push_back({"scope 1, not a descendant", access, false});
    access.targetIsDescendant = true;
    cases.push_back({"scope 1, descendant", access, true});
    access = sameUser;
    access.yamaScope = 2;
    cases.push_back({"scope 2 without the capability", access, false});
    access.callerMayTraceAny = true;
    cases.push_back({"scope 2 with the capability", access, true});
    access = sameUser;
    // Every user id differs from the caller's, so only the capability allows it.
    access.targetUids = {0, 0, 0};
    access.callerMayTraceAny = true;
    cases.push_back({"another user, with the capability", access, true});
    access.yamaScope = 3;
    cases.push_back({"scope 3 even with the capability", access, false});
    access = sameUser;
    access.callerMayTraceAny = true;
    // An existing tracer refuses the caller even when the capability is present.
    access.targetTracerPid = 5;
    cases.push_back({"already traced, even with the capability", access, false});

    for(const Case& testCase : cases)
    {
        EXPECT_EQ(SystemMonitor::MayTrace(testCase.access), testCase.allowed) << testCase.what;
    }
}

TEST(SystemMonitorTest, AProcessShareIsItsTimeOverTheElapsedTimeOfAllProcessors)
{
    struct Step
    {
        uint64_t now;
        uint64_t cpuTime;
        float expected;
    };
    struct Case
    {
        const char* what;
        uint32_t processors;
        std::vector<Step> steps;
    };
    // Worked through: share = cpuTime change / (elapsed time × processors), held within 0 to 1. In
    // the first case, (1500 − 500) / ((2000 − 1000) × 4) = 0.25. In the third, the reading at 2000
    // with 700 has no elapsed time, so 0.5 is kept and the base stays at (2000, 500). The next
    // reading then gives (1500 − 500) / 1000 = 1.0, where a base moved to 700 would give 0.8.
    const Case cases[] = {
        {"first reading is 0, the next the share since it", 4, {{1000, 500, 0.0f}, {2000, 1500, 0.25f}}},
        {"no elapsed time keeps the previous share", 2, {{1000, 0, 0.0f}, {2000, 1000, 0.5f}, {2000, 9000, 0.5f}}},
        {"the base of a reading without elapsed time stays",
         1,
         {{1000, 0, 0.0f}, {2000, 500, 0.5f}, {2000, 700, 0.5f}, {3000, 1500, 1.0f}}},
        {"more time than the machine has is 1", 1, {{1000, 0, 0.0f}, {2000, 5000, 1.0f}}},
        {"a time that went backwards is 0", 2, {{1000, 800, 0.0f}, {2000, 100, 0.0f}}},
        {"no processors counts as one", 0, {{1000, 0, 0.0f}, {2000, 250, 0.25f}}},
    };
    for(const Case& testCase : cases)
    {
        // A fresh state per case, since each case begins with a first reading that yields 0.
        SystemMonitor::CpuState state;
        for(const Step& step : testCase.steps)
        {
            const float share = SystemMonitor::AdvanceCpu(state, step.now, step.cpuTime, testCase.processors);
            EXPECT_FLOAT_EQ(share, step.expected) << testCase.what << " at " << step.now;
        }
    }
}

TEST(SystemMonitorTest, TheListHoldsTheTargetAsSampleableAndLeavesOutTheCaller)
{
    const auto child = SamplerChild::Start(VTAPI_SAMPLER_TARGET_PATH, 1);
    ASSERT_NE(child, nullptr);
    SystemMonitor monitor;
    EXPECT_GE(monitor.GetProcessorCount(), 1u);

    // Updated twice so that each listed process has been seen before its share is checked.
    monitor.Update();
    monitor.Update();

    // The test's own process must be absent, while its child is listed as compatible, with its
    // name and full image path.
    EXPECT_EQ(monitor.FindProcess(static_cast<uint64_t>(getpid())), nullptr);
    const ProcessInfo* target = monitor.FindProcess(static_cast<uint64_t>(child->GetPid()));
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->compatible);
    EXPECT_EQ(target->name, "vtapi-sampler-target");
    EXPECT_EQ(target->imagePath, VTAPI_SAMPLER_TARGET_PATH);
    for(const ProcessInfo& process : monitor.GetProcesses())
    {
        EXPECT_GE(process.cpu, 0.0f) << process.name;
        EXPECT_LE(process.cpu, 1.0f) << process.name;
    }
    // The list is expected in strictly rising pid order, so no pid appears twice.
    for(size_t index = 1; index < monitor.GetProcesses().size(); ++index)
    {
        EXPECT_LT(monitor.GetProcesses()[index - 1].pid, monitor.GetProcesses()[index].pid);
    }
}

TEST(SystemMonitorTest, AKernelThreadHasNoProgramToSampleAndIsListedInapt)
{
    SystemMonitor monitor;
    monitor.Update();
    const ProcessInfo* kernelThreads = monitor.FindProcess(2);
    if(kernelThreads == nullptr || kernelThreads->name != "kthreadd")
    {
        GTEST_SKIP() << "The kernel's thread creator is not visible in this process namespace.";
    }
    // Kernel threads have no executable, so an empty image path and incompatible are expected.
    EXPECT_FALSE(kernelThreads->compatible);
    EXPECT_EQ(kernelThreads->imagePath, "");
}

TEST(SystemMonitorTest, AProcessTracedByAnotherTracerIsInaptAndCannotBeSampledUntilReleased)
{
    const auto child = SamplerChild::Start(VTAPI_SAMPLER_TARGET_PATH, 1);
    ASSERT_NE(child, nullptr);
    // The sampler is set up on the child's main thread before any other tracer exists, so
    // AddThread has to succeed here.
    const auto sampler = StackSampler::Create(static_cast<uint64_t>(child->GetPid()));
    ASSERT_NE(sampler, nullptr);
    ASSERT_TRUE(sampler->AddThread(static_cast<uint64_t>(child->GetPid())));

    // Another tracer (a thread of its own, as a debugger would be) seizes the child's main thread and keeps it until
    // told to end; the kernel releases the child when that thread ends.
    std::promise<bool> seized;
    std::promise<void> release;
    std::thread tracer(
        [&]
        {
            // Reports whether the seize worked, then holds the child traced until release is set.
            seized.set_value(ptrace(PTRACE_SEIZE, child->GetPid(), nullptr, nullptr) == 0);
            release.get_future().wait();
        });
    // Blocks until the tracer thread has tried to seize, so the readings below see the child
    // traced if the seize succeeded.
    const bool wasSeized = seized.get_future().get();

    SystemMonitor monitor;
    monitor.Update();
    const ProcessInfo* traced = monitor.FindProcess(static_cast<uint64_t>(child->GetPid()));
    // Results are only stored here and are checked after the join, so a failing assertion cannot
    // return while the tracer thread still holds the child and is still joinable.
    const bool tracedCompatible = traced != nullptr && traced->compatible;
    const size_t tracedStacks = sampler->SampleThreads().GetStacks().size();
    release.set_value();
    tracer.join();

    ASSERT_TRUE(wasSeized);
    EXPECT_FALSE(tracedCompatible);
    EXPECT_EQ(tracedStacks, 0u);
    // The kernel releases the tracees at the very end of the tracer's exit, which may come just after the join.
    bool releasedCompatible = false;
    // Polls every 1 ms for up to 30 seconds until the monitor sees the child as compatible again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while(!releasedCompatible && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        monitor.Update();
        const ProcessInfo* released = monitor.FindProcess(static_cast<uint64_t>(child->GetPid()));
        releasedCompatible = released != nullptr && released->compatible;
    }
    EXPECT_TRUE(releasedCompatible);
    // Once the child is released, one sample yields the single stack of the thread added above.
    EXPECT_EQ(sampler->SampleThreads().GetStacks().size(), 1u);
}

} // namespace
} // namespace orle
