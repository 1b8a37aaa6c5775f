#pragma once

#include "State/HotPathSelectionState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orle
{

struct StateSnapshot;

// The selection panel of the hot-path view: the selected node's call stack (the node first, then every node
// enclosing it) with its shares of the time drawn as bars in the table "Stack", and the node's direct children with
// their share of it in the table "Children".
//
// Owns both tables and their models; each model keeps its own copy of the selection, and the panel holds the
// published selection it was built from (shared; a published state is never written again) only to notice a new
// one. GUI thread only. A snapshot with the same selection object costs one pointer comparison; a new object (a new
// click) rebuilds both models and clears the row selections.
class ComponentSelectionHotPath : public juce::Component
{
public:
    // Rows of the stack: name, share of the channel's total, and the shares of the node's time spent in its children
    // and in itself, with bars.
    class StackModel : public juce::TableListBoxModel
    {
    public:
        explicit StackModel(const HotPathSelectionState& state);
        ~StackModel() override;

        int getNumRows() override;
        void paintRowBackground(juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
        void paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height,
                       bool rowIsSelected) override;

    private:
        HotPathSelectionState m_state;
    };

    // Rows of the children: name and share of the selected node's time, with a bar.
    class ChildrenModel : public juce::TableListBoxModel
    {
    public:
        explicit ChildrenModel(const HotPathSelectionState& state);
        ~ChildrenModel() override;

        int getNumRows() override;
        void paintRowBackground(juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
        void paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height,
                       bool rowIsSelected) override;

    private:
        HotPathSelectionState m_state;
    };

    ComponentSelectionHotPath();
    ~ComponentSelectionHotPath() override;

    ComponentSelectionHotPath(const ComponentSelectionHotPath&) = delete;
    ComponentSelectionHotPath& operator=(const ComponentSelectionHotPath&) = delete;

    // Follows the snapshot's hot-path selection while the hot-path view is shown; in any other view the panel is
    // emptied.
    void SetState(const StateSnapshot& snapshot);
    // Empties both tables and forgets the shown selection, so that the next snapshot in the hot-path view rebuilds
    // them.
    void Clear();

    void paint(juce::Graphics& g) override;
    void resized() override;

    [[nodiscard]] juce::TableListBox& GetStackTable() { return m_stackTable; }
    [[nodiscard]] juce::TableListBox& GetChildrenTable() { return m_childrenTable; }

private:
    juce::TableListBox m_stackTable{{}, nullptr};
    // Absent while the panel is empty.
    std::unique_ptr<StackModel> m_stackModel;
    juce::TableListBox m_childrenTable{{}, nullptr};
    // Absent while the panel is empty.
    std::unique_ptr<ChildrenModel> m_childrenModel;
    std::shared_ptr<const HotPathSelectionState> m_shownState = HotPathSelectionState::Create();
    // The "Name" columns fill their tables on the first layout; afterwards the widths are the user's.
    bool m_firstLayout = true;
};

} // namespace orle
