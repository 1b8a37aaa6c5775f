/*
 * Tests the Thread class through its lifecycle: Start, StopAndWait with zero, bounded and
 * unbounded timeouts, restarting, StopOrTerminate, kernel thread ids and names, the start
 * callback, fatal misuse and failure to create an OS thread. BodyThread lets each test supply its
 * Run body. SleepUntilStopRequested is the cooperative body that the stop request wakes. WaitUntil
 * polls a condition for up to kGenerousMilliseconds, so tests first wait for a known thread state
 * and only then act. LogLineRecorder registers on the process-wide logger to capture the lines
 * Thread logs, and whether each came at the error level. Misuse cases run under death tests, in a
 * child process.
 */
#include "Core/Thread.h"
#include "Core/Logger.h"
#include "Core/TextWriter.h"
#include "Core/WaitableEvent.h"
#include "Platform/OsThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

// Used both as the polling deadline and as a stop timeout. It is only reached on failure, so its
// size costs nothing on a passing run.
constexpr uint32_t kGenerousMilliseconds = 10000;

// A thread whose body is given by the test. Tests stop it themselves, so that the base destructor's checks apply.
class BodyThread final : public Thread
{
public:
    using Body = std::function<void(BodyThread&)>;

    BodyThread(String name, Body body)
        : Thread(std::move(name))
        , m_body(std::move(body))
    {
    }

protected:
    // Runs on the new thread; m_body may capture test locals by reference, which stay valid
    // because every test joins before they go out of scope.
    void Run() override { m_body(*this); }

private:
    Body m_body;
};

// The well-behaved body: sleeps on the wake event and ends at the first wake-up that finds the stop requested.
void SleepUntilStopRequested(BodyThread& self)
{
    // The flag is re-checked after every wake-up, so a wake-up without a stop request puts the
    // body back to sleep.
    while(!self.IsStopRequested())
    {
        self.GetWakeEvent().Wait();
    }
}

// Spins with yield rather than sleeping, so it returns as soon as the condition holds. It returns
// false once the deadline has passed with the condition still false.
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMilliseconds);
    while(!condition())
    {
        if(std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Collects the texts of the log lines written while it is registered on the process-wide logger.
class LogLineRecorder : public TextWriter
{
public:
    LogLineRecorder()
    {
        // Changes the global logger's enabled levels; the destructor does not restore them.
        Logger::GetInstance().EnableLevels(uint8_t(LogLevel::INFO) | uint8_t(LogLevel::WARN) | uint8_t(LogLevel::ERRR));
        Logger::GetInstance().AddWriter(this);
    }
    ~LogLineRecorder() override { Logger::GetInstance().RemoveWriter(this); }

    void SetColor(int32_t /*colorCode*/) override {}
    void Write(const String& prefix) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The prefix is kept until the next WriteLine, which tags its line by it. This relies on
        // the prefix of an entry arriving just before that entry's line.
        m_pendingPrefix = prefix;
    }
    void WriteLine(const String& text) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lines.push_back(text);
        // Matches "ERRR: " anywhere in the kept prefix.
        m_levelTags.push_back(m_pendingPrefix.find("ERRR: ") != std::string::npos ? "ERRR" : "other");
    }

    std::vector<std::string> GetLines()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Returns a copy taken under the lock, so the caller can read it while other threads keep
        // logging.
        return m_lines;
    }

    // "ERRR" for each line written at the error level, "other" for the rest.
    std::vector<std::string> GetLevelTags()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_levelTags;
    }

private:
    std::mutex m_mutex;
    std::string m_pendingPrefix;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_levelTags;
};

TEST(ThreadTest, StartOnARunningThreadDoesNothing)
{
    std::atomic<int> runs{0};
    BodyThread thread("Worker",
                      [&](BodyThread& self)
                      {
                          ++runs;
                          SleepUntilStopRequested(self);
                      });
    thread.Start();
    // A second Start while the first thread may not yet have recorded its id must still not create
    // another thread.
    thread.Start();
    // The id stays 0 until the new thread has recorded it, so this waits until the body is really
    // running.
    ASSERT_TRUE(WaitUntil([&] { return thread.GetOsThreadId() != 0; }));
    const uint32_t firstId = thread.GetOsThreadId();
    thread.Start();

    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.StopAndWait(Thread::kNoTimeout));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(thread.GetOsThreadId(), firstId);
}

TEST(ThreadTest, RunThatReturnsAtOnceEndsTheThreadAndAZeroTimeoutStopJoinsIt)
{
    BodyThread thread("Quick", [](BodyThread&) {});
    thread.Start();
    ASSERT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }));

    // The body has ended, so there is nothing to wait for and even a zero timeout joins. That path
    // leaves the stop flag unset, as the next line checks.
    EXPECT_TRUE(thread.StopAndWait(0));
    EXPECT_FALSE(thread.IsStopRequested());
    // Once joined, another stop is a no-op that still reports success.
    EXPECT_TRUE(thread.StopAndWait(0));
}

TEST(ThreadTest, StopAndWaitOnANeverStartedThreadSucceeds)
{
    BodyThread thread("Idle", [](BodyThread&) {});
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.StopAndWait(0));
    EXPECT_EQ(thread.GetOsThreadId(), 0u);
}

TEST(ThreadTest, ZeroTimeoutOnABusyThreadReturnsFalseAtOnceWithoutRequestingTheStop)
{
    WaitableEvent release(EventReset::Manual);
    BodyThread thread("Busy", [&](BodyThread&) { release.Wait(); });
    thread.Start();

    const auto start = std::chrono::steady_clock::now();
    // With a zero timeout the call only checks whether the thread has ended. It neither waits nor
    // sets the stop flag, which the next lines check.
    EXPECT_FALSE(thread.StopAndWait(0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(thread.IsStopRequested());
    EXPECT_TRUE(thread.IsRunning());

    release.Set();
    // The body ignores the stop flag, so it must be released before an unbounded wait can return.
    EXPECT_TRUE(thread.StopAndWait(Thread::kNoTimeout));
}

TEST(ThreadTest, StopAndWaitEndsABodySleepingOnItsWakeEventPromptly)
{
    // Covers both the unbounded wait and a bounded one.
    for(uint32_t timeout : {Thread::kNoTimeout, kGenerousMilliseconds})
    {
        SCOPED_TRACE(timeout);
        BodyThread thread("Sleeper", SleepUntilStopRequested);
        thread.Start();
        // Waiting until the body is blocked on the event forces the stop to wake it, rather than
        // being seen before the first Wait.
        ASSERT_TRUE(WaitUntil([&] { return thread.GetWakeEvent().GetWaiterCount() == 1; }));

        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(thread.StopAndWait(timeout));
        // About 5 ms is expected; the bound only proves that the wake-up works on a loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_FALSE(thread.IsRunning());
    }
}

TEST(ThreadTest, StopAndWaitWakesAgainABodyThatWentBackToSleep)
{
    std::atomic<int> wakeUps{0};
    BodyThread thread("Drowsy",
                      [&](BodyThread& self)
                      {
                          // Ignores the first wake-up, as a body would that found no work and went back to sleep.
                          for(;;)
                          {
                              self.GetWakeEvent().Wait();
                              // The count is incremented before the flag is read. The body only
                              // returns on the second or a later wake-up, so StopAndWait must keep
                              // setting the event while it waits.
                              if(++wakeUps >= 2 && self.IsStopRequested())
                              {
                                  return;
                              }
                          }
                      });
    thread.Start();

    EXPECT_TRUE(thread.StopAndWait(kGenerousMilliseconds));
    EXPECT_GE(wakeUps.load(), 2);
}

TEST(ThreadTest, StopAndWaitThatRunsOutOfTimeLeavesTheThreadRunningWithTheStopRequested)
{
    WaitableEvent release(EventReset::Manual);
    BodyThread thread("Stubborn", [&](BodyThread&) { release.Wait(); });
    thread.Start();

    // Unlike a zero timeout, a bounded wait that runs out leaves the stop requested.
    EXPECT_FALSE(thread.StopAndWait(20));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.IsStopRequested());

    release.Set();
    EXPECT_TRUE(thread.StopAndWait(Thread::kNoTimeout));
    EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadTest, StartAfterAJoinRunsTheBodyAgainWithTheStopRequestCleared)
{
    // Written on the worker and read by the test thread, hence the mutex.
    std::vector<bool> stopSeenAtStart;
    std::mutex mutex;
    BodyThread thread("Restartable",
                      [&](BodyThread& self)
                      {
                          {
                              std::lock_guard<std::mutex> guard(mutex);
                              stopSeenAtStart.push_back(self.IsStopRequested());
                          }
                          SleepUntilStopRequested(self);
                      });
    for(int round = 0; round < 2; ++round)
    {
        thread.Start();
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                std::lock_guard<std::mutex> guard(mutex);
                return stopSeenAtStart.size() == size_t(round + 1);
            }));
        ASSERT_TRUE(thread.StopAndWait(Thread::kNoTimeout));
        // The stop flag stays set after the join. The next Start clears it, which the false
        // entries below prove.
        EXPECT_TRUE(thread.IsStopRequested());
    }
    EXPECT_EQ(stopSeenAtStart, (std::vector<bool>{false, false}));
}

TEST(ThreadTest, StartAfterTheBodyEndedByItselfJoinsTheOldThreadFirst)
{
    std::atomic<int> runs{0};
    BodyThread thread("Again", [&](BodyThread&) { ++runs; });
    thread.Start();
    ASSERT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }));
    // The previous body ended but was never joined. The second Start must still run the body,
    // giving a count of 2.
    thread.Start();
    ASSERT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }));
    EXPECT_TRUE(thread.StopAndWait(0));
    EXPECT_EQ(runs.load(), 2);
}

TEST(ThreadTest, TheThreadRecordsItsOwnKernelId)
{
    std::atomic<uint32_t> idSeenByBody{0};
    BodyThread thread("Identified",
                      [&](BodyThread& self)
                      {
                          idSeenByBody = GetCurrentOsThreadId();
                          SleepUntilStopRequested(self);
                      });
    thread.Start();
    ASSERT_TRUE(WaitUntil([&] { return idSeenByBody.load() != 0; }));

    EXPECT_EQ(thread.GetOsThreadId(), idSeenByBody.load());
    // Shows the id belongs to the worker, not to the test thread.
    EXPECT_NE(thread.GetOsThreadId(), GetCurrentOsThreadId());
    EXPECT_TRUE(thread.StopAndWait(Thread::kNoTimeout));
}

TEST(ThreadTest, TheKernelShowsTheNameCutTo15BytesOnACharacterBoundary)
{
    struct Case
    {
        const char* name;
        const char* kernelName;
    };
    const Case cases[] = {
        {"StateController", "StateController"},
        {"Task Thread #1", "Task Thread #1"},
        {"A very long worker name", "A very long wor"},
        // Nine two-byte characters: the fifteenth byte would split the eighth, so seven characters remain.
        {"\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89",
         "\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89"},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string kernelName;
        BodyThread thread(String::FromUTF8(c.name),
                          [&](BodyThread&)
                          {
                              // One byte more than the kernel name limit, for the terminating
                              // zero.
                              char buffer[kMaxOsThreadNameBytes + 1];
                              // Written on the worker, and read only after StopAndWait has joined
                              // it.
                              kernelName = std::string(GetCurrentOsThreadName(buffer));
                          });
        thread.Start();
        ASSERT_TRUE(thread.StopAndWait(Thread::kNoTimeout));

        EXPECT_EQ(kernelName, c.kernelName);
        // Only the kernel's copy is cut; GetName keeps the full name.
        EXPECT_EQ(std::string(thread.GetName()), c.name);
    }
}

TEST(ThreadTest, SetCurrentThreadNameNamesAnyThread)
{
    std::string kernelName;
    std::thread plain(
        [&]
        {
            // Works on a std::thread that was not created through Thread.
            SetCurrentThreadName(String("MainThread"));
            char buffer[kMaxOsThreadNameBytes + 1];
            kernelName = std::string(GetCurrentOsThreadName(buffer));
        });
    plain.join();
    EXPECT_EQ(kernelName, "MainThread");
}

// Globals, because the callback is a plain function that gets only the Thread pointer. Atomic,
// because the worker writes them while the test thread reads.
std::atomic<Thread*> g_hookedThread{nullptr};
std::atomic<uint32_t> g_hookOsThreadId{0};

void RecordThreadStart(Thread* thread)
{
    // The id is stored before the pointer, so a body that sees the pointer also finds the id
    // already set.
    g_hookOsThreadId = GetCurrentOsThreadId();
    g_hookedThread = thread;
}

TEST(ThreadTest, StartHookRunsOnTheNewThreadBeforeTheBody)
{
    g_hookedThread = nullptr;
    g_hookOsThreadId = 0;
    Thread::SetStartCallback(&RecordThreadStart);
    std::atomic<bool> hookRanBeforeBody{false};
    std::atomic<uint32_t> bodyOsThreadId{0};
    BodyThread thread("Hooked",
                      [&](BodyThread& self)
                      {
                          // The hook stored this same object before Run was called.
                          hookRanBeforeBody = g_hookedThread.load() == &self;
                          bodyOsThreadId = GetCurrentOsThreadId();
                      });
    thread.Start();
    ASSERT_TRUE(thread.StopAndWait(Thread::kNoTimeout));
    // Reset so that threads started later in this process do not call it.
    Thread::SetStartCallback(nullptr);

    EXPECT_TRUE(hookRanBeforeBody.load());
    EXPECT_EQ(g_hookOsThreadId.load(), bodyOsThreadId.load());

    // Once removed, the hook no longer runs.
    g_hookedThread = nullptr;
    BodyThread later("Unhooked", [](BodyThread&) {});
    later.Start();
    ASSERT_TRUE(later.StopAndWait(Thread::kNoTimeout));
    EXPECT_EQ(g_hookedThread.load(), nullptr);
}

TEST(ThreadTest, StopOrTerminateOfACooperativeThreadStopsItAndLogsNothing)
{
    LogLineRecorder recorder;
    BodyThread thread("Cooperative", SleepUntilStopRequested);
    thread.Start();
    EXPECT_TRUE(thread.StopOrTerminate(kGenerousMilliseconds));
    EXPECT_FALSE(thread.IsRunning());
    // A thread that stops within the timeout must produce no log line.
    EXPECT_TRUE(recorder.GetLines().empty());
}

// A body that never looks at the stop request. It copies what it needs before it blocks and afterwards touches
// only the two events, which outlive every thread; that is what makes giving it up safe.
class StubbornThread final : public Thread
{
public:
    StubbornThread(WaitableEvent* release, WaitableEvent* finished)
        : Thread(String("Stubborn"))
        , m_release(release)
        , m_finished(finished)
    {
    }
    ~StubbornThread() override = default;

protected:
    void Run() override
    {
        WaitableEvent* release = m_release;
        WaitableEvent* finished = m_finished;
        release->Wait();
        finished->Set();
    }

private:
    WaitableEvent* m_release;
    WaitableEvent* m_finished;
};

TEST(ThreadTest, StopOrTerminateGivesUpABodyThatIgnoresTheStopAndLeavesAnEmptyObject)
{
    // Static storage lasts until the process exits, beyond the test body, while a given-up thread
    // may still be blocked on these events.
    static WaitableEvent release(EventReset::Manual);
    static WaitableEvent finished(EventReset::Manual);
    struct Case
    {
        uint32_t timeoutMs;
        const char* expectedLine;
    };
    const Case cases[] = {
        {20, "orle::Thread::StopOrTerminate: Thread 'Stubborn' did not stop within 20 ms. It cannot be terminated "
             "safely on this system and is left running."},
        {0, "orle::Thread::StopOrTerminate: Thread 'Stubborn' did not stop within 0 ms. It cannot be terminated "
            "safely on this system and is left running."},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.timeoutMs);
        // Manual-reset events stay set, so each case resets them before its thread starts.
        release.Reset();
        finished.Reset();
        LogLineRecorder recorder;
        {
            StubbornThread thread(&release, &finished);
            thread.Start();
            // Ensures the body is already blocked, so it cannot finish before StopOrTerminate
            // gives up.
            ASSERT_TRUE(WaitUntil([&] { return release.GetWaiterCount() == 1; }));

            EXPECT_FALSE(thread.StopOrTerminate(c.timeoutMs));
            // The OS thread still runs, but the object no longer tracks it.
            EXPECT_FALSE(thread.IsRunning());
            EXPECT_TRUE(thread.IsStopRequested());
            // The object is empty again: stopping it once more is a no-op, and the destructor below does not stop
            // the process.
            EXPECT_TRUE(thread.StopAndWait(0));
        }
        // The timeout appears in the message as given, e.g. 20 gives "within 20 ms".
        EXPECT_EQ(recorder.GetLines(), std::vector<std::string>{c.expectedLine});
        // The warning is logged at the error level.
        EXPECT_EQ(recorder.GetLevelTags(), std::vector<std::string>{"ERRR"});

        // The given-up body still runs, detached; let it finish so that nothing outlives the test.
        release.Set();
        EXPECT_TRUE(finished.WaitFor(kGenerousMilliseconds));
    }
}

TEST(ThreadDeathTest, LifecycleMisuseStopsTheProcess)
{
    // The threadsafe style re-executes the test binary for each death test, which suits a process
    // that already has threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* name;
        std::function<void()> misuse;
        const char* message;
    };
    const Case cases[] = {
        {"destroying a running thread",
         []
         {
             BodyThread thread("Running", SleepUntilStopRequested);
             thread.Start();
             // Leaving the scope while the body sleeps runs the destructor on a running thread.
             WaitUntil([&] { return thread.GetWakeEvent().GetWaiterCount() == 1; });
         },
         "destroyed while running"},
        {"destroying a thread that ended but was never joined",
         []
         {
             BodyThread thread("Unjoined", [](BodyThread&) {});
             thread.Start();
             // The body has ended, but nothing joined it before the destructor.
             WaitUntil([&] { return !thread.IsRunning(); });
         },
         "destroyed without being joined"},
        {"stopping the thread from inside itself",
         []
         {
             // The body calls StopAndWait on its own object. The long sleep below keeps that
             // object alive until the misuse ends the child process.
             BodyThread thread("SelfStopping", [](BodyThread& self) { static_cast<void>(self.StopAndWait(0)); });
             thread.Start();
             std::this_thread::sleep_for(std::chrono::milliseconds(kGenerousMilliseconds));
         },
         "called from the thread itself"},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The message is a regular expression matched against the child's standard error.
        EXPECT_DEATH(c.misuse(), c.message);
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The process's current address-space size in bytes, from /proc/self/status.
uint64_t ReadVirtualMemoryBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    // Reads whitespace-separated tokens; the token after "VmSize:" is the size in kilobytes. For
    // example, 12345 gives 12641280 bytes. Returns 0 when the key is absent or the file cannot be
    // read.
    while(status >> key)
    {
        if(key == "VmSize:")
        {
            uint64_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
    }
    return 0;
}

// Runs in a child process: caps the address space just above its current size, so that the new thread's stack
// cannot be mapped, and exits with 0 when Start threw the standard resource error and left the thread stopped.
[[noreturn]] void StartWithoutRoomForAStackAndExit()
{
    // Constructed before the cap, so only the OS thread's creation is short of address space.
    BodyThread thread("Unborn", [](BodyThread&) {});
    // Only the soft limit is set, with 2 MiB of headroom above the current size.
    const rlimit limit{ReadVirtualMemoryBytes() + 2 * 1024 * 1024, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    int exitCode = 3;
    try
    {
        thread.Start();
        // Reaching this line means Start returned without throwing, which the test counts as
        // failure.
        exitCode = 2;
    }
    catch(const std::system_error& error)
    {
        exitCode = !thread.IsRunning() && error.code() == std::errc::resource_unavailable_try_again ? 0 : 1;
    }
    // _Exit skips stdio flushing and destructors, so all streams are flushed first to keep the
    // child's output.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

TEST(ThreadDeathTest, StartThatCannotCreateAThreadThrowsAndLeavesTheThreadStopped)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern accepts any output; only the exit code decides.
    EXPECT_EXIT(StartWithoutRoomForAStackAndExit(), testing::ExitedWithCode(0), "");
}
#endif

} // namespace
} // namespace orle
