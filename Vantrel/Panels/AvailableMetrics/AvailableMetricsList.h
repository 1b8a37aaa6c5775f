#pragma once

#include "Layout/StackingViewport.h"
#include "Layout/ViewportWithAutoSize.h"
#include "Panels/AvailableMetrics/ActivityChannelList.h"
#include "Panels/AvailableMetrics/ComponentFolder.h"
#include "Panels/AvailableMetrics/CounterList.h"
#include "Panels/AvailableMetrics/MetricSourceList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orle
{

class Action;
class EventSink;

// The right column of the session view: every activity channel and every counter of the session, each kind in a
// folder with a list box ("ActivitiesList" and "Counters", the names the drop targets recognise). A row is added to
// the timeline with its add button, a double click, or by dragging the selected rows onto the timeline or a counters
// area; the drag's description is the selected ids joined by ",".
//
// Owns the two folders, their models (each with its own copy of the entries) and the scrolling stack that holds the
// folders; points to the event sink (not owned), which receives the actions. GUI thread only. The panel refresh
// hands it each snapshot's lists; a list equal to the one shown changes nothing.
class AvailableMetricsList : public juce::Component, private ViewportWithAutoSize::Listener
{
public:
    // What the two list box models share: the entries, the painting, the rows with their add buttons, the double
    // click and the drag description. The kinds differ only in the action that adds an entry.
    class EntriesListBoxModel : public juce::ListBoxModel
    {
    public:
        // The sink is not owned and must outlive the model.
        explicit EntriesListBoxModel(EventSink* eventSink);

        // Copies entries unless they equal the model's copy; true when they were copied.
        [[nodiscard]] bool Assign(const std::vector<MetricSourceList::Entry>& entries);
        [[nodiscard]] const std::vector<MetricSourceList::Entry>& GetEntries() const { return m_entries; }

        // Posts the action that adds the entry with this id to the timeline.
        void PostAdd(uint16_t id) const;

        int getNumRows() override;
        void paintListBoxItem(int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
        juce::Component* refreshComponentForRow(int rowNumber, bool isRowSelected,
                                                juce::Component* existingComponentToUpdate) override;
        void listBoxItemDoubleClicked(int row, const juce::MouseEvent& event) override;
        juce::var getDragSourceDescription(const juce::SparseSet<int>& rowsToDescribe) override;

    protected:
        [[nodiscard]] virtual std::unique_ptr<Action> MakeAddAction(uint16_t id) const = 0;

    private:
        EventSink* m_eventSink; // not owned
        std::vector<MetricSourceList::Entry> m_entries;
    };

    // Adds a channel as a new activity row.
    class ActivityChannelsListBoxModel final : public EntriesListBoxModel
    {
    public:
        using EntriesListBoxModel::EntriesListBoxModel;

    protected:
        [[nodiscard]] std::unique_ptr<Action> MakeAddAction(uint16_t id) const override;
    };

    // Adds a counter as a new counters row.
    class CountersListBoxModel final : public EntriesListBoxModel
    {
    public:
        using EntriesListBoxModel::EntriesListBoxModel;

    protected:
        [[nodiscard]] std::unique_ptr<Action> MakeAddAction(uint16_t id) const override;
    };

    // The list boxes' names, by which drop targets recognise where a drag comes from.
    static constexpr const char* kChannelsListName = "ActivitiesList";
    static constexpr const char* kCountersListName = "Counters";

    // The sink is not owned and must outlive the list.
    explicit AvailableMetricsList(EventSink& eventSink);
    ~AvailableMetricsList() override;

    AvailableMetricsList(const AvailableMetricsList&) = delete;
    AvailableMetricsList& operator=(const AvailableMetricsList&) = delete;

    // Show these counters (channels); nothing happens when they equal the ones shown, entry by entry.
    void SetCounters(const CounterList& list);
    void SetActivityChannels(const ActivityChannelList& list);

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Public, like the session view's panels, for the session view and the tests.
    ComponentFolder<juce::ListBox> channelsFolder;
    ActivityChannelsListBoxModel channelsModel;
    ComponentFolder<juce::ListBox> countersFolder;
    CountersListBoxModel countersModel;
    StackingViewport stackingViewport;

private:
    void VisibleAreaChanged(ViewportWithAutoSize& viewport, juce::Rectangle<int> newVisibleArea) override;

    // Copies entries into model and resizes and refreshes folder when they differ from what it shows.
    static void ShowEntries(const MetricSourceList& list, EntriesListBoxModel& model,
                            ComponentFolder<juce::ListBox>& folder);

    // Fills what the folders leave free below them.
    juce::Colour m_background;
};

} // namespace orle
