#pragma once

#include "App/EventSink.h"
#include "App/UIEvent.h"
#include "State/Action.h"
#include "Windows/MainWindow/MainWindowHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>
#include <vector>

namespace orle::mainwindow_test
{

// The application's event sink as the window sees it: keeps every event and action posted, in order.
class RecordingSink final : public EventSink
{
public:
    void Post(std::unique_ptr<UIEvent> event) override { events.push_back(std::move(event)); }
    void PostAction(std::unique_ptr<Action> action) override { actions.push_back(std::move(action)); }

    std::vector<std::unique_ptr<UIEvent>> events;
    std::vector<std::unique_ptr<Action>> actions;
};

// A window of the application's that the menu shows: an empty component on the desktop, hidden until shown.
class HostWindow final : public juce::Component
{
public:
    HostWindow()
    {
        addToDesktop(0);
        setBounds(0, 0, 100, 100);
    }
};

// The application as the menu sees it: the preferences window and the save dialog exist (unless a test removes
// them), and every request is recorded.
class TestHost final : public MainWindowHost
{
public:
    juce::Component* GetPreferencesWindow() override { return preferencesWindow; }

    juce::Component* PrepareSaveSessionDialog(bool disconnectNote) override
    {
        disconnectNotes.push_back(disconnectNote);
        return saveDialog;
    }

    void CheckForUpdates() override { ++updateChecks; }

    HostWindow preferences;
    HostWindow save;
    juce::Component* preferencesWindow = &preferences;
    juce::Component* saveDialog = &save;
    std::vector<bool> disconnectNotes;
    int updateChecks = 0;
};

} // namespace orle::mainwindow_test
