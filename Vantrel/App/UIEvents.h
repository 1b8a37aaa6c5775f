#pragma once

#include "App/AvailableDataSource.h"
#include "App/UIEvent.h"
#include "Data/Live/HostAddress.h"
#include "Engine/Outputs/GfxOutputID.h"

#include <string>
#include <utility>
#include <vector>

namespace orle
{

// The global events the application's dispatcher handles. Each is posted by one class; where that class is written
// later, the event lives here and its owner names it with a member alias (SourceSelectionView::SelectionCompleted
// is SourceSelectionCompleted), so that posters and the dispatcher share one definition.

// The command-line parameters of the viewer, without the program path; posted once at start-up when there are any.
struct CLICommand : UIEvent
{
    std::vector<std::string> arguments;

    CLICommand() = default;
    explicit CLICommand(std::vector<std::string> commandArguments)
        : arguments(std::move(commandArguments))
    {
    }
};

struct SourceSelectionLaunchSampler : UIEvent
{
};

struct SourceSelectionToggleExampleRunning : UIEvent
{
};

struct SourceSelectionTraceFileDeleted : UIEvent
{
    std::string path;

    SourceSelectionTraceFileDeleted() = default;
    explicit SourceSelectionTraceFileDeleted(std::string deletedPath)
        : path(std::move(deletedPath))
    {
    }
};

// Opens the source: a choice in the source selection, or a saved session named on the command line.
struct SourceSelectionCompleted : UIEvent
{
    AvailableDataSource source;

    SourceSelectionCompleted() = default;
    explicit SourceSelectionCompleted(AvailableDataSource selectedSource)
        : source(std::move(selectedSource))
    {
    }
};

// Posted on the REST server's thread when a sampling session's TCP output has started.
struct RESTSamplingStarted : UIEvent
{
    HostAddress endpoint;
    std::string applicationName;

    RESTSamplingStarted() = default;
    RESTSamplingStarted(HostAddress samplingEndpoint, std::string samplingApplicationName)
        : endpoint(std::move(samplingEndpoint))
        , applicationName(std::move(samplingApplicationName))
    {
    }
};

struct MenuDisconnectSession : UIEvent
{
};

struct MenuCloseSession : UIEvent
{
};

struct TimelineVulkanViewChanged : UIEvent
{
    GfxOutputID outputID;

    TimelineVulkanViewChanged() = default;
    explicit TimelineVulkanViewChanged(GfxOutputID viewOutputID)
        : outputID(viewOutputID)
    {
    }
};

struct PreferencesWindowChanged : UIEvent
{
};

struct SaveSessionDialogSave : UIEvent
{
    std::string name;
    bool archive = false;

    SaveSessionDialogSave() = default;
    SaveSessionDialogSave(std::string sessionName, bool saveAsArchive)
        : name(std::move(sessionName))
        , archive(saveAsArchive)
    {
    }
};

} // namespace orle
