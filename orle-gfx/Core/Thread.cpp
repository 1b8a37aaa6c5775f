#include "Core/Thread.h"

#include "Core/Assert.h"
#include "Core/Logger.h"
#include "Platform/OsThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace orle
{

namespace
{

// StopAndWait repeats the stop request and the wake-up this often.
constexpr uint32_t kStopPollMilliseconds = 5;

// Constant-initialised, so that threads started during static initialisation see a valid (null) hook.
std::atomic<Thread::StartCallback> g_startCallback{nullptr};

} // namespace

// What the owner and one OS thread share. The OS thread keeps its share until it ends, so the record outlives an
// object that gave the thread up. The mutex orders the two hand-overs: the OS thread touches the object only while
// abandoned is false, and the owner sets abandoned before it lets the object go.
struct Thread::Lifetime
{
    std::mutex mutex;
    std::condition_variable ended;
    bool abandoned = false;   // the owner gave the thread up in StopOrTerminate
    bool bodyEntered = false; // the OS thread passed its start-up check and will run the body
    bool finished = false;    // Run has returned
};

Thread::Thread(String name)
    : m_name(std::move(name))
    , m_lifetime(std::make_shared<Lifetime>())
{
}

Thread::~Thread()
{
    Require(!IsRunning(), "orle::Thread: destroyed while running (call StopAndWait first)");
    Require(m_wakeEvent.GetWaiterCount() == 0, "orle::Thread: destroyed while a thread waits on its wake event");
    Require(!m_osThread.joinable(), "orle::Thread: destroyed without being joined (call StopAndWait first)");
}

void Thread::Start()
{
    if(IsRunning())
    {
        return;
    }
    // A body that ended by itself leaves its OS thread unjoined; std::thread must be joined before it is replaced.
    if(m_osThread.joinable())
    {
        m_osThread.join();
    }
    m_running.store(true);
    m_stopRequested.store(false);
    // Cleared so that a kernel id reused from the previous run cannot match a caller of StopAndWait.
    m_osThreadId.store(0);
    m_lifetime = std::make_shared<Lifetime>();
    try
    {
        m_osThread = std::thread(&Thread::ThreadProc, this, m_lifetime);
    }
    catch(const std::system_error&)
    {
        m_running.store(false);
        throw;
    }
}

bool Thread::StopAndWait(uint32_t timeoutMs)
{
    if(!IsRunning())
    {
        if(m_osThread.joinable())
        {
            m_osThread.join();
        }
        return true;
    }
    Require(GetOsThreadId() != GetCurrentOsThreadId(), "orle::Thread::StopAndWait: called from the thread itself");

    uint32_t remainingMs = timeoutMs;
    while(IsRunning())
    {
        if(remainingMs == 0)
        {
            return false;
        }
        m_stopRequested.store(true);
        m_wakeEvent.Set();
        // Waits on the end of Run rather than sleeping blindly, so that a thread that stops at once is joined at
        // once; the step still counts in full against the time limit.
        const uint32_t stepMs = std::min(remainingMs, kStopPollMilliseconds);
        {
            std::unique_lock<std::mutex> guard(m_lifetime->mutex);
            m_lifetime->ended.wait_for(guard, std::chrono::milliseconds(stepMs),
                                       [this] { return m_lifetime->finished; });
        }
        remainingMs -= stepMs;
    }
    m_osThread.join();
    return true;
}

bool Thread::StopOrTerminate(uint32_t timeoutMs)
{
    if(StopAndWait(timeoutMs))
    {
        return true;
    }
    bool leftRunning = false;
    {
        std::lock_guard<std::mutex> guard(m_lifetime->mutex);
        m_lifetime->abandoned = true;
        leftRunning = m_lifetime->bodyEntered && !m_lifetime->finished;
    }
    if(leftRunning)
    {
        // A zero timeout returns before the stop is requested; request it now, so that a body that does look at
        // the flag after all can still end by itself.
        m_stopRequested.store(true);
        m_wakeEvent.Set();
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::Thread::StopOrTerminate", ": Thread '", m_name,
                                  "' did not stop within ", timeoutMs,
                                  " ms. It cannot be terminated safely on this system and is left running.");
        m_osThread.detach();
    }
    else
    {
        // The body either never started (and now never will) or has just returned: the OS thread ends on its own
        // without touching the object, so it can be joined.
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::Thread::StopOrTerminate", ": Thread '", m_name,
                                  "' did not stop within ", timeoutMs,
                                  " ms. It had not started its body or had just ended it, and has been joined.");
        m_osThread.join();
    }
    m_running.store(false);
    return false;
}

void Thread::SetStartCallback(StartCallback callback)
{
    g_startCallback.store(callback);
}

void Thread::ThreadProc(Thread* thread, std::shared_ptr<Lifetime> lifetime)
{
    {
        std::lock_guard<std::mutex> guard(lifetime->mutex);
        if(lifetime->abandoned)
        {
            // Given up before it began: the object may already be gone.
            return;
        }
        thread->m_osThreadId.store(GetCurrentOsThreadId());
        lifetime->bodyEntered = true;
    }
    SetCurrentThreadName(thread->m_name);
    if(const StartCallback callback = g_startCallback.load(); callback != nullptr)
    {
        callback(thread);
    }
    thread->Run();

    std::lock_guard<std::mutex> guard(lifetime->mutex);
    if(!lifetime->abandoned)
    {
        thread->m_running.store(false);
    }
    lifetime->finished = true;
    lifetime->ended.notify_all();
}

void SetCurrentThreadName(const String& name)
{
    if(!SetCurrentOsThreadName(name))
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::SetCurrentThreadName", ": The system refused the name '", name,
                                  "'.");
    }
}

} // namespace orle
