#pragma once

#include "App/AvailableDataSource.h"
#include "App/UIEvents.h"
#include "Components/ComponentFileDropTarget.h"
#include "Core/CompareHelper.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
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
// GUI thread only. The popup menus and the file dialog run modally (JUCE's modal loops are enabled in the viewer);
// the menu and file chooser runners are the seams through which tests choose without them.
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

    // Shows the menu with the options and returns the chosen item id, 0 when the menu was dismissed.
    using MenuRunner = std::function<int(juce::PopupMenu& menu, const juce::PopupMenu::Options& options)>;
    // What the file dialog of "Import Trace" asks for.
    struct FileRequest
    {
        juce::String title;
        juce::File startFolder; // no folder when the documents folder cannot be found
        juce::String filters;
    };
    // Asks for one file to open and returns its full path, nothing when the dialog was cancelled.
    using FileChooserRunner = std::function<std::optional<juce::String>(const FileRequest& request)>;

    // Replace the modal popup menu and the modal file dialog; an empty runner restores them.
    void SetMenuRunner(MenuRunner runner);
    void SetFileChooserRunner(FileChooserRunner runner);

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

private:
    // Hands event to the nearest enclosing event sink; without one it is dropped.
    void Post(std::unique_ptr<UIEvent> event) const;
    [[nodiscard]] int RunMenu(juce::PopupMenu& menu, const juce::PopupMenu::Options& options) const;
    [[nodiscard]] TreeViewItemDataSource* GetRow(int index) const;
    [[nodiscard]] const TreeViewItemDataSource* GetFirstSelectedRow() const;
    // Scrolls the row of source into view once the tree has placed its rows.
    void ScrollToRowLater(const AvailableDataSource& source);
    void OnImportClicked();
    // Lists path as a trace file until the next refresh and asks for it to be opened.
    void ImportTraceFile(const juce::String& path);

    MenuRunner m_menuRunner;
    FileChooserRunner m_fileChooserRunner;
};

} // namespace orle
