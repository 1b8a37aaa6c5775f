#pragma once

#include "App/AvailableDataSource.h"
#include "App/UIEvents.h"
#include "Components/ComponentFileDropTarget.h"
#include "Core/CompareHelper.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace orle
{

// One row of the source tree: a copy of its source, painted with the source's name and where it runs.
class TreeViewItemDataSource : public juce::TreeViewItem
{
public:
    // Told of what the user does with a row; the source selection view.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void OnItemSelectionChanged() = 0;
        virtual void OnItemDoubleClicked() = 0;
        virtual void OnItemRightClicked() = 0;
    };

    TreeViewItemDataSource(Listener& listener, AvailableDataSource source);

    [[nodiscard]] const AvailableDataSource& GetSource() const { return source; }
    // The width the row needs to show both its texts whole.
    [[nodiscard]] int GetRequiredWidth() const;

    bool mightContainSubItems() override { return false; }
    int getItemHeight() const override { return 24; }
    bool canBeSelected() const override { return true; }
    void paintItem(juce::Graphics& g, int width, int height) override;
    void itemClicked(const juce::MouseEvent& event) override;
    void itemDoubleClicked(const juce::MouseEvent& event) override;
    void itemSelectionChanged(bool isNowSelected) override;

private:
    Listener* listener; // not owned; the view outlives its rows
    AvailableDataSource source;
    juce::Font font;
};

// The main window's content while no session is open: the programs found on this host and on others and the saved
// sessions as a tree, "GO!", "Open Sampler", the example program's button and "Import Trace" (a file dialog, or a
// recently imported file). A single ".json" file dropped on it is imported too. It decides nothing itself: every
// choice is posted to the event sink of the nearest enclosing component that is one (the main window).
//
// GUI thread only.
class SourceSelectionView : public ComponentFileDropTarget,
                            public juce::Button::Listener,
                            public TreeViewItemDataSource::Listener,
                            public juce::Timer
{
public:
    using LaunchSampler = SourceSelectionLaunchSampler;
    using ToggleExampleRunning = SourceSelectionToggleExampleRunning;
    using TraceFileDeleted = SourceSelectionTraceFileDeleted;
    using SelectionCompleted = SourceSelectionCompleted;

    SourceSelectionView();
    ~SourceSelectionView() override;

    // Shows the list: sorted (trace files last, in their order), rows kept for entries equal to the shown ones, so
    // that selection and scroll position survive a refresh.
    void SetDataSources(std::vector<AvailableDataSource> sources);
    // Empties the list and the tree; the main window calls it each time it shows the view.
    void ClearSources();
    // "GO!" is enabled, in the theme's good colour, while a row is selected.
    void UpdateStartButton();

    // The sources as shown, sorted.
    [[nodiscard]] const std::vector<AvailableDataSource>& GetDataSources() const { return dataSources; }

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    void buttonClicked(juce::Button* button) override;
    void timerCallback() override;

    void OnItemSelectionChanged() override;
    void OnItemDoubleClicked() override;
    void OnItemRightClicked() override;

    // The invisible root of the tree; its sub-items are the rows.
    class ItemContainer : public juce::TreeViewItem
    {
    public:
        bool mightContainSubItems() override { return true; }
        void paintItem(juce::Graphics&, int, int) override {}
    };

    // Offers dragged files to the view behind it.
    class TreeViewNoFileDrag : public juce::TreeView
    {
    public:
        bool isInterestedInFileDrag(const juce::StringArray&) override { return false; }
    };

    ItemContainer rootItem;
    TreeViewNoFileDrag tree;
    // Chooses between the scanning animation and "Networking Disabled"; written by the application.
    bool networkingEnabled = true;
    juce::Label scanLabel;
    int scanStep = 0;
    juce::TextButton samplerButton;
    juce::TextButton exampleButton;
    juce::TextButton importButton;
    juce::TextButton startButton;
    juce::Colour defaultStartButtonColour;
    bool exampleRunning = false;
    std::vector<AvailableDataSource> dataSources;
};

} // namespace orle
