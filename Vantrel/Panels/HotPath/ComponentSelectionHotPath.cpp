#include "Panels/HotPath/ComponentSelectionHotPath.h"

#include "State/StateSnapshot.h"
#include "State/ViewKind.h"
#include "Theme/UITheme.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orle
{

namespace
{

// Column ids; the children table's follow the stack table's, so that no id means two things.
constexpr int kStackName = 1;
constexpr int kStackOfTotal = 2;
constexpr int kStackByChildren = 3;
constexpr int kStackBySelf = 4;
constexpr int kChildName = 5;
constexpr int kChildOfParent = 6;

constexpr int kColumnMinimumWidth = 30;
constexpr int kNameColumnWidth = 600;
constexpr int kShareColumnWidth = 100;
// Neither sortable nor listed in the header's column menu.
constexpr int kColumnFlags =
    juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable | juce::TableHeaderComponent::draggable;

constexpr int kTitleHeight = 28;

constexpr juce::uint32 kCellTextColour = 0xFFFFFFFF;
// JUCE's dark green (0xFF006400) darkened by 0.4: every channel times 1 / 1.4.
constexpr juce::uint32 kChildrenBarColour = 0xFF004700;
constexpr juce::uint32 kSelfBarColour = 0xFFFF0000;

juce::Colour Layer(size_t index)
{
    return juce::Colour(UITheme::GetInstance().layerColors[index]);
}

// The row background shared with the timeline selection table: alternating Layer2 and Layer3, Layer5 for the
// selected row, and a Layer4 line under every row.
void PaintSelectionRowBackground(juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected)
{
    if(rowIsSelected)
    {
        g.fillAll(Layer(5));
    }
    else
    {
        g.fillAll(Layer(rowNumber % 2 == 1 ? 3 : 2));
    }
    if(width > 0)
    {
        g.setColour(Layer(4));
        g.fillRect(0, height - 1, width, 1);
    }
}

// The share as a percentage with two decimals: 0.1234 reads "12.34%".
juce::String FormatShare(float share)
{
    return juce::String(share * 100.0f, 2) + "%";
}

// The opacity of a bar tinted by a share: transparent at 0 and below, opaque at 1 and above.
juce::uint8 AlphaOf(float share)
{
    if(!(share > 0.0f))
    {
        return 0;
    }
    if(share >= 1.0f)
    {
        return 255;
    }
    return static_cast<juce::uint8>(std::lround(share * 255.0f));
}

// The width of a bar that covers share of the cell, truncated toward zero. Shares come from divisions of times and
// can be negative, above 1 or not finite; the bar never leaves the cell, and a product that is not a number draws
// none (converting it to int would be undefined).
int BarWidth(int cellWidth, float share)
{
    const float width = static_cast<float>(cellWidth) * share;
    if(!std::isfinite(width))
    {
        return 0;
    }
    return static_cast<int>(std::clamp(width, 0.0f, static_cast<float>(std::max(cellWidth, 0))));
}

void PaintName(juce::Graphics& g, const std::string& name, int width, int height)
{
    g.setColour(juce::Colour(kCellTextColour));
    g.drawText(juce::String::fromUTF8(name.data(), static_cast<int>(name.size())),
               juce::Rectangle<float>(4.0f, 2.0f, static_cast<float>(width - 8), static_cast<float>(height - 4)),
               juce::Justification::centredLeft, true);
}

void PaintShareText(juce::Graphics& g, float share, int width, int height, juce::Justification justification)
{
    g.setColour(juce::Colour(kCellTextColour));
    g.drawText(FormatShare(share),
               juce::Rectangle<float>(4.0f, 2.0f, static_cast<float>(width - 8), static_cast<float>(height - 2)),
               justification, true);
}

// A bar from the left edge over share of the cell in Layer7, then the share's text.
void PaintPlainShare(juce::Graphics& g, float share, int width, int height)
{
    g.setColour(Layer(7));
    g.fillRect(0, 0, BarWidth(width, share), height - 1);
    PaintShareText(g, share, width, height, juce::Justification::centredRight);
}

// The bar colour, with its opacity taken from share, composited over Layer7.
juce::Colour TintedBarColour(juce::uint32 colour, float share)
{
    return Layer(7).overlaidWith(juce::Colour(colour).withAlpha(AlphaOf(share)));
}

// The title strip above a table, as wide as the table, with the title centred in it.
void PaintTitle(juce::Graphics& g, const juce::TableListBox& table, const juce::String& title)
{
    const UITheme& theme = UITheme::GetInstance();
    const juce::Rectangle<int> strip(table.getX(), 1, table.getWidth(), kTitleHeight);
    g.setColour(juce::Colour(theme.layerColors[7]));
    g.fillRect(strip);
    g.setColour(juce::Colour(theme.primaryColor));
    g.drawText(title, strip.toFloat(), juce::Justification::centred, true);
}

void SetUpTable(juce::TableListBox& table)
{
    const UITheme& theme = UITheme::GetInstance();
    table.setColour(juce::ListBox::backgroundColourId, juce::Colour(theme.layerColors[2]));
    juce::TableHeaderComponent& header = table.getHeader();
    header.setColour(juce::TableHeaderComponent::backgroundColourId, juce::Colour(theme.layerColors[4]));
    header.setColour(juce::TableHeaderComponent::textColourId, juce::Colour(theme.primaryColor));
    header.setColour(juce::TableHeaderComponent::outlineColourId, juce::Colour(theme.layerColors[6]));
    table.getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId, juce::Colour(theme.secondaryColor));
    table.getHorizontalScrollBar().setColour(juce::ScrollBar::thumbColourId, juce::Colour(theme.secondaryColor));
}

void AddColumn(juce::TableListBox& table, const char* name, int columnId, int width)
{
    table.getHeader().addColumn(TRANS(name), columnId, width, kColumnMinimumWidth, -1, kColumnFlags);
}

} // namespace

ComponentSelectionHotPath::StackModel::StackModel(const HotPathSelectionState& state)
    : m_state(state)
{
}

ComponentSelectionHotPath::StackModel::~StackModel() = default;

int ComponentSelectionHotPath::StackModel::getNumRows()
{
    return static_cast<int>(m_state.stack.size());
}

void ComponentSelectionHotPath::StackModel::paintRowBackground(juce::Graphics& g, int rowNumber, int width, int height,
                                                               bool rowIsSelected)
{
    PaintSelectionRowBackground(g, rowNumber, width, height, rowIsSelected);
}

void ComponentSelectionHotPath::StackModel::paintCell(juce::Graphics& g, int rowNumber, int columnId, int width,
                                                      int height, bool /*rowIsSelected*/)
{
    if(rowNumber < 0 || static_cast<size_t>(rowNumber) >= m_state.stack.size())
    {
        return;
    }
    const HotPathSelectionState::Entry& entry = m_state.stack[static_cast<size_t>(rowNumber)];
    switch(columnId)
    {
        case kStackName:
            PaintName(g, entry.name, width, height);
            break;
        case kStackOfTotal:
            PaintPlainShare(g, entry.shareOfTotal, width, height);
            break;
        case kStackByChildren:
        {
            // Grows from the right edge toward the self bar of the next column, which grows from its left edge: side by
            // side the two bars split the node's time where its children's part ends.
            const int barWidth = BarWidth(width, entry.shareByChildren);
            g.setColour(TintedBarColour(kChildrenBarColour, entry.shareByChildren));
            g.fillRect(width - barWidth, 0, barWidth, height - 1);
            PaintShareText(g, entry.shareByChildren, width, height, juce::Justification::centredRight);
            break;
        }
        case kStackBySelf:
        {
            // Children that took longer than their parent (rounding in the times) make this negative; its text says so
            // and its bar vanishes.
            const float selfShare = 1.0f - entry.shareByChildren;
            g.setColour(TintedBarColour(kSelfBarColour, selfShare));
            g.fillRect(0, 0, BarWidth(width, selfShare), height - 1);
            PaintShareText(g, selfShare, width, height, juce::Justification::centredLeft);
            break;
        }
        default:
            break;
    }
}

ComponentSelectionHotPath::ChildrenModel::ChildrenModel(const HotPathSelectionState& state)
    : m_state(state)
{
}

ComponentSelectionHotPath::ChildrenModel::~ChildrenModel() = default;

int ComponentSelectionHotPath::ChildrenModel::getNumRows()
{
    return static_cast<int>(m_state.children.size());
}

void ComponentSelectionHotPath::ChildrenModel::paintRowBackground(juce::Graphics& g, int rowNumber, int width,
                                                                  int height, bool rowIsSelected)
{
    PaintSelectionRowBackground(g, rowNumber, width, height, rowIsSelected);
}

void ComponentSelectionHotPath::ChildrenModel::paintCell(juce::Graphics& g, int rowNumber, int columnId, int width,
                                                         int height, bool /*rowIsSelected*/)
{
    if(rowNumber < 0 || static_cast<size_t>(rowNumber) >= m_state.children.size())
    {
        return;
    }
    const HotPathSelectionState::Entry& entry = m_state.children[static_cast<size_t>(rowNumber)];
    switch(columnId)
    {
        case kChildName:
            PaintName(g, entry.name, width, height);
            break;
        case kChildOfParent:
        {
            // A selected node with no time of its own (or no stack at all) has no parent share to divide by: its
            // children read 0.
            const float parentShare = m_state.stack.empty() ? 0.0f : m_state.stack.front().shareOfTotal;
            float shareOfParent = parentShare == 0.0f ? 0.0f : entry.shareOfTotal / parentShare;
            if(!std::isfinite(shareOfParent))
            {
                shareOfParent = 0.0f;
            }
            PaintPlainShare(g, shareOfParent, width, height);
            break;
        }
        default:
            break;
    }
}

ComponentSelectionHotPath::ComponentSelectionHotPath()
{
    SetUpTable(m_stackTable);
    AddColumn(m_stackTable, "Name", kStackName, kNameColumnWidth);
    AddColumn(m_stackTable, "% Of Total", kStackOfTotal, kShareColumnWidth);
    AddColumn(m_stackTable, "% By Children", kStackByChildren, kShareColumnWidth);
    AddColumn(m_stackTable, "% By Self", kStackBySelf, kShareColumnWidth);
    addAndMakeVisible(m_stackTable);

    SetUpTable(m_childrenTable);
    AddColumn(m_childrenTable, "Name", kChildName, kNameColumnWidth);
    AddColumn(m_childrenTable, "% Of Parent", kChildOfParent, kShareColumnWidth);
    addAndMakeVisible(m_childrenTable);

    setOpaque(true);
}

ComponentSelectionHotPath::~ComponentSelectionHotPath()
{
    // The tables outlive the models (declared before them); they must not point to deleted ones meanwhile.
    m_stackTable.setModel(nullptr);
    m_childrenTable.setModel(nullptr);
}

void ComponentSelectionHotPath::SetState(const StateSnapshot& snapshot)
{
    if(snapshot.session->view != ViewKind::HotPath)
    {
        // Without models the panel already shows nothing; clearing it again for every snapshot of the other view
        // would allocate a fresh state each time.
        if(m_stackModel != nullptr || m_childrenModel != nullptr)
        {
            Clear();
        }
        return;
    }
    if(snapshot.hotPathSelection == m_shownState)
    {
        return;
    }
    m_shownState = snapshot.hotPathSelection;

    if(m_shownState->IsEmpty())
    {
        m_stackTable.setModel(nullptr);
        m_stackModel.reset();
        m_childrenTable.setModel(nullptr);
        m_childrenModel.reset();
    }
    else
    {
        auto stackModel = std::make_unique<StackModel>(*m_shownState);
        m_stackTable.setModel(stackModel.get());
        m_stackModel = std::move(stackModel);
        m_stackTable.deselectAllRows();

        auto childrenModel = std::make_unique<ChildrenModel>(*m_shownState);
        m_childrenTable.setModel(childrenModel.get());
        m_childrenModel = std::move(childrenModel);
        m_childrenTable.deselectAllRows();
    }
    m_stackTable.repaint();
    m_childrenTable.repaint();
}

void ComponentSelectionHotPath::Clear()
{
    m_stackTable.setModel(nullptr);
    m_stackModel.reset();
    m_childrenTable.setModel(nullptr);
    m_childrenModel.reset();
    m_shownState = HotPathSelectionState::Create();
}

void ComponentSelectionHotPath::paint(juce::Graphics& g)
{
    const UITheme& theme = UITheme::GetInstance();
    const int width = getWidth();
    const int height = getHeight();
    g.fillAll(juce::Colour(theme.layerColors[2]));

    g.setColour(juce::Colour(theme.layerColors[6]));
    if(width > 0)
    {
        g.fillRect(0, 0, width, 1);
    }
    if(height > 0)
    {
        g.fillRect(width - 1, 0, 1, height);
        g.fillRect(m_stackTable.getWidth() + 2, 0, 1, height);
    }

    PaintTitle(g, m_stackTable, TRANS("Stack"));
    PaintTitle(g, m_childrenTable, TRANS("Children"));
}

void ComponentSelectionHotPath::resized()
{
    const int width = getWidth();
    const int height = getHeight();

    // One pixel stays free at the top and at the right for the border lines, then the title strip.
    const int top = std::min(1, height);
    const int innerWidth = width - std::min(1, width);
    const int titleHeight = std::min(kTitleHeight, height - top);
    const int tablesTop = top + titleHeight;
    const int tablesHeight = std::max(0, height - top - titleHeight);

    // The split is at 300 for a width of 400 and moves by half of every pixel more or less, so the two tables share
    // any change of width equally.
    const int split = std::min((innerWidth - 400) / 2 + 300, innerWidth);
    m_stackTable.setBounds(1, tablesTop, std::max(0, split - 2), tablesHeight);
    const int gap = std::min(2, innerWidth - split);
    m_childrenTable.setBounds(split + gap, tablesTop, innerWidth - split - gap, tablesHeight);

    if(m_firstLayout)
    {
        m_firstLayout = false;
        const int scrollBarWidth = getLookAndFeel().getDefaultScrollbarWidth();
        m_stackTable.getHeader().setColumnWidth(kStackName, m_stackTable.getWidth() - scrollBarWidth - 300);
        m_childrenTable.getHeader().setColumnWidth(kChildName, m_childrenTable.getWidth() - scrollBarWidth - 100);
    }
}

} // namespace orle
