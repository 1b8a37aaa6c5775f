#pragma once

#include "App/ProcessGlobals.h"
#include "Engine/RenderStrategy.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>

namespace orle
{

// The viewer's application object: the framework creates exactly one, runs initialise, its message loop until it
// is asked to quit, then shutdown, then destroys it. It owns the private part (every window, engine and session
// object) built in place inside itself, and a 2 Hz housekeeping timer on the GUI thread.
//
// Start-up failures show a box "Vantrel Startup Failed" with one button "Quit", and the process then quits with
// exit status 1; shutdown and the destructor still run.
//
// It is also the render thread's strategy: the engine calls BuildFrameGraph once per frame on the render thread.
class Application final : public juce::JUCEApplication, public RenderStrategy, private juce::Timer
{
public:
    // Bytes reserved inside the object for the private part, which is never put on the heap.
    static constexpr size_t kPimplStorageSize = 524'288;
    // The exit status of a start that failed.
    static constexpr int kStartupFailedExitStatus = 1;

    explicit Application(CrashReportInfo crashReportInfo);
    ~Application() override;

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    // Quits, or, while a save copies the session's files, quits as soon as the save has ended.
    void systemRequestedQuit() override;

    // RenderStrategy, render thread: the frame's passes for the shown session view.
    void BuildFrameGraph(FrameGraphBuilder& builder, FrameData& frameData) override;

    class Pimpl;

private:
    void timerCallback() override;
    // Shows the start-up failure box and, once it is closed, asks to quit with the failure status.
    void FailStartup(const char* boxText);

    alignas(std::max_align_t) std::byte m_pimplStorage[kPimplStorageSize];
    Pimpl* m_pimpl = nullptr;
};

} // namespace orle
