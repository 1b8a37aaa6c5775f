#pragma once

#include "FixtureFile.h"
#include "RenderCommandLine.h"

#include "App/EventSink.h"
#include "State/AsyncUpdateTrigger.h"

#include <memory>
#include <optional>
#include <string>

namespace orle
{
class ProfilerData;
class ProfilerDataServerFile;
class StateController;
struct StateSnapshot;
class TransferManager;
} // namespace orle

namespace orle::render_tool
{

// One session as a render sees it: a session store in a temporary folder of its own, the data server that fills it
// from the input (the fixture server, the Chrome-trace importer or the saved-session reader), and the viewer's
// state controller over both, whose steps the render runs itself (Settle) instead of on the controller's thread, so
// that every picture shows a state the controller has fully reached. Actions reach the controller through the
// session's event sink (GetSink), as they do in the viewer.
//
// Owns the folder, the store, the server and the controller; the store's GPU uploads go through the engine's
// transfer manager (not owned, outliving the session). Used by one thread; Close (or the destructor) must run before
// the engine goes, since snapshots hold GPU buffers.
class RenderSession
{
public:
    // The longest a load or a step's data may take before the render gives up.
    static constexpr int64_t kSettleTimeoutMs = 120'000;

    // Starts the load of the command's input. Null with the reason in error when the store cannot be created; a
    // fixture is given already read.
    [[nodiscard]] static std::unique_ptr<RenderSession> Open(const RenderCommand& command,
                                                             std::optional<FixtureFile> fixture,
                                                             TransferManager* transfers, std::string& error);
    ~RenderSession();

    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

    // Runs controller steps until the load has ended and the first data of the loaded session is in: false with the
    // reason in error when the input could not be read.
    [[nodiscard]] bool WaitForLoad(std::string& error);

    // Posts what the command asks for: the timeline's size in logical pixels, the metric rows (by default every
    // channel, then each counter in its own row), the tool, the flow and marker flags, the paused span and the view.
    // False with the reason in error when a row names a channel or counter the session lacks.
    [[nodiscard]] bool PostLayout(const RenderCommand& command, std::string& error);

    // Runs controller steps until the posted actions are applied, the data server has delivered the data they
    // request and, in the hot-path view, the hot path of the visible span is computed. False with the reason in
    // error when that takes longer than kSettleTimeoutMs.
    [[nodiscard]] bool Settle(std::string& error);

    // The newest published snapshot of the render thread's slot, with the render thread's fields filled in as the
    // viewer's render thread fills them: the visible span by the timeline's rule and the output's pixel scale.
    [[nodiscard]] const StateSnapshot& TakeRenderSnapshot(float pixelScale);

    // The sink the views post their actions to.
    [[nodiscard]] EventSink& GetSink() { return m_sink; }

    // Destroys the controller, the server and the store, then the temporary folder. With saveFolder given, the
    // closed store's files are first copied there as a session folder (the folder is made; it must not exist);
    // false with the reason in error when that fails. Only once.
    [[nodiscard]] bool Close(const std::string& saveFolder, std::string& error);

private:
    // Hands actions to the controller; the GUI's events have no receiver here and are dropped.
    class ControllerSink final : public EventSink
    {
    public:
        void Post(std::unique_ptr<UIEvent> event) override;
        void PostAction(std::unique_ptr<Action> action) override;

        StateController* controller = nullptr; // not owned
    };

    // The GUI refresh the controller triggers after each step; there are no panels to refresh.
    class NoRefresh final : public AsyncUpdateTrigger
    {
    public:
        void TriggerAsyncUpdate() override {}
    };

    RenderSession() = default;

    // Whether the working snapshot holds everything the views will draw from.
    [[nodiscard]] bool IsSettled() const;

    std::string m_folder; // ends in '/'; removed with everything in it by Close
    std::unique_ptr<ProfilerData> m_store;
    std::unique_ptr<ProfilerDataServerFile> m_server;
    std::unique_ptr<StateController> m_controller;
    NoRefresh m_refresh;
    ControllerSink m_sink;
    bool m_closed = false;
};

} // namespace orle::render_tool
