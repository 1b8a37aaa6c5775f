/*
 * Runs StackSampler against a child process started from a target program, with threads that spin
 * in a known call chain or follow a mode such as "churn", "deep" or "leaderexit". A test creates a
 * sampler for the child's pid, adds the threads it wants held, and calls SampleThreads once per
 * tick. It may then call Resolve with the sampler's SymbolReader to name the frames. Thread states
 * are read straight from /proc to check that sampling never leaves a thread stopped. Most tests
 * end by closing the child's input and expecting Wait to report a normal exit within 30 seconds.
 */
#include "SamplerChild.h"

#include "Sampler/ProcDirectory.h"
#include "Sampler/SampleSet.h"
#include "Sampler/StackSampler.h"
#include "Sampler/SymbolReader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

namespace orle
{
namespace
{

using test::SamplerChild;

// The module name expected on frames that lie in the target program's own functions.
constexpr const char* kModuleName = "vtapi-sampler-target";

// workers is the number of worker threads the child starts; mode, when given, selects a different
// behaviour of the child.
std::unique_ptr<SamplerChild> StartChild(int workers, const char* mode = nullptr)
{
    return SamplerChild::Start(VTAPI_SAMPLER_TARGET_PATH, workers, mode);
}

// A sampler of the child holding every thread it has now (listed in threads); null when one cannot be held.
std::unique_ptr<StackSampler> SampleEveryThread(const SamplerChild& child, std::vector<uint64_t>& threads)
{
    // When Create fails, the first thread listed makes this return null. The empty filter lists
    // every thread, as the count checks show: two workers plus the main thread make 3.
    std::unique_ptr<StackSampler> sampler = StackSampler::Create(static_cast<uint64_t>(child.GetPid()));
    threads = child.FindThreads("");
    for(uint64_t tid : threads)
    {
        if(sampler == nullptr || !sampler->AddThread(tid))
        {
            return nullptr;
        }
    }
    return sampler;
}

std::vector<std::string> FrameNames(const ThreadStack& stack)
{
    std::vector<std::string> names;
    for(const SymbolInfo& frame : stack.frames)
    {
        names.push_back(frame.name);
    }
    return names;
}

// The one-letter scheduling state of a thread ('R' running, 'S' sleeping, 't' stopped by a tracer ...).
char ThreadState(pid_t pid, uint64_t tid)
{
    // Read with plain calls: a thread that ends during the read fails it, which the stream library would throw.
    const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat";
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if(descriptor < 0)
    {
        return '?';
    }
    char buffer[1024];
    // A single read of up to 1024 bytes; a failed read becomes an empty text and so '?'.
    const ssize_t count = read(descriptor, buffer, sizeof(buffer));
    close(descriptor);
    const std::string text(buffer, size_t(std::max<ssize_t>(count, 0)));
    // The state follows the last ')' because the thread name inside the parentheses may itself
    // contain ')': in "123 (name) R ...", two characters past ')' is 'R'.
    const size_t nameEnd = text.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < text.size() ? text[nameEnd + 2] : '?';
}

TEST(StackSamplerTest, ASampleOfASpinningThreadNamesTheKnownCallChainInnermostLast)
{
    const auto child = StartChild(1);
    ASSERT_NE(child, nullptr);
    const std::vector<uint64_t> workers = child->FindThreads("SpinWorker0");
    ASSERT_EQ(workers.size(), 1u);
    const auto sampler = StackSampler::Create(static_cast<uint64_t>(child->GetPid()));
    ASSERT_NE(sampler, nullptr);
    ASSERT_TRUE(sampler->AddThread(workers[0]));

    // Sampling only collects addresses; Resolve then fills the frames with symbols through the
    // sampler's reader.
    SampleSet samples = sampler->SampleThreads();
    samples.Resolve(sampler->GetSymbolReader());

    ASSERT_EQ(samples.GetStacks().size(), 1u);
    const ThreadStack& stack = samples.GetStacks()[0];
    EXPECT_EQ(stack.threadId, workers[0]);
    ASSERT_EQ(stack.frames.size(), stack.addresses.size());
    // At least the three known functions must be present before the last three names are indexed.
    ASSERT_GE(stack.frames.size(), 3u);
    const std::vector<std::string> names = FrameNames(stack);
    const size_t count = names.size();
    // Outermost first: the chain ends the stack, inner function last.
    EXPECT_EQ(names[count - 3], "SamplerTargetOuter()") << testing::PrintToString(names);
    EXPECT_EQ(names[count - 2], "SamplerTargetMiddle()") << testing::PrintToString(names);
    EXPECT_EQ(names[count - 1], "SamplerTargetInner()") << testing::PrintToString(names);
    // Each of the last three frames must lie in the target module, and its address must fall in
    // [start, end) of its symbol.
    for(size_t index = count - 3; index < count; ++index)
    {
        EXPECT_EQ(stack.frames[index].module, kModuleName);
        EXPECT_LE(stack.frames[index].start, stack.addresses[index]);
        EXPECT_LT(stack.addresses[index], stack.frames[index].end);
    }
    // The thread was started by the C library: the walk went on beyond the program's own functions.
    EXPECT_GT(count, 3u) << testing::PrintToString(names);
    // The sample also reports bounds on how long the thread was stopped for the walk, and the
    // lower bound must not exceed the upper.
    EXPECT_GT(stack.stoppedAtLeastNanoseconds, 0);
    EXPECT_GE(stack.stoppedAtMostNanoseconds, stack.stoppedAtLeastNanoseconds);
}

TEST(StackSamplerTest, SamplingEveryThreadManyTimesLeavesTheTargetRunningNormally)
{
    const std::unique_ptr<SamplerChild> child = StartChild(2);
    ASSERT_NE(child, nullptr);
    std::vector<uint64_t> threads;
    const std::unique_ptr<StackSampler> sampler = SampleEveryThread(*child, threads);
    ASSERT_NE(sampler, nullptr);
    ASSERT_EQ(threads.size(), 3u);

    // Every tick must return one stack per held thread; any stop left unreleased or failed would
    // show as a missing stack.
    for(int tick = 0; tick < 200; ++tick)
    {
        SampleSet samples = sampler->SampleThreads();
        ASSERT_EQ(samples.GetStacks().size(), threads.size()) << "tick " << tick;
    }

    // No thread is left stopped, and the main thread's read, stopped and resumed 200 times, never failed: the child
    // ends its workers and exits normally once its input closes.
    for(uint64_t tid : threads)
    {
        EXPECT_NE(ThreadState(child->GetPid(), tid), 't');
        EXPECT_NE(ThreadState(child->GetPid(), tid), 'T');
    }
    // Closing input is the child's signal to end its workers and exit, so exit code 0 shows it ran
    // on normally.
    child->CloseInput();
    EXPECT_EQ(child->Wait(30), 0);
}

// The processor time of a process, in clock ticks.
uint64_t ProcessCpuTicks(pid_t pid)
{
    // User plus kernel ticks from the process's stat file, or 0 when the file cannot be read.
    ProcDirectory::Stat stat;
    return ProcDirectory::Open(uint64_t(pid)).ReadStat("stat", stat) ? stat.userTicks + stat.kernelTicks : 0;
}

TEST(StackSamplerTest, AStoppedProgramStaysStoppedWhileSampledAndResumesOnContinue)
{
    const std::unique_ptr<SamplerChild> child = StartChild(2);
    ASSERT_NE(child, nullptr);
    std::vector<uint64_t> threads;
    const std::unique_ptr<StackSampler> sampler = SampleEveryThread(*child, threads);
    ASSERT_NE(sampler, nullptr);
    ASSERT_EQ(threads.size(), 3u);
    // SIGSTOP stops the whole child; the loop below waits up to about a second for every thread to
    // show 'T'.
    ASSERT_EQ(kill(child->GetPid(), SIGSTOP), 0);
    const auto allStopped = [&]
    {
        return std::all_of(threads.begin(), threads.end(),
                           [&](uint64_t tid) { return ThreadState(child->GetPid(), tid) == 'T'; });
    };
    for(int attempt = 0; attempt < 1000 && !allStopped(); ++attempt)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(allStopped());
    const uint64_t cpuBefore = ProcessCpuTicks(child->GetPid());

    for(int tick = 0; tick < 100; ++tick)
    {
        const SampleSet samples = sampler->SampleThreads();
        // A stopped program gives no stacks. Each of its threads is reported as held still
        // instead, which is what lets a session keep their records.
        EXPECT_TRUE(samples.GetStacks().empty()) << "tick " << tick;
        for(uint64_t tid : threads)
        {
            EXPECT_TRUE(samples.IsHeldStill(tid)) << "tick " << tick;
            ASSERT_EQ(ThreadState(child->GetPid(), tid), 'T') << "tick " << tick;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // An unchanged processor time shows that sampling did not run the stopped threads.
    EXPECT_EQ(ProcessCpuTicks(child->GetPid()), cpuBefore) << "the stopped program was woken";

    ASSERT_EQ(kill(child->GetPid(), SIGCONT), 0);
    // Waits for the last thread to leave 'T' before sampling again, so the stacks below come from
    // running threads.
    for(int attempt = 0; attempt < 1000 && ThreadState(child->GetPid(), threads.back()) == 'T'; ++attempt)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const SampleSet resumed = sampler->SampleThreads();
    EXPECT_EQ(resumed.GetStacks().size(), threads.size());
    child->CloseInput();
    EXPECT_EQ(child->Wait(30), 0);
}

TEST(StackSamplerTest, ThreadsThatComeAndGoAreSampledWithoutErrors)
{
    const auto child = StartChild(1, "churn");
    ASSERT_NE(child, nullptr);
    const auto sampler = StackSampler::Create(static_cast<uint64_t>(child->GetPid()));
    ASSERT_NE(sampler, nullptr);
    size_t sampled = 0;
    for(int tick = 0; tick < 300; ++tick)
    {
        // As a session does: the listing of the moment, threads that ended dropped, new ones added.
        const std::vector<uint64_t> listed = child->FindThreads("");
        for(uint64_t tid : listed)
        {
            // The result is ignored: a thread already held is added again without effect, and one
            // that ended since the listing may be refused.
            static_cast<void>(sampler->AddThread(tid));
        }
        const SampleSet samples = sampler->SampleThreads();
        // Threads can end between AddThread and the walk, so a tick may give fewer stacks than
        // threads held, never more.
        EXPECT_LE(samples.GetStacks().size(), sampler->GetThreadCount());
        sampled += samples.GetStacks().size();
        for(const ThreadStack& stack : samples.GetStacks())
        {
            if(std::find(listed.begin(), listed.end(), stack.threadId) == listed.end())
            {
                ADD_FAILURE() << "a stack of a thread that was never held";
            }
        }
        for(uint64_t tid : listed)
        {
            // '?' means the thread's /proc entry could not be opened because the thread has ended,
            // so it is released as a session would.
            if(ThreadState(child->GetPid(), tid) == '?')
            {
                static_cast<void>(sampler->RemoveThread(tid));
            }
        }
    }
    // More than 300 stacks over 300 ticks means more than one per tick on average.
    EXPECT_GT(sampled, 300u) << "the long-lived threads were sampled on every tick";
    for(uint64_t tid : child->FindThreads(""))
    {
        EXPECT_NE(ThreadState(child->GetPid(), tid), 't') << "no thread is left stopped";
    }
    child->CloseInput();
    EXPECT_EQ(child->Wait(30), 0);
}

TEST(StackSamplerTest, AStopCollectedByAnotherThreadOfTheHostStillGivesAStackAndReleasesTheThread)
{
    const auto child = StartChild(1);
    ASSERT_NE(child, nullptr);
    const auto sampler = StackSampler::Create(static_cast<uint64_t>(child->GetPid()));
    ASSERT_NE(sampler, nullptr);
    ASSERT_TRUE(sampler->AddThread(static_cast<uint64_t>(child->GetPid())));

    // A host thread that waits for its child the way programs do: it collects the stops of the child's first thread
    // before the sampler sees them.
    std::atomic<bool> stealing{true};
    std::atomic<int> stolen{0};
    // Busy-polls waitpid on the child's pid with __WALL | WNOHANG, counting every stop it collects
    // before the sampler can.
    std::thread thief(
        [&]
        {
            while(stealing.load())
            {
                int status = 0;
                if(waitpid(child->GetPid(), &status, __WALL | WNOHANG) == child->GetPid() && WIFSTOPPED(status))
                {
                    stolen.fetch_add(1);
                }
            }
        });
    size_t stacks = 0;
    for(int tick = 0; tick < 100; ++tick)
    {
        stacks += sampler->SampleThreads().GetStacks().size();
    }
    stealing.store(false);
    thief.join();

    // Every tick still gave a stack even when the stop was collected elsewhere.
    EXPECT_EQ(stacks, 100u) << stolen.load() << " stops were collected by the other thread";
    // A stop collected by the other thread must not leave the thread in a tracing stop.
    EXPECT_NE(ThreadState(child->GetPid(), static_cast<uint64_t>(child->GetPid())), 't');
    child->CloseInput();
    EXPECT_EQ(child->Wait(30), 0);
}

TEST(StackSamplerTest, TheWalkIsInAShuffledOrderButEveryHeldThreadHasOneStack)
{
    const auto child = StartChild(4);
    ASSERT_NE(child, nullptr);
    const auto sampler = StackSampler::Create(static_cast<uint64_t>(child->GetPid()));
    ASSERT_NE(sampler, nullptr);
    const std::vector<uint64_t> workers = child->FindThreads("SpinWorker");
    ASSERT_EQ(workers.size(), 4u);
    for(uint64_t tid : workers)
    {
        ASSERT_TRUE(sampler->AddThread(tid));
    }
    bool orderChanged = false;
    std::vector<uint64_t> firstOrder;
    for(int tick = 0; tick < 50; ++tick)
    {
        const SampleSet samples = sampler->SampleThreads();
        std::vector<uint64_t> order;
        for(const ThreadStack& stack : samples.GetStacks())
        {
            order.push_back(stack.threadId);
        }
        std::vector<uint64_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        // Sorting drops the walk order, so this checks only that each held thread appears exactly
        // once.
        ASSERT_EQ(sorted, workers);
        if(tick == 0)
        {
            firstOrder = order;
        }
        // Any tick whose order differs from the first shows the walk is shuffled.
        orderChanged = orderChanged || order != firstOrder;
    }
    // 50 ticks of 4 threads in the same order by chance: 1 in 24^49.
    EXPECT_TRUE(orderChanged);
}

TEST(StackSamplerTest, AStackDeeperThanTheLimitKeepsItsInnermostAddressesOutermostFirst)
{
    const auto child = StartChild(0, "deep");
    ASSERT_NE(child, nullptr);
    const std::vector<uint64_t> deep = child->FindThreads("DeepWorker");
    ASSERT_EQ(deep.size(), 1u);
    const auto sampler = StackSampler::Create(static_cast<uint64_t>(child->GetPid()));
    ASSERT_NE(sampler, nullptr);
    ASSERT_TRUE(sampler->AddThread(deep[0]));

    SampleSet samples = sampler->SampleThreads();
    samples.Resolve(sampler->GetSymbolReader());

    ASSERT_EQ(samples.GetStacks().size(), 1u);
    const ThreadStack& stack = samples.GetStacks()[0];
    // A stack deeper than kMaxAddresses is cut to exactly that many addresses.
    ASSERT_EQ(stack.addresses.size(), ThreadStack::kMaxAddresses);
    // The innermost function is still last, and every frame before it is the recursion. So the
    // outer frames were dropped and the innermost ones kept.
    EXPECT_EQ(stack.frames.back().name, "SamplerTargetInner()");
    for(size_t index = 0; index + 1 < stack.frames.size(); ++index)
    {
        ASSERT_EQ(stack.frames[index].name, "SamplerTargetRecurse(int)") << "frame " << index;
    }
}

TEST(StackSamplerTest, AThreadThatEndedButWasNotReapedIsLeftOutAtOnce)
{
    const auto child = StartChild(1, "leaderexit");
    ASSERT_NE(child, nullptr);
    const auto sampler = StackSampler::Create(static_cast<uint64_t>(child->GetPid()));
    ASSERT_NE(sampler, nullptr);
    const uint64_t leader = static_cast<uint64_t>(child->GetPid());
    const uint64_t worker = child->FindThreads("SpinWorker0").at(0);
    ASSERT_TRUE(sampler->AddThread(leader));
    ASSERT_TRUE(sampler->AddThread(worker));
    ASSERT_EQ(sampler->SampleThreads().GetStacks().size(), 2u);

    // The first thread ends; the kernel keeps it as a zombie until the whole process ends.
    ASSERT_TRUE(child->WriteInput("x"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls for up to 30 seconds for the zombie state 'Z' before timing the next tick.
    while(ThreadState(child->GetPid(), leader) != 'Z' && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(ThreadState(child->GetPid(), leader), 'Z');

    const auto start = std::chrono::steady_clock::now();
    // Timing a single tick shows whether the zombie was waited on.
    const SampleSet samples = sampler->SampleThreads();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    ASSERT_EQ(samples.GetStacks().size(), 1u);
    EXPECT_EQ(samples.GetStacks()[0].threadId, worker);
    // Not waited for until the tick gives up on it.
    EXPECT_LT(elapsed, std::chrono::nanoseconds(StackSampler::kStopTimeout / 2));
    child->CloseInput();
    EXPECT_EQ(child->Wait(30), 0);
}

TEST(StackSamplerTest, ASamplerHoldingNoThreadsReturnsAnEmptySet)
{
    const auto child = StartChild(1);
    ASSERT_NE(child, nullptr);
    const auto sampler = StackSampler::Create(static_cast<uint64_t>(child->GetPid()));
    ASSERT_NE(sampler, nullptr);

    // With no thread held there is nothing to stop or walk, so the set is empty.
    EXPECT_TRUE(sampler->SampleThreads().GetStacks().empty());
}

TEST(StackSamplerTest, ThreadsAreHeldOnceAndOnlyWhenTheyBelongToTheProcess)
{
    const auto child = StartChild(1);
    ASSERT_NE(child, nullptr);
    const auto sampler = StackSampler::Create(static_cast<uint64_t>(child->GetPid()));
    ASSERT_NE(sampler, nullptr);
    const uint64_t worker = child->FindThreads("SpinWorker0").at(0);

    EXPECT_TRUE(sampler->AddThread(worker));
    // Adding a thread already held succeeds without holding it twice.
    EXPECT_TRUE(sampler->AddThread(worker));
    EXPECT_EQ(sampler->GetThreadCount(), 1u);
    // A thread of this test process is not a thread of the child.
    EXPECT_FALSE(sampler->AddThread(static_cast<uint64_t>(gettid())));
    EXPECT_EQ(sampler->GetThreadCount(), 1u);

    EXPECT_TRUE(sampler->RemoveThread(worker));
    // A second removal of the same thread reports that it was not held.
    EXPECT_FALSE(sampler->RemoveThread(worker));
    EXPECT_EQ(sampler->GetThreadCount(), 0u);
}

TEST(StackSamplerTest, NoSamplerIsMadeForAProcessThatDoesNotExist)
{
    // Above the kernel's largest process id (4194304).
    EXPECT_EQ(StackSampler::Create(0x7FFFFFF0), nullptr);
}

TEST(StackSamplerTest, AProcessThatExitsWhileSampledEndsTheSetsWithoutHangingOrCrashing)
{
    const auto child = StartChild(4);
    ASSERT_NE(child, nullptr);
    const auto sampler = StackSampler::Create(static_cast<uint64_t>(child->GetPid()));
    ASSERT_NE(sampler, nullptr);
    const std::vector<uint64_t> threads = child->FindThreads("");
    for(uint64_t tid : threads)
    {
        ASSERT_TRUE(sampler->AddThread(tid));
    }
    ASSERT_EQ(sampler->SampleThreads().GetStacks().size(), threads.size());

    // Closes the child's input after 20 ms, so the child exits while the loop below is sampling
    // it.
    std::thread closer(
        [&child]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            child->CloseInput();
        });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    size_t lastCount = threads.size();
    // Samples and resolves until a tick gives no stacks, with 60 seconds as a bound so an end that
    // is never seen fails instead of hanging.
    while(lastCount != 0 && std::chrono::steady_clock::now() < deadline)
    {
        SampleSet samples = sampler->SampleThreads();
        samples.Resolve(sampler->GetSymbolReader());
        lastCount = samples.GetStacks().size();
    }
    closer.join();

    EXPECT_EQ(lastCount, 0u);
    const int exitCode = child->Wait(30);
    // Wait may report kReapedElsewhere instead of an exit code; both count as a clean end here.
    EXPECT_TRUE(exitCode == 0 || exitCode == SamplerChild::kReapedElsewhere) << exitCode;
}

TEST(StackSamplerTest, AnAddressOutsideEveryModuleResolvesToItsBracketedValue)
{
    const auto child = StartChild(1);
    ASSERT_NE(child, nullptr);
    const auto sampler = StackSampler::Create(static_cast<uint64_t>(child->GetPid()));
    ASSERT_NE(sampler, nullptr);

    // 4660 is 0x1234, an address in no module of the child.
    const SymbolInfo info = sampler->GetSymbolReader().Lookup(4660);

    // An unmapped address is named by its value in 16 hex digits inside brackets, spans a single
    // byte and has no module.
    EXPECT_EQ(info.name, "[0000000000001234]");
    EXPECT_EQ(info.start, 4660u);
    EXPECT_EQ(info.end, 4661u);
    EXPECT_EQ(info.module, "");
}

} // namespace
} // namespace orle
