#include "App/RenderThread.h"

#include "Core/Assert.h"
#include "Core/Logger.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/Outputs/GfxOutputManager.h"
#include "Platform/OsThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orle
{

namespace
{

using Clock = std::chrono::steady_clock;

// Whole milliseconds until `due`, rounded up so that the wait ends at or after it; at least 1.
uint32_t MillisecondsUntil(Clock::time_point due, Clock::time_point now)
{
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    return uint32_t(std::clamp<int64_t>(remaining, 1, int64_t(Thread::kNoTimeout) - 1));
}

} // namespace

RenderThread::RenderThread(GraphicsEngine& engine, RenderStrategy& strategy, FrameDemand* demand)
    : Thread("RenderThread")
    , m_engine(engine)
    , m_strategy(strategy)
    , m_demand(demand)
{
}

RenderThread::~RenderThread()
{
    if(!StopAndWait(Thread::kNoTimeout))
    {
        // There is no safe way to end a single thread on Linux; the base class stops the process when it is
        // destroyed while the thread runs.
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::RenderThread::~RenderThread",
                                  ": The render thread did not stop.");
    }
    Require(m_pauseLock.GetExclusiveCount() == 0 && m_pauseLock.GetSharedHolderCount() == 0,
            "orle::RenderThread: destroyed while pauseLock is held");
}

void RenderThread::Lock()
{
    // The render thread holds pauseLock shared during a frame, and as the only reader it would be let upgrade: a
    // frame that paused itself would draw on regardless.
    Require(GetOsThreadId() != GetCurrentOsThreadId(), "orle::RenderThread::Lock: called on the render thread");
    m_pauseLock.Lock();
}

void RenderThread::Unlock()
{
    m_pauseLock.Unlock();
}

void RenderThread::SetMaxFrameRate(double framesPerSecond)
{
    m_maxFrameRate.store(std::isfinite(framesPerSecond) && framesPerSecond > 0.0 ? framesPerSecond : 0.0);
    // A thread waiting for the old cap's next frame time reads the new cap now.
    GetWakeEvent().Set();
}

void RenderThread::Run()
{
    Logger::GetInstance().Log(LogLevel::INFO, "Hello from the RenderThread.");
    GfxOutputManager& outputs = *m_engine.GetOutputManager();

    bool drawnOnce = false;
    // A frame was wanted but has not rendered yet (no output delivered an image, or the graph failed): the demand
    // may have answered for a change that it will not report again, so the frame stays owed until one renders.
    bool frameOwed = false;
    // The outputs' revision read before the last rendered frame acquired them.
    uint64_t drawnRevision = 0;
    Clock::time_point lastFrameStart;

    while(!IsStopRequested())
    {
        if(!frameOwed)
        {
            frameOwed = !drawnOnce || m_demand == nullptr || m_demand->IsFrameWanted() ||
                        outputs.GetRevision() != drawnRevision;
        }
        if(!frameOwed)
        {
            (void)GetWakeEvent().WaitFor(kIdleWaitMs);
            continue;
        }

        const Clock::time_point frameStart = Clock::now();
        const double maxFrameRate = m_maxFrameRate.load();
        if(drawnOnce && maxFrameRate > 0.0)
        {
            const auto interval =
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / maxFrameRate));
            const Clock::time_point due = lastFrameStart + interval;
            if(frameStart < due)
            {
                (void)GetWakeEvent().WaitFor(MillisecondsUntil(due, frameStart));
                continue;
            }
        }

        bool rendered = false;
        uint64_t revision = 0;
        {
            ScopedSharedLock pauseHold(&m_pauseLock);
            // Read before the outputs are acquired, so that a change made after this point draws again.
            revision = outputs.GetRevision();
            GfxOutputManager::AcquiredOutputs acquired = outputs.AcquireOutputs();
            rendered = m_engine.RenderFrame(m_strategy, acquired.images, acquired.ids, acquired.registered);
            outputs.PresentOutputs(acquired, rendered);
        }

        if(rendered)
        {
            drawnOnce = true;
            frameOwed = false;
            drawnRevision = revision;
            lastFrameStart = frameStart;
            m_renderedFrames.fetch_add(1);
        }
        else
        {
            (void)GetWakeEvent().WaitFor(kIdleWaitMs);
        }
    }
}

} // namespace orle
