/*
 * Loads one input into a new session store in a temporary folder and drives the viewer's
 * StateController by hand, so its snapshots can be drawn without a window. Open makes the folder,
 * the store, the import server chosen by the input kind, and the controller. WaitForLoad and
 * Settle then call Update in a polling loop until the working snapshot holds the data its request
 * asks for. PostLayout posts the size, rows, view, tool, visibility and span actions through the
 * sink, and TakeRenderSnapshot readies the newest snapshot for drawing. Close stops the
 * controller, destroys controller, server and store, optionally copies the session out, and
 * deletes the folder; the sink's controller pointer is cleared there, so later actions are
 * dropped.
 */
#include "RenderSession.h"

#include "FixtureDataServer.h"

#include "Data/Import/ProfilerOutputCTraceClient.h"
#include "Data/Import/ProfilerOutputVtTrace.h"
#include "Data/Store/HotPath.h"
#include "Data/Store/ProfilerData.h"
#include "Data/Store/SessionRecords.h"
#include "State/ActionChangeView.h"
#include "State/ActionChangeWidget.h"
#include "State/AddActivityChannelMetric.h"
#include "State/AddCountersMetric.h"
#include "State/AdjustTimespan.h"
#include "State/ChangeFlowVisibility.h"
#include "State/ChangeMarkerVisibility.h"
#include "State/HotPathSpan.h"
#include "State/SetTimelineSize.h"
#include "State/StateController.h"
#include "State/ViewerClock.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>

namespace orle::render_tool
{

namespace
{

// The pause between polling steps in WaitForLoad and Settle, so the loops do not run flat out
// between Update calls.
constexpr std::chrono::milliseconds kStepPause{2};

// The request the controller hands the data server for the working snapshot (its data request step).
[[nodiscard]] DataRequest ExpectedRequest(const StateSnapshot& snapshot)
{
    // IsSettled compares this with the request the reader last got. The span, the ids and their
    // order (every counter id row by row, then every channel id row by row) must therefore follow
    // the controller's own request step, or the session never counts as settled. The span is
    // computed from the viewer clock at each call.
    DataRequest request;
    request.span = snapshot.timeline->GetVisibleSpan(ViewerClock::Now(), snapshot.clockOffset);
    for(const Metric& row : snapshot.session->metrics->rows)
    {
        if(const Metric::CounterIds* counters = row.GetCounterIds())
        {
            request.counterIds.insert(request.counterIds.end(), counters->begin(), counters->end());
        }
    }
    for(const Metric& row : snapshot.session->metrics->rows)
    {
        if(const uint16_t* channelId = row.GetChannelId())
        {
            request.channelIds.push_back(*channelId);
        }
    }
    request.markersWanted = snapshot.timeline->markersVisible;
    return request;
}

// "its <what>: 1, 2, 5", or "no <what>".
[[nodiscard]] std::string ListIds(const char* what, const std::set<uint16_t>& ids)
{
    // Used in the --rows errors to list what the session does have. A set iterates in ascending
    // order, so {5, 1, 2} reads "its channels: 1, 2, 5"; the first id gets a space after the colon
    // and each later one a comma.
    if(ids.empty())
    {
        return std::string("no ") + what;
    }
    std::string text = std::string("its ") + what + ":";
    for(const uint16_t id : ids)
    {
        text += (text.back() == ':' ? " " : ", ") + std::to_string(id);
    }
    return text;
}

[[nodiscard]] bool IsLoaded(const StateSnapshot& snapshot)
{
    // FileChanged counts as loaded as well as FileLoaded.
    const auto status = DataServerStatus(snapshot.dataServer->status);
    return status == DataServerStatus::FileLoaded || status == DataServerStatus::FileChanged;
}

} // namespace

// UI events have no receiver here and are dropped; only actions reach the controller.
void RenderSession::ControllerSink::Post(std::unique_ptr<UIEvent> /*event*/) {}

void RenderSession::ControllerSink::PostAction(std::unique_ptr<Action> action)
{
    // Close clears the pointer, so an action posted after it is dropped instead of reaching a
    // destroyed controller.
    if(controller != nullptr)
    {
        controller->PushAction(std::move(action));
    }
}

std::unique_ptr<RenderSession> RenderSession::Open(const RenderCommand& command, std::optional<FixtureFile> fixture,
                                                   TransferManager* transfers, std::string& error)
{
    // When a step below fails, returning nullptr destroys this object, and its destructor's Close
    // removes whatever temporary folder was already made.
    std::unique_ptr<RenderSession> session(new RenderSession());
    std::error_code code;
    std::string pattern = (std::filesystem::temp_directory_path(code) / "vantrel-render-XXXXXX").string();
    // mkdtemp writes the name it made over the XXXXXX in the buffer, so pattern then holds the
    // created folder's path.
    if(code || mkdtemp(pattern.data()) == nullptr)
    {
        error = "no temporary folder could be made for the session store";
        return nullptr;
    }
    // Paths ending in '/' name folders here, which is why the folder gets one; the store lives in
    // its "session/" subfolder, which Close copies from.
    session->m_folder = pattern + "/";
    session->m_store = ProfilerData::Create(File(session->m_folder + "session/"));
    if(session->m_store == nullptr)
    {
        error = "no session store could be made in '" + session->m_folder + "' (see the log above)";
        return nullptr;
    }

    ProfilerData& store = *session->m_store;
    switch(command.inputKind)
    {
        case RenderCommand::InputKind::Fixture:
            // For a Fixture input the caller must pass a fixture holding a value; it is moved out
            // here.
            session->m_server = FixtureDataServer::Create(transfers, store, File(command.input), std::move(*fixture));
            break;
        case RenderCommand::InputKind::ChromeTrace:
            session->m_server = ProfilerOutputCTraceClient::Create(transfers, store, File(command.input));
            break;
        case RenderCommand::InputKind::SavedSession:
        {
            // A session folder is named by a path ending in '/'.
            std::string path = command.input;
            if(std::filesystem::is_directory(path, code) && !path.ends_with('/'))
            {
                path += '/';
            }
            session->m_server = ProfilerOutputVtTrace::Create(transfers, store, File(path));
            break;
        }
    }
    if(session->m_server == nullptr)
    {
        error = "the input '" + command.input + "' cannot be opened (see the log above)";
        return nullptr;
    }
    session->m_controller =
        std::make_unique<StateController>(store, *session->m_server, session->m_refresh, command.input);
    // The sink is wired only once the controller exists, so actions cannot reach it before then.
    session->m_sink.controller = session->m_controller.get();
    return session;
}

RenderSession::~RenderSession()
{
    if(!m_closed)
    {
        // Closing without a save folder and dropping any error, so the temporary folder is removed
        // on every way out, Open's failures included.
        std::string ignored;
        static_cast<void>(Close({}, ignored));
    }
}

bool RenderSession::WaitForLoad(std::string& error)
{
    // kSettleTimeoutMs is in milliseconds, as the message's division by 1000 shows. Settle starts
    // its own deadline, so loading and settling together can take up to twice this.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettleTimeoutMs);
    while(std::chrono::steady_clock::now() < deadline)
    {
        m_controller->Update();
        const auto status = DataServerStatus(m_controller->GetWorkingSnapshot().dataServer->status);
        // A failed read ends the wait at once instead of running out the clock.
        if(status == DataServerStatus::FileReadingFailed)
        {
            error = "the input '" + m_controller->GetWorkingSnapshot().dataServer->name +
                    "' could not be read (see the log above)";
            return false;
        }
        if(IsLoaded(m_controller->GetWorkingSnapshot()))
        {
            // The session's tables come with the first snapshot the server builds after the load.
            return Settle(error);
        }
        std::this_thread::sleep_for(kStepPause);
    }
    error = "reading the input took longer than " + std::to_string(kSettleTimeoutMs / 1000) + " seconds";
    return false;
}

bool RenderSession::PostLayout(const RenderCommand& command, std::string& error)
{
    const StateSnapshot& working = m_controller->GetWorkingSnapshot();
    // Sets keep the ids sorted and unique. The default rows therefore come out as channels in
    // ascending id, then counters in ascending id, and the --rows checks are plain lookups.
    std::set<uint16_t> channels;
    for(const LiveChannelRecord& channel : working.reader.GetChannelTable())
    {
        channels.insert(channel.channelId);
    }
    std::set<uint16_t> counters;
    for(const LiveCounterRecord& counter : working.reader.GetCounterTable())
    {
        counters.insert(counter.counterId);
    }

    std::vector<RenderCommand::Row> rows;
    // Rows from the command line are only checked against the session's tables here. The first
    // unknown channel or counter stops the layout, and the error names the ids that do exist.
    if(command.rows)
    {
        rows = *command.rows;
        for(const RenderCommand::Row& row : rows)
        {
            if(row.channelId && !channels.contains(*row.channelId))
            {
                error = "--rows: the session has no channel " + std::to_string(*row.channelId) + " (" +
                        ListIds("channels", channels) + ")";
                return false;
            }
            for(const uint16_t counterId : row.counterIds)
            {
                if(!counters.contains(counterId))
                {
                    error = "--rows: the session has no counter " + std::to_string(counterId) + " (" +
                            ListIds("counters", counters) + ")";
                    return false;
                }
            }
        }
    }
    else
    {
        for(const uint16_t channelId : channels)
        {
            rows.push_back({channelId, {}});
        }
        for(const uint16_t counterId : counters)
        {
            rows.push_back({std::nullopt, {counterId}});
        }
    }

    // This method only posts actions and does not wait for them. The logical size truncates: 1280
    // by 720 at scale 1.5 becomes 853 by 480.
    EventSink& sink = GetSink();
    // The timeline component's size, in logical pixels, as the viewer's panel reports it.
    sink.PostAction(std::make_unique<SetTimelineSize>(int32_t(float(command.width) / command.scale),
                                                      int32_t(float(command.height) / command.scale)));
    // The rows get their ids here, so that a counters row can be named while it is filled; nothing else adds rows.
    int32_t rowId = working.nextMetricId;
    // Each row takes one id, counting up from the working snapshot's nextMetricId. Every counter
    // of a counters row is added under that same id, so "counters:4+7" makes one row holding both.
    for(const RenderCommand::Row& row : rows)
    {
        if(row.channelId)
        {
            sink.PostAction(std::make_unique<AddActivityChannelMetric>(*row.channelId, rowId));
        }
        for(const uint16_t counterId : row.counterIds)
        {
            sink.PostAction(std::make_unique<AddCountersMetric>(counterId, 0, rowId));
        }
        ++rowId;
    }
    // The view first: switching to the hot path would otherwise replace a measure tool asked for.
    if(command.view == RenderCommand::View::HotPath)
    {
        sink.PostAction(std::make_unique<ActionChangeView>(ViewKind::HotPath));
    }
    sink.PostAction(std::make_unique<ActionChangeWidget>(command.tool));
    sink.PostAction(std::make_unique<ChangeFlowVisibility>(command.flows));
    sink.PostAction(std::make_unique<ChangeMarkerVisibility>(command.markers));
    // Without --span no AdjustTimespan is posted, and the session keeps the span it shows once
    // loaded.
    if(command.span)
    {
        sink.PostAction(std::make_unique<AdjustTimespan>(command.span->begin, command.span->end));
    }
    // True even with no rows at all, as when a session without channels or counters gives an empty
    // default list.
    return true;
}

bool RenderSession::Settle(std::string& error)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettleTimeoutMs);
    while(std::chrono::steady_clock::now() < deadline)
    {
        m_controller->Update();
        if(IsSettled())
        {
            return true;
        }
        std::this_thread::sleep_for(kStepPause);
    }
    error = "the session's data did not arrive within " + std::to_string(kSettleTimeoutMs / 1000) + " seconds";
    return false;
}

bool RenderSession::IsSettled() const
{
    const StateSnapshot& working = m_controller->GetWorkingSnapshot();
    // Settled means the data for the current layout has arrived: the server has loaded, the reader
    // is complete, and its request equals the one the current snapshot calls for. Rows or a span
    // posted since the last request therefore keep this false.
    if(!IsLoaded(working) || working.reader.IsIncomplete() || working.reader.GetRequest() != ExpectedRequest(working))
    {
        return false;
    }
    if(working.session->view != ViewKind::HotPath)
    {
        return true;
    }
    // Without data there is no hot path to wait for.
    const std::optional<Timespan> span = FindHotPathSpan(working);
    if(!span)
    {
        return true;
    }
    // In the hot path view the hot path must also be built for exactly the span FindHotPathSpan
    // gives now and hold a root for each requested channel. A hot path from an earlier span, or
    // one missing a channel, keeps the wait going.
    const std::shared_ptr<const HotPath>& hotPath = working.hotPath->hotPath;
    if(hotPath == nullptr || hotPath->GetSpan() != *span)
    {
        return false;
    }
    const std::vector<uint16_t>& channelIds = working.reader.GetRequest().channelIds;
    return std::all_of(channelIds.begin(), channelIds.end(),
                       [&](uint16_t channelId) { return hotPath->GetRoots().contains(channelId); });
}

const StateSnapshot& RenderSession::TakeRenderSnapshot(float pixelScale)
{
    // The newest snapshot is dereferenced directly, so one must already have been published to the
    // render slot.
    StateSnapshot& snapshot = *m_controller->GetRenderSlot().TakeNewest();
    // In the render thread's order: the scale of 1 first, the visible span, then the output's scale.
    snapshot.pixelScale = 1.0f;
    snapshot.visibleSpan = snapshot.timeline->GetVisibleSpan(ViewerClock::Now(), snapshot.clockOffset);
    snapshot.pixelScale = pixelScale;
    snapshot.renderReady = true;
    return snapshot;
}

bool RenderSession::Close(const std::string& saveFolder, std::string& error)
{
    // Order matters here. The sink is cut first so nothing new reaches the controller, and the
    // controller is stopped and waited for without a time limit. Controller, server and store are
    // then destroyed in that order, and the store is released before its folder is copied.
    m_closed = true;
    m_sink.controller = nullptr;
    if(m_controller != nullptr)
    {
        static_cast<void>(m_controller->StopAndWait(Thread::kNoTimeout));
    }
    m_controller.reset();
    m_server.reset();
    const bool hadStore = m_store != nullptr;
    m_store.reset();
    bool saved = true;
    if(!saveFolder.empty())
    {
        std::error_code code;
        // create_directory gives false when the folder already exists, so saving needs a new
        // folder. Without a store there is nothing to copy and the save fails.
        saved = hadStore && std::filesystem::create_directory(saveFolder, code);
        if(saved)
        {
            std::filesystem::copy(m_folder + "session/", saveFolder, std::filesystem::copy_options::recursive, code);
            saved = !code;
        }
        if(!saved)
        {
            error = "the session could not be saved to '" + saveFolder + "'" + (code ? ": " + code.message() : "");
        }
    }
    // The temporary folder goes whether or not the save worked; m_folder is empty only when Open
    // never made it.
    if(!m_folder.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    // True when no save was asked for.
    return saved;
}

} // namespace orle::render_tool
