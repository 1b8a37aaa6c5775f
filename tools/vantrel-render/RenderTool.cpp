#include "RenderTool.h"

#include "FixtureFile.h"
#include "ImageFile.h"
#include "InputScript.h"
#include "OffscreenRenderer.h"
#include "RenderCommandLine.h"
#include "RenderSession.h"
#include "RenderTheme.h"

#include "Core/File.h"
#include "Core/String.h"
#include "Data/Store/ProfilerDataServer.h"
#include "Engine/GraphicsEngine.h"
#include "State/StateSnapshot.h"
#include "State/StateTheme.h"
#include "Views/HotPath/ViewHotPath.h"
#include "Views/Input/InputEventDispatcher.h"
#include "Views/Input/InputQueue.h"
#include "Views/ViewLoadProgress.h"
#include "Views/ViewTimeline.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace orle::render_tool
{

namespace
{

// Installs the tool's theme for its lifetime.
class ScopedTheme
{
public:
    ScopedTheme() { StateTheme::SetSource(&m_theme); }
    ~ScopedTheme() { StateTheme::SetSource(nullptr); }

    ScopedTheme(const ScopedTheme&) = delete;
    ScopedTheme& operator=(const ScopedTheme&) = delete;

private:
    RenderTheme m_theme;
};

// The session views, made for the engine and posting to the session's sink.
struct Views
{
    std::unique_ptr<ViewTimeline> timeline;
    std::unique_ptr<ViewHotPath> hotPath;
    std::unique_ptr<ViewLoadProgress> loading;

    // The view the viewer shows for the snapshot: the load progress while a file is read, else the session's view;
    // the command may ask for the load progress at any time.
    [[nodiscard]] VtView& Choose(const StateSnapshot& snapshot, RenderCommand::View asked) const
    {
        if(asked == RenderCommand::View::Loading ||
           DataServerStatus(snapshot.dataServer->status) == DataServerStatus::FileReadingInProgress)
        {
            return *loading;
        }
        if(snapshot.session->view == ViewKind::HotPath)
        {
            return *hotPath;
        }
        return *timeline;
    }
};

// The views' shader folder: the command's, else "Resources/Shaders/" beside the executable, as a folder path.
[[nodiscard]] File FindShaderFolder(const RenderCommand& command)
{
    std::error_code code;
    std::filesystem::path folder = command.shaderFolder;
    if(folder.empty())
    {
        folder = std::filesystem::read_symlink("/proc/self/exe", code).parent_path() / "Resources" / "Shaders";
    }
    std::string path = std::filesystem::absolute(folder, code).lexically_normal().string();
    if(!path.ends_with('/'))
    {
        path += '/';
    }
    return File(path);
}

// Checks the inputs the command names before anything is started; the reason in error.
[[nodiscard]] bool CheckInput(const RenderCommand& command, std::optional<FixtureFile>& fixture, std::string& error)
{
    std::error_code code;
    switch(command.inputKind)
    {
        case RenderCommand::InputKind::Fixture:
            fixture = FixtureFile::Read(command.input, error);
            return fixture.has_value();
        case RenderCommand::InputKind::ChromeTrace:
            if(!std::filesystem::is_regular_file(command.input, code))
            {
                error = "there is no trace file at '" + command.input + "'";
                return false;
            }
            return true;
        case RenderCommand::InputKind::SavedSession:
            if(std::filesystem::is_directory(command.input, code))
            {
                return true;
            }
            if(!std::filesystem::is_regular_file(command.input, code))
            {
                error = "there is no saved session at '" + command.input + "'";
                return false;
            }
            if(File(command.input).GetExtension().ToLowerCase() != String("vtr"))
            {
                error = "a saved session is a .vtr archive or a session folder, and '" + command.input + "' is neither";
                return false;
            }
            return true;
    }
    return false;
}

// A session is saved into a new folder, next to existing ones; the reason in error when it cannot be.
[[nodiscard]] bool CheckSaveFolder(const RenderCommand& command, std::string& error)
{
    if(command.saveSession.empty())
    {
        return true;
    }
    std::error_code code;
    std::filesystem::path folder(command.saveSession);
    if(folder.filename().empty())
    {
        folder = folder.parent_path();
    }
    const std::filesystem::path parent = folder.has_parent_path() ? folder.parent_path() : ".";
    if(std::filesystem::exists(folder, code))
    {
        error = "cannot save the session to '" + command.saveSession + "': it exists already";
        return false;
    }
    if(!std::filesystem::is_directory(parent, code))
    {
        error = "cannot save the session to '" + command.saveSession + "': the folder '" + parent.string() +
                "' does not exist";
        return false;
    }
    return true;
}

// Draws the command's frames and returns the last one's pixels; none with the reason in error.
[[nodiscard]] std::optional<std::vector<uint8_t>> DrawFrames(const RenderCommand& command, const InputScript* script,
                                                             OffscreenRenderer& renderer, RenderSession& session,
                                                             const Views& views, std::string& error)
{
    for(uint32_t frame = 0; frame < command.frames; ++frame)
    {
        const bool last = frame + 1 == command.frames;
        if(last && script != nullptr)
        {
            // The script is played at the view shown with the state of the frame before, as the render thread
            // dispatches a frame's input after the view consumed its snapshot; the actions it posts are applied and
            // their data brought in before the last frame is drawn.
            const StateSnapshot& before = session.TakeRenderSnapshot(command.scale);
            VtView& view = views.Choose(before, command.view);
            view.ConsumeState(before);
            view.SetSize(int32_t(command.width), int32_t(command.height));
            InputQueue queue;
            static_cast<void>(script->Queue(queue));
            InputEventDispatcher dispatcher(view);
            static_cast<void>(dispatcher.DispatchAll(queue));
            if(!session.Settle(error))
            {
                return std::nullopt;
            }
        }
        const StateSnapshot& snapshot = session.TakeRenderSnapshot(command.scale);
        VtView& view = views.Choose(snapshot, command.view);
        view.ConsumeState(snapshot);
        if(!renderer.RenderFrame(view))
        {
            error = "frame " + std::to_string(frame + 1) + " could not be drawn (see the log above)";
            return std::nullopt;
        }
    }
    std::optional<std::vector<uint8_t>> pixels = renderer.ReadPixels();
    if(!pixels)
    {
        error = "the picture could not be read back from the GPU (see the log above)";
    }
    return pixels;
}

// Everything from the engine on; the picture's pixels, or none with the reason in error.
[[nodiscard]] std::optional<std::vector<uint8_t>>
Render(const RenderCommand& command, std::optional<FixtureFile> fixture, const InputScript* script, std::string& error)
{
    std::unique_ptr<OffscreenRenderer> renderer =
        OffscreenRenderer::Open(command.width, command.height, command.scale, FindShaderFolder(command), error);
    if(renderer == nullptr)
    {
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> pixels;
    {
        // The session and the views hold GPU resources: both go before the engine closes.
        std::unique_ptr<RenderSession> session =
            RenderSession::Open(command, std::move(fixture), renderer->GetEngine().GetTransferManager(), error);
        Views views;
        if(session != nullptr)
        {
            views.timeline = ViewTimeline::Create(renderer->GetEngine(), &session->GetSink());
            views.hotPath = std::make_unique<ViewHotPath>(&session->GetSink());
            views.loading = std::make_unique<ViewLoadProgress>(&session->GetSink());
            if(views.timeline == nullptr)
            {
                error = "the timeline view could not be made (see the log above)";
            }
            else if(session->WaitForLoad(error) && session->PostLayout(command, error) && session->Settle(error))
            {
                pixels = DrawFrames(command, script, *renderer, *session, views, error);
            }
        }
        views = Views();
        if(session != nullptr && !session->Close(pixels ? command.saveSession : std::string(), error))
        {
            pixels.reset();
        }
        session.reset();
    }
    const std::vector<std::string> validationErrors = renderer->Close();
    if(!validationErrors.empty())
    {
        error = "the Vulkan validation layer reported " + std::to_string(validationErrors.size()) +
                " errors, the first: " + validationErrors.front();
        return std::nullopt;
    }
    return pixels;
}

} // namespace

int RenderTool::Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    std::string error;
    const std::optional<RenderCommand> command = RenderCommandLine::Parse(arguments, error);
    if(!command)
    {
        err << "vantrel-render: " << error << ".\n\n" << RenderCommandLine::GetUsage();
        return kExitUsage;
    }
    if(command->mode == RenderCommand::Mode::Help)
    {
        out << RenderCommandLine::GetUsage();
        return kExitSuccess;
    }

    std::optional<FixtureFile> fixture;
    std::optional<InputScript> script;
    if(!ImageFile::CanCreate(command->output, error) || !CheckSaveFolder(*command, error) ||
       !CheckInput(*command, fixture, error) ||
       (!command->script.empty() && !(script = InputScript::Read(command->script, error))))
    {
        err << "vantrel-render: " << error << ".\n";
        return kExitFailure;
    }

    const ScopedTheme theme;
    const std::optional<std::vector<uint8_t>> pixels =
        Render(*command, std::move(fixture), script ? &*script : nullptr, error);
    const ImageFile::Format format =
        command->format == RenderCommand::ImageFormat::Png ? ImageFile::Format::Png : ImageFile::Format::Tiff;
    if(!pixels || !ImageFile::Write(command->output, format, command->width, command->height, *pixels, error))
    {
        err << "vantrel-render: " << error << ".\n";
        return kExitFailure;
    }
    out << "Wrote " << command->output << " (" << command->width << "x" << command->height << ").\n";
    return kExitSuccess;
}

} // namespace orle::render_tool
