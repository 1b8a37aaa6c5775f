/*
 * Test doubles for the event layer. RecordingSink keeps every posted event and action so tests can
 * inspect what code posted. RecordingHandler turns each UIEventHandler call into one line of text,
 * so a whole drain compares as a list of strings, and Describe renders an AvailableDataSource for
 * those lines.
 */
#pragma once

#include "App/EventSink.h"
#include "App/UIEventHandler.h"
#include "App/UIEvents.h"
#include "State/Action.h"

#include <memory>
#include <string>
#include <vector>

namespace orle::events_test
{

// A sink that keeps what it is given, for code that posts.
class RecordingSink final : public EventSink
{
public:
    void Post(std::unique_ptr<UIEvent> event) override { m_events.push_back(std::move(event)); }
    // Actions are kept only so they stay alive; no getter exposes them.
    void PostAction(std::unique_ptr<Action> action) override { m_actions.push_back(std::move(action)); }

    // Ownership stays with the sink; tests reach the concrete event through dynamic_cast on the
    // stored pointers.
    [[nodiscard]] const std::vector<std::unique_ptr<UIEvent>>& GetEvents() const { return m_events; }

private:
    std::vector<std::unique_ptr<UIEvent>> m_events;
    std::vector<std::unique_ptr<Action>> m_actions;
};

// A short text naming a source, for comparing lists of handled events.
[[nodiscard]] inline std::string Describe(const AvailableDataSource& source)
{
    // The kind prints as its integer, followed by path, application name, host name and endpoint
    // key run together with no separator; a TraceFile source at "/traces/t.json" with the rest
    // empty gives "1 /traces/t.json".
    return std::to_string(int32_t(source.kind)) + " " + source.path + source.applicationName + source.hostName +
           source.endpoint.key;
}

// Writes one line per handler call, in call order (GUI thread only, like the handler itself).
class RecordingHandler : public UIEventHandler
{
public:
    void OnLaunchSampler(const SourceSelectionLaunchSampler&) override { m_calls.push_back("LaunchSampler"); }
    void OnToggleExampleRunning(const SourceSelectionToggleExampleRunning&) override
    {
        m_calls.push_back("ToggleExampleRunning");
    }
    void OnTraceFileDeleted(const SourceSelectionTraceFileDeleted& event) override
    {
        m_calls.push_back("TraceFileDeleted " + event.path);
    }
    void OnSelectionCompleted(const SourceSelectionCompleted& event) override
    {
        m_calls.push_back("SelectionCompleted " + Describe(event.source));
    }
    void OnSamplingStarted(const RESTSamplingStarted& event) override
    {
        m_calls.push_back("SamplingStarted " + event.endpoint.key + " " + event.applicationName);
    }
    void OnDisconnectSession(const MenuDisconnectSession&) override { m_calls.push_back("DisconnectSession"); }
    void OnCloseSession(const MenuCloseSession&) override { m_calls.push_back("CloseSession"); }
    void OnVulkanViewChanged(const TimelineVulkanViewChanged& event) override
    {
        // GfxOutputID{3, 2} gives "3/2": index, then generation.
        m_calls.push_back("VulkanViewChanged " + std::to_string(event.outputID.index) + "/" +
                          std::to_string(event.outputID.generation));
    }
    void OnPreferencesChanged(const PreferencesWindowChanged&) override { m_calls.push_back("PreferencesChanged"); }
    void OnSaveSession(const SaveSessionDialogSave& event) override
    {
        // The archive flag picks the suffix, so SaveSessionDialogSave("capture", true) records
        // "SaveSession capture archive".
        m_calls.push_back("SaveSession " + event.name + (event.archive ? " archive" : " folder"));
    }
    // One "Drained" per DrainEvents call, after the events of that drain.
    void OnEventsDrained() override { m_calls.push_back("Drained"); }

    [[nodiscard]] const std::vector<std::string>& GetCalls() const { return m_calls; }

private:
    std::vector<std::string> m_calls;
};

} // namespace orle::events_test
