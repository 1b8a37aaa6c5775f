#pragma once

#include "Core/ReadWriteLock.h"
#include "Core/Thread.h"
#include "Vulkan/VulkanView.h"

#include <atomic>
#include <cstdint>

namespace orle
{

class GraphicsEngine;
class RenderStrategy;

// Tells the render thread whether the next frame would show something new: a new session state, queued input, a
// moving picture. Asked on the render thread before each frame; a frame is then drawn only when it is wanted or the
// outputs changed (made, resized, exposed). Never deleted through this interface.
class FrameDemand
{
public:
    virtual bool IsFrameWanted() = 0;

protected:
    FrameDemand() = default;
    ~FrameDemand() = default;
    FrameDemand(const FrameDemand&) = default;
    FrameDemand& operator=(const FrameDemand&) = default;
};

// The thread "RenderThread", which renders the viewer's frames with the graphics engine: each frame acquires the
// outputs, lets the engine build and submit the frame through the strategy, and presents. The render thread holds
// "pauseLock" shared for the whole of each frame; the GUI thread takes it exclusively (Lock) around changes of a
// native output window, which waits for the frame in progress and holds the next one until Unlock.
//
// Frames are drawn only when something changed: the first frame, a frame the demand wants, or a change of the
// outputs; and at most at the maximum frame rate. Otherwise, and after a frame that rendered nothing, the thread
// waits up to 5 ms on its wake event, which a stop request sets at once.
//
// Points to the engine, the strategy and the demand (not owned; they outlive the thread). Created stopped; the
// owner starts it, and stops it (or destroys it, which stops it without a time limit) before the engine goes.
class RenderThread final : public VulkanView::PriorityLock, public Thread
{
public:
    // The wait when no frame was drawn.
    static constexpr uint32_t kIdleWaitMs = 5;
    // The frame rate cap when the display's refresh rate is not known.
    static constexpr double kDefaultMaxFrameRate = 60.0;

    // demand null: every step draws a frame.
    RenderThread(GraphicsEngine& engine, RenderStrategy& strategy, FrameDemand* demand = nullptr);
    // Stops the thread and waits for it without a time limit; a failed join is logged. pauseLock must be free.
    ~RenderThread() override;

    // PriorityLock, GUI thread.
    void Lock() override;
    void Unlock() override;

    // The most frames a second (0: no cap); the display's refresh rate when known. Any thread.
    void SetMaxFrameRate(double framesPerSecond);

    // Frames that rendered something since the thread was made. Any thread.
    [[nodiscard]] uint64_t GetRenderedFrameCount() const { return m_renderedFrames.load(); }

    // The lock itself, for its diagnostic snapshots (a GUI thread waiting in Lock is a waiting writer). Any thread.
    [[nodiscard]] ReadWriteLock& GetPauseLock() { return m_pauseLock; }

protected:
    void Run() override;

private:
    GraphicsEngine& m_engine;   // not owned
    RenderStrategy& m_strategy; // not owned
    FrameDemand* m_demand;      // not owned; may be null
    ReadWriteLock m_pauseLock{"pauseLock"};
    std::atomic<double> m_maxFrameRate{kDefaultMaxFrameRate};
    std::atomic<uint64_t> m_renderedFrames{0};
};

} // namespace orle
