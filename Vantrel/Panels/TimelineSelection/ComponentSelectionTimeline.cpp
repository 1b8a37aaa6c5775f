/*
 * Lists the rows of the last timeline box selection in a sortable table. SetState gets each
 * published snapshot. Outside the timeline view it clears. While the selection pointer is
 * unchanged it does nothing. Otherwise it builds a Model, which copies the selection, picks one
 * time unit and decimal count, and records each time column's maximum for the bars. The table then
 * calls the model to count rows, paint rows and cells, and reorder the copy when a header is
 * clicked. Two static helpers, PaintRowBackground and ApplyTableColours, give other tables the
 * same look.
 */
#include "Panels/TimelineSelection/ComponentSelectionTimeline.h"

#include "State/ViewKind.h"
#include "Theme/UITheme.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace orle
{

namespace
{

constexpr uint32_t kTextColour = 0xFFFFFFFF;
// This is the smallest width a user can drag any column to.
constexpr int kMinimumColumnWidth = 30;

// One header column: its translated title, the id the table reports back in paintCell and
// sortOrderChanged, and its starting width.
struct ColumnSetup
{
    const char* title;
    ComponentSelectionTimeline::ColumnId id;
    int width;
};

// In display order.
constexpr ColumnSetup kColumns[] = {
    {"Name", ComponentSelectionTimeline::NameColumn, 400},
    {"Total Self Time", ComponentSelectionTimeline::TotalSelfTimeColumn, 125},
    {"Average Self Time", ComponentSelectionTimeline::AverageSelfTimeColumn, 150},
    {"Occurrences", ComponentSelectionTimeline::OccurrencesColumn, 120},
    {"Total Wall Time", ComponentSelectionTimeline::TotalWallTimeColumn, 140},
    {"Average Wall Time", ComponentSelectionTimeline::AverageWallTimeColumn, 160},
};

// The index must lie within the theme's layerColors.
juce::Colour Layer(size_t index)
{
    return juce::Colour(UITheme::GetInstance().layerColors[index]);
}

} // namespace

ComponentSelectionTimeline::Model::Model(const StateSnapshot& snapshot)
    : m_state(*snapshot.timelineSelection)
{
    // This starts at the lowest int64, so the first row's average always replaces it. The bar
    // maxima instead start at 1 and stay at least 1, even when every value is 0.
    int64_t largestAverageSelfTime = std::numeric_limits<int64_t>::min();
    for(const TimelineSelectionState::Entry& row : m_state.rows)
    {
        const int64_t averageWallTime = row.GetAverageWallTime();
        const int64_t averageSelfTime = row.GetAverageSelfTime();
        m_maxTotalWallTime = std::max(m_maxTotalWallTime, row.totalWallTime);
        m_maxAverageWallTime = std::max(m_maxAverageWallTime, averageWallTime);
        m_maxTotalSelfTime = std::max(m_maxTotalSelfTime, row.totalSelfTime);
        m_maxAverageSelfTime = std::max(m_maxAverageSelfTime, averageSelfTime);
        largestAverageSelfTime = std::max(largestAverageSelfTime, averageSelfTime);
    }

    // One unit for every time column, chosen so that the typical row reads as a short number.
    if(largestAverageSelfTime >= 100'000'000)
    {
        // For example, a largest average of 250,000,000 ns gives Seconds, 2,500,000 ns gives
        // Milliseconds, and 40,000 ns gives Microseconds.
        m_unit = Seconds;
    }
    else if(largestAverageSelfTime >= 100'000)
    {
        m_unit = Milliseconds;
    }
    else
    {
        m_unit = Microseconds;
    }
    // A single integer digit gets a second decimal, so that 5.4 uS reads 5.43 uS.
    const juce::String largest = FormatTime(largestAverageSelfTime);
    // FormatTime still uses the default single decimal here. For example, 5,430 ns in Microseconds
    // formats as "5.4", whose integer part has one digit, so decimals become 2. By contrast,
    // 45,000 ns gives "45.0" and keeps 1.
    if(largest.upToFirstOccurrenceOf(".", false, false).length() == 1)
    {
        m_decimals = 2;
    }
}

ComponentSelectionTimeline::Model::~Model() = default;

int ComponentSelectionTimeline::Model::getNumRows()
{
    return static_cast<int>(m_state.rows.size());
}

void ComponentSelectionTimeline::Model::paintRowBackground(juce::Graphics& g, int rowNumber, int width, int height,
                                                           bool rowIsSelected)
{
    // Delegates to the static helper, so this table and the other selection tables paint rows
    // alike.
    PaintRowBackground(g, rowNumber, width, height, rowIsSelected);
}

void ComponentSelectionTimeline::Model::paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height,
                                                  bool /*rowIsSelected*/)
{
    // A row number outside the model's copy paints nothing.
    if(rowNumber < 0 || static_cast<size_t>(rowNumber) >= m_state.rows.size())
    {
        return;
    }
    const TimelineSelectionState::Entry& row = m_state.rows[static_cast<size_t>(rowNumber)];
    // Both text boxes are inset 4 px on each side.
    const auto left = juce::Rectangle<float>(4.0f, 2.0f, static_cast<float>(width - 8), static_cast<float>(height - 4));
    const auto right =
        juce::Rectangle<float>(4.0f, 2.0f, static_cast<float>(width - 8), static_cast<float>(height - 2));

    int64_t value = 0;
    int64_t scale = 1;
    // Name and occurrences draw only text and return. Each time column picks its value and that
    // column's maximum, then falls through to the bar.
    switch(columnId)
    {
        case NameColumn:
            g.setColour(juce::Colour(kTextColour));
            g.drawText(juce::String::fromUTF8(row.name.data(), static_cast<int>(row.name.size())), left,
                       juce::Justification::centredLeft, true);
            return;
        case OccurrencesColumn:
            g.setColour(juce::Colour(kTextColour));
            g.drawText(juce::String(row.occurrences), right, juce::Justification::centredLeft, true);
            return;
        case TotalWallTimeColumn:
            value = row.totalWallTime;
            scale = m_maxTotalWallTime;
            break;
        case AverageWallTimeColumn:
            value = row.GetAverageWallTime();
            scale = m_maxAverageWallTime;
            break;
        case TotalSelfTimeColumn:
            value = row.totalSelfTime;
            scale = m_maxTotalSelfTime;
            break;
        case AverageSelfTimeColumn:
            value = row.GetAverageSelfTime();
            scale = m_maxAverageSelfTime;
            break;
        default:
            return;
    }

    // The bar spans value over maximum of the cell. For example, 3,000 ns against a maximum of
    // 12,000 in a 140-px cell gives share 0.25 and a 35-px bar. The maximum is at least 1, so the
    // divisor is never 0.
    const auto share = static_cast<float>(static_cast<double>(value) / static_cast<double>(scale));
    const auto barWidth = static_cast<int>(share * static_cast<float>(width));
    g.setColour(Layer(7));
    // Stopping one pixel short keeps the row's bottom line visible under the bar.
    g.fillRect(0, 0, barWidth, height - 1);
    g.setColour(juce::Colour(kTextColour));
    g.drawText(FormatTime(value), right, juce::Justification::centredRight, true);
}

void ComponentSelectionTimeline::Model::sortOrderChanged(int newSortColumnId, bool isForwards)
{
    // The sort reorders m_state in place, and paintCell indexes it by row number, so the next
    // paint shows the new order.
    if(const std::optional<TimelineSelectionState::SortKey> key = GetSortKey(newSortColumnId))
    {
        m_state.Sort(*key, isForwards);
    }
}

juce::String ComponentSelectionTimeline::Model::FormatTime(int64_t nanoseconds) const
{
    // Both arrays are indexed by Unit, so m_unit must be 0 to 2. For example, 2,500,000 ns in
    // Milliseconds is 2.5 with " mS".
    static constexpr float kScales[] = {1e-9f, 1e-6f, 0.001f};
    static constexpr const char* kSuffixes[] = {" S", " mS", " uS"};
    const float value = static_cast<float>(nanoseconds) * kScales[m_unit];
    return juce::String(value, m_decimals) + kSuffixes[m_unit];
}

// This starts with an object of its own, so the first snapshot's selection never matches it by
// pointer.
ComponentSelectionTimeline::ComponentSelectionTimeline()
    : m_shownState(std::make_shared<TimelineSelectionState>())
{
    juce::TableHeaderComponent& header = m_table.getHeader();
    for(const ColumnSetup& column : kColumns)
    {
        // Columns go in display order with ids from the enum, so a column's position and its id
        // differ; for example, the second column has id 4.
        header.addColumn(TRANS(column.title), column.id, column.width, kMinimumColumnWidth);
    }
    ApplyTableColours(m_table);
    addAndMakeVisible(m_table);
    setOpaque(true);
}

ComponentSelectionTimeline::~ComponentSelectionTimeline()
{
    // Teardown order: drop the shown state, detach the model from the table, and only then destroy
    // the model.
    m_shownState.reset();
    // The table must not keep a pointer to the model while the rest of it is taken down.
    m_table.setModel(nullptr);
    m_model.reset();
}

void ComponentSelectionTimeline::SetState(const StateSnapshot& snapshot)
{
    // This runs on every snapshot outside the timeline view. After the first Clear it just
    // replaces an empty state again.
    if(snapshot.session->view != ViewKind::Timeline)
    {
        Clear();
        return;
    }
    if(snapshot.timelineSelection == m_shownState)
    {
        return;
    }
    m_shownState = snapshot.timelineSelection;

    // An empty selection gets no model, which keeps the Model constructor's one-row precondition.
    if(m_shownState->rows.empty())
    {
        m_table.setModel(nullptr);
        m_model.reset();
    }
    else
    {
        auto model = std::make_unique<Model>(snapshot);
        // The table gets the raw pointer before the unique_ptr moves. The object itself stays
        // where it is, so the pointer remains valid.
        m_table.setModel(model.get());
        m_model = std::move(model);
        // The header keeps the user's sort column; the new rows follow it.
        m_table.tableSortOrderChanged(&m_table.getHeader());
    }
    m_table.repaint();
}

void ComponentSelectionTimeline::Clear()
{
    // The model is detached before it is destroyed, for the same reason as in the destructor.
    m_table.setModel(nullptr);
    m_model.reset();
    m_shownState = std::make_shared<TimelineSelectionState>();
}

void ComponentSelectionTimeline::paint(juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    g.fillAll(Layer(2));
    g.setColour(Layer(6));
    // paint draws a one-pixel top line and right line, and resized leaves those pixels outside the
    // table.
    if(width > 0)
    {
        g.fillRect(0, 0, width, 1);
    }
    if(height > 0)
    {
        g.fillRect(width - 1, 0, 1, height);
    }
}

void ComponentSelectionTimeline::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    // min keeps sizes from going negative. For example, 300×200 gives the table (0,1) at 299×199,
    // and a 0×0 panel gives 0×0.
    const int top = std::min(1, height);
    m_table.setBounds(0, top, width - std::min(1, width), height - top);
}

std::optional<TimelineSelectionState::SortKey> ComponentSelectionTimeline::GetSortKey(int columnId)
{
    using SortKey = TimelineSelectionState::SortKey;
    switch(columnId)
    {
        case NameColumn:
            return SortKey::Name;
        case TotalWallTimeColumn:
            return SortKey::TotalWallTime;
        case AverageWallTimeColumn:
            return SortKey::AverageWallTime;
        case TotalSelfTimeColumn:
            return SortKey::TotalSelfTime;
        case AverageSelfTimeColumn:
            return SortKey::AverageSelfTime;
        case OccurrencesColumn:
            return SortKey::Occurrences;
        default:
            return std::nullopt;
    }
}

void ComponentSelectionTimeline::PaintRowBackground(juce::Graphics& g, int rowNumber, int width, int height,
                                                    bool rowIsSelected)
{
    // For example, unselected row 3 uses layer 3, row 4 uses layer 2, and any selected row uses
    // layer 5.
    const size_t layer = rowIsSelected ? 5 : (rowNumber % 2 != 0 ? 3 : 2);
    g.setColour(Layer(layer));
    g.fillRect(0, 0, width, height);
    if(width > 0)
    {
        g.setColour(Layer(4));
        g.fillRect(0, height - 1, width, 1);
    }
}

void ComponentSelectionTimeline::ApplyTableColours(juce::TableListBox& table)
{
    const UITheme& theme = UITheme::GetInstance();
    table.setColour(juce::ListBox::backgroundColourId, juce::Colour(theme.layerColors[2]));
    juce::TableHeaderComponent& header = table.getHeader();
    header.setColour(juce::TableHeaderComponent::backgroundColourId, juce::Colour(theme.layerColors[4]));
    header.setColour(juce::TableHeaderComponent::textColourId, juce::Colour(theme.primaryColor));
    header.setColour(juce::TableHeaderComponent::outlineColourId, juce::Colour(theme.layerColors[6]));
    // Both scroll bars get the secondary colour for their thumbs.
    table.getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId, juce::Colour(theme.secondaryColor));
    table.getHorizontalScrollBar().setColour(juce::ScrollBar::thumbColourId, juce::Colour(theme.secondaryColor));
}

} // namespace orle
