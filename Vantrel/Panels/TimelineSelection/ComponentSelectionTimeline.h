#pragma once

#include "State/StateSnapshot.h"
#include "State/TimelineSelectionState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace orle
{

// The table under the timeline that lists the rows of the last box selection: per activity name its total and
// average self time, its occurrences and its total and average wall time, with bars scaled to each time column's
// largest value. A click on a column header sorts the rows by that column; the sort carries over to the tables of
// later selections.
//
// Owns the table and the model it shows (none while the selection is empty), and shares the selection state the
// model was copied from, only to tell by identity whether a new snapshot brings a new selection; it never writes
// that state. GUI thread only: the session view creates, places and clears it, the panel refresh hands it each
// published snapshot.
class ComponentSelectionTimeline : public juce::Component
{
public:
    // The columns' ids follow the row's fields, not the display order.
    enum ColumnId : int32_t
    {
        NameColumn = 1,
        TotalWallTimeColumn = 2,
        AverageWallTimeColumn = 3,
        TotalSelfTimeColumn = 4,
        AverageSelfTimeColumn = 5,
        OccurrencesColumn = 6,
    };

    // The rows of one selection as the table shows them: a copy of the whole selection state, which the table's
    // sort reorders without touching the published state, with the unit, decimals and bar scales of its columns,
    // chosen once when it is built.
    class Model : public juce::TableListBoxModel
    {
    public:
        // The unit of every time text of the table.
        enum Unit : int32_t
        {
            Seconds = 0,
            Milliseconds = 1,
            Microseconds = 2,
        };

        // Copies the snapshot's selection state and chooses the unit and decimals from its largest average self
        // time. Meant for a selection with at least one row; the panel builds none otherwise.
        explicit Model(const StateSnapshot& snapshot);
        ~Model() override;

        int getNumRows() override;
        void paintRowBackground(juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
        void paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height,
                       bool rowIsSelected) override;
        // Sorts the copy by the column's key in the given direction; column 0 (no sort column yet) or an unknown
        // column changes nothing. Requests no repaint: the table header repaints the table after a click.
        void sortOrderChanged(int newSortColumnId, bool isForwards) override;

        // The value in the table's unit with its decimals and the unit's suffix, e.g. "5.43 uS" or "123.5 mS".
        [[nodiscard]] juce::String FormatTime(int64_t nanoseconds) const;

        // The model's own copy, in the table's order.
        [[nodiscard]] const TimelineSelectionState& GetState() const { return m_state; }
        [[nodiscard]] Unit GetUnit() const { return m_unit; }
        [[nodiscard]] int32_t GetDecimals() const { return m_decimals; }

    private:
        TimelineSelectionState m_state;
        Unit m_unit = Microseconds;
        int32_t m_decimals = 1;
        // The largest value of each time column over the rows, at least 1: the full width of a bar.
        int64_t m_maxTotalWallTime = 1;
        int64_t m_maxAverageWallTime = 1;
        int64_t m_maxTotalSelfTime = 1;
        int64_t m_maxAverageSelfTime = 1;
    };

    ComponentSelectionTimeline();
    ~ComponentSelectionTimeline() override;

    ComponentSelectionTimeline(const ComponentSelectionTimeline&) = delete;
    ComponentSelectionTimeline& operator=(const ComponentSelectionTimeline&) = delete;

    // Shows the snapshot's selection: empties the table outside the timeline view, does nothing while the selection
    // object is the one shown, and otherwise builds a new model sorted like the previous table.
    void SetState(const StateSnapshot& snapshot);
    // Empties the table and forgets the shown selection, so that the next snapshot in the timeline view rebuilds.
    void Clear();

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The key a column sorts by; empty for column 0 and ids outside the six columns.
    [[nodiscard]] static std::optional<TimelineSelectionState::SortKey> GetSortKey(int columnId);

    // The row background of the selection tables (the hot-path panel's tables use it too): Layer5 when selected,
    // otherwise Layer3 for odd and Layer2 for even rows, with a one-pixel Layer4 line along the bottom edge.
    static void PaintRowBackground(juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected);
    // Gives a selection table the theme's colours: background, header background, text and outline, scroll bar
    // thumbs.
    static void ApplyTableColours(juce::TableListBox& table);

    [[nodiscard]] juce::TableListBox& GetTable() { return m_table; }
    // The model the table shows; null while the table is empty.
    [[nodiscard]] const Model* GetModel() const { return m_model.get(); }

private:
    // Declared in this order so that the shown state goes first, then the model, then the table.
    juce::TableListBox m_table;
    std::unique_ptr<Model> m_model;
    std::shared_ptr<const TimelineSelectionState> m_shownState;
};

} // namespace orle
