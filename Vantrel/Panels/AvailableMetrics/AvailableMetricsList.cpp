/*
 * Lists a session's activity channels and counters in two folding list boxes inside a scrolling
 * stack. A row's add button, a left double click or a drag becomes an action for the event sink.
 * Each model compares every new list with its own copy, so only a changed list refreshes its
 * folder. The list box gets a Row from the model for each shown row and reuses it across indices,
 * so the row's id is set on each refresh. A change of the viewport's visible area reaches each
 * folder, which places its list box over the rows now shown.
 */
#include "Panels/AvailableMetrics/AvailableMetricsList.h"

#include "App/EventSink.h"
#include "State/AddActivityChannelMetric.h"
#include "State/AddCountersMetric.h"
#include "Theme/UITheme.h"

#include <cstddef>

namespace orle
{

namespace
{

constexpr int kAddButtonEdgeIndent = 5;
constexpr float kNameHeightFactor = 0.7f;

// The component over one row of a list: the add button in the square at its left end. The row takes no clicks
// itself, so that clicks and drags on the rest of it reach the list box (selection, dragging).
class Row final : public juce::Component, public juce::Button::Listener
{
public:
    explicit Row(const AvailableMetricsList::EntriesListBoxModel& model)
        : m_model(model)
    {
        UITheme& theme = UITheme::GetInstance();
        const juce::Drawable* normal = theme.GetColouredDrawable("pushMetric", theme.buttonIdleColor);
        const juce::Drawable* over = theme.GetColouredDrawable("pushMetric", theme.primaryColor);
        if(normal != nullptr)
        {
            m_addButton.setImages(normal, over);
        }
        m_addButton.setEdgeIndent(kAddButtonEdgeIndent);
        m_addButton.setColour(juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
        m_addButton.addListener(this);
        addAndMakeVisible(m_addButton);
        // The row ignores clicks but its children do not, so the add button still receives them.
        setInterceptsMouseClicks(false, true);
    }

    ~Row() override { m_addButton.removeListener(this); }

    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

    // The id is widened into an int32_t, so every 16-bit id fits and -1 still means no id yet.
    void SetId(uint16_t id) { m_id = id; }

    // The button is a square of the row's height at the left, the strip that paintListBoxItem
    // leaves empty before the name.
    void resized() override { m_addButton.setBounds(0, 0, getHeight(), getHeight()); }

    void buttonClicked(juce::Button*) override
    {
        // A row the list box never gave an id posts nothing.
        if(m_id >= 0)
        {
            m_model.PostAdd(static_cast<uint16_t>(m_id));
        }
    }

private:
    // The model that made the row; the list box deletes its rows before the model goes (the list's destructor
    // takes the models out of the list boxes, and rows never call the model after that).
    const AvailableMetricsList::EntriesListBoxModel& m_model;
    int32_t m_id = -1;
    juce::DrawableButton m_addButton{juce::String(), juce::DrawableButton::ImageFitted};
};

void SetUpFolder(ComponentFolder<juce::ListBox>& folder, juce::ListBoxModel& model, const char* title,
                 const char* listName, const UITheme& theme)
{
    folder.header.SetTitle(title);
    const juce::Colour headerBackground(theme.layerColors[7]);
    folder.header.backgroundColour = headerBackground;
    // The header is marked opaque only when its colour is, so a translucent theme colour still
    // shows what lies behind it.
    folder.header.setOpaque(headerBackground.isOpaque());
    // The header's title label is its first child; a label looks its colour up on itself, not on its parent.
    if(auto* titleLabel = dynamic_cast<juce::Label*>(folder.header.getChildComponent(0)))
    {
        titleLabel->setColour(juce::Label::textColourId, juce::Colour(theme.primaryColor));
    }
    folder.header.arrowColour = juce::Colour(theme.buttonIdleColor);
    folder.header.arrowHoverColour = juce::Colour(theme.primaryColor);

    folder.content.setName(listName);
    // The model is set before Update, which sizes the folder from the model's row count. The model
    // has no entries yet, so the folder starts at the header's height.
    folder.content.setModel(&model);
    folder.content.setColour(juce::ListBox::backgroundColourId, juce::Colour(theme.layerColors[4]));
    folder.content.setMultipleSelectionEnabled(true);
    folder.Update();
}

} // namespace

AvailableMetricsList::EntriesListBoxModel::EntriesListBoxModel(EventSink* eventSink)
    : m_eventSink(eventSink)
{
}

bool AvailableMetricsList::EntriesListBoxModel::Assign(const std::vector<MetricSourceList::Entry>& entries)
{
    // The vectors compare entry by entry; an equal list returns false, and ShowEntries then skips
    // the refresh.
    if(entries == m_entries)
    {
        return false;
    }
    m_entries = entries;
    return true;
}

void AvailableMetricsList::EntriesListBoxModel::PostAdd(uint16_t id) const
{
    m_eventSink->PostAction(MakeAddAction(id));
}

int AvailableMetricsList::EntriesListBoxModel::getNumRows()
{
    return static_cast<int>(m_entries.size());
}

void AvailableMetricsList::EntriesListBoxModel::paintListBoxItem(int rowNumber, juce::Graphics& g, int width,
                                                                 int height, bool rowIsSelected)
{
    if(rowNumber < 0 || rowNumber >= getNumRows())
    {
        return;
    }
    const UITheme& theme = UITheme::GetInstance();
    const juce::Colour separator(theme.layerColors[6]);
    // A selected row is filled with the same colour as the separator lines.
    if(rowIsSelected)
    {
        g.fillAll(separator);
    }
    const MetricSourceList::Entry& entry = m_entries[static_cast<size_t>(rowNumber)];
    g.setColour(juce::Colour(entry.colour));
    // The name is 0.7 of the row height, so a 30-pixel row draws it 21 pixels high.
    g.setFont(g.getCurrentFont().withHeight(kNameHeightFactor * static_cast<float>(height)));
    // The square of side height at the left is the add button's.
    g.drawText(entry.name, height, 0, width - height, height, juce::Justification::centredLeft, true);
    // The last row gets no separator, so no line sits under the list.
    if(rowNumber + 1 < getNumRows())
    {
        g.setColour(separator);
        g.drawHorizontalLine(height - 1, 0.0f, static_cast<float>(width));
    }
}

juce::Component*
AvailableMetricsList::EntriesListBoxModel::refreshComponentForRow(int rowNumber, bool,
                                                                  juce::Component* existingComponentToUpdate)
{
    // For a row past the entries, the reused component is deleted and none is returned, so the
    // list box holds no component for that row.
    if(rowNumber < 0 || rowNumber >= getNumRows())
    {
        delete existingComponentToUpdate;
        return nullptr;
    }
    auto* row = dynamic_cast<Row*>(existingComponentToUpdate);
    // A component that is not a Row is replaced. A reused Row keeps its button and only takes the
    // new row's id.
    if(row == nullptr)
    {
        delete existingComponentToUpdate;
        row = new Row(*this);
    }
    row->SetId(m_entries[static_cast<size_t>(rowNumber)].id);
    return row;
}

void AvailableMetricsList::EntriesListBoxModel::listBoxItemDoubleClicked(int row, const juce::MouseEvent& event)
{
    // Only a left double click adds, and only for a row index within the entries.
    if(event.mods.isLeftButtonDown() && row >= 0 && row < getNumRows())
    {
        PostAdd(m_entries[static_cast<size_t>(row)].id);
    }
}

juce::var
AvailableMetricsList::EntriesListBoxModel::getDragSourceDescription(const juce::SparseSet<int>& rowsToDescribe)
{
    // Ids are listed in row order, skipping rows outside the entries: selected rows 0 and 2 with
    // ids 5 and 9 give "5,9".
    juce::StringArray ids;
    for(int index = 0; index < rowsToDescribe.size(); ++index)
    {
        const int row = rowsToDescribe[index];
        if(row >= 0 && row < getNumRows())
        {
            ids.add(juce::String(m_entries[static_cast<size_t>(row)].id));
        }
    }
    return ids.joinIntoString(",");
}

std::unique_ptr<Action> AvailableMetricsList::ActivityChannelsListBoxModel::MakeAddAction(uint16_t id) const
{
    return std::make_unique<AddActivityChannelMetric>(id, 0);
}

std::unique_ptr<Action> AvailableMetricsList::CountersListBoxModel::MakeAddAction(uint16_t id) const
{
    return std::make_unique<AddCountersMetric>(id, 0, 0);
}

AvailableMetricsList::AvailableMetricsList(EventSink& eventSink)
    : channelsModel(&eventSink)
    , countersModel(&eventSink)
    , stackingViewport(juce::Colour(UITheme::GetInstance().secondaryColor))
{
    const UITheme& theme = UITheme::GetInstance();
    // paint fills every pixel with this colour, which matches the setOpaque call below.
    m_background = juce::Colour(theme.layerColors[0]);
    SetUpFolder(channelsFolder, channelsModel, "Activity Channels", kChannelsListName, theme);
    SetUpFolder(countersFolder, countersModel, "Counters", kCountersListName, theme);
    stackingViewport.stack.addAndMakeVisible(channelsFolder);
    stackingViewport.stack.addAndMakeVisible(countersFolder);
    // The listener is registered so that VisibleAreaChanged hears each change of the visible area.
    stackingViewport.viewport.AddListener(this);
    addAndMakeVisible(stackingViewport);
    setOpaque(true);
}

AvailableMetricsList::~AvailableMetricsList()
{
    // The listener is removed first, so the viewport cannot call back into this list while it is
    // torn down.
    stackingViewport.viewport.RemoveListener(this);
    // The models go before the folders that hold the list boxes.
    channelsFolder.content.setModel(nullptr);
    countersFolder.content.setModel(nullptr);
}

void AvailableMetricsList::SetCounters(const CounterList& list)
{
    ShowEntries(list, countersModel, countersFolder);
}

void AvailableMetricsList::SetActivityChannels(const ActivityChannelList& list)
{
    ShowEntries(list, channelsModel, channelsFolder);
}

void AvailableMetricsList::ShowEntries(const MetricSourceList& list, EntriesListBoxModel& model,
                                       ComponentFolder<juce::ListBox>& folder)
{
    if(!model.Assign(list.GetEntries()))
    {
        return;
    }
    // UpdateContent re-reads the model and resizes the folder: 12 entries at a 20-pixel row height
    // make it 42 + 240 = 282 pixels high while unfolded.
    folder.UpdateContent();
    // A list box repaints only the rows whose index or selection changed; a changed name or colour needs all.
    folder.content.repaint();
}

void AvailableMetricsList::paint(juce::Graphics& g)
{
    g.fillAll(m_background);
}

void AvailableMetricsList::resized()
{
    stackingViewport.setBounds(getLocalBounds());
    // The folders take the list's width but keep the height that Update gives them from their
    // rows.
    channelsFolder.setSize(getWidth(), channelsFolder.getHeight());
    countersFolder.setSize(getWidth(), countersFolder.getHeight());
}

void AvailableMetricsList::VisibleAreaChanged(ViewportWithAutoSize&, juce::Rectangle<int>)
{
    // Each folder moves its list box over the rows the viewport now shows.
    channelsFolder.UpdateVisiblePart();
    countersFolder.UpdateVisiblePart();
}

} // namespace orle
