/*
 * Lays out the preferences window: a list of the three page names on the left, a title bar across
 * the top, and one page at a time to the right. The list box draws its rows through this class as
 * its model, and choosing a row swaps the title and the visible page. The three pages are members,
 * and m_pageNames, m_pageTitles and m_pages are parallel arrays indexed by row number.
 */
#include "Windows/Preferences/ComponentMainPreferences.h"

#include "Theme/UITheme.h"

#include <algorithm>

namespace orle
{
namespace
{

constexpr int kRowHeight = 24;
constexpr int kHeaderHeight = 42;
constexpr int kListWidth = 160;
constexpr int kTitleGap = 12;
// kPageLeft is the list width plus 12, and kPageTop is the header height plus 24.
constexpr int kPageLeft = 172;
constexpr int kPageTop = 66;
// What the pages leave free: 12 on the right of the page, the list and its gap on the left; 24 at the bottom, the
// header and its gap at the top.
constexpr int kPageWidthTaken = 184;
// At 600 by 400, every page gets the bounds (172, 66, 416, 310).
constexpr int kPageHeightTaken = 90;
constexpr int kRowTextRightMargin = 12;
constexpr float kTitleFontHeight = 24.0F;
constexpr float kRowFontHeight = 18.0F;

juce::Colour ThemeLayer(size_t layer)
{
    // Looks up the colour at the given index of the theme's layer list.
    return juce::Colour(UITheme::GetInstance().layerColors[layer]);
}

} // namespace

ComponentMainPreferences::ComponentMainPreferences(PreferencesHost& host)
    : m_generalPage(host)
    , m_networkPage(host)
    , m_feedbackPage(host)
    , m_pageNames{TRANS("General"), TRANS("Network"), TRANS("Feedback")}
    , m_pageTitles{TRANS("General Preferences"), TRANS("Network Preferences"), TRANS("Feedback")}
    , m_pages{&m_generalPage, &m_networkPage, &m_feedbackPage}
{
    const UITheme& theme = UITheme::GetInstance();

    m_pageList.setRowHeight(kRowHeight);
    m_pageList.setColour(juce::ListBox::backgroundColourId, ThemeLayer(2));
    m_pageList.setModel(this);
    addAndMakeVisible(m_pageList);

    m_title.setFont(juce::Font(kTitleFontHeight, juce::Font::bold));
    m_title.setColour(juce::Label::textColourId, juce::Colour(theme.primaryColor));
    m_title.setJustificationType(juce::Justification::centredLeft);
    m_title.setText(m_pageTitles[0], juce::dontSendNotification);
    addAndMakeVisible(m_title);

    for(juce::Component* page : m_pages)
    {
        // Pages are added hidden; selectRow(0) below reaches selectedRowsChanged, which shows the
        // General page and its title.
        addChildComponent(page);
    }
    m_pageList.selectRow(0);
    // Opaque because paint fills the whole area outside the list, and the list box's own
    // background covers the rest.
    setOpaque(true);
}

ComponentMainPreferences::~ComponentMainPreferences()
{
    // Detaches the model first, so the list box no longer calls into this object while it is being
    // destroyed.
    m_pageList.setModel(nullptr);
}

void ComponentMainPreferences::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    // Header and list sizes are clipped to the window, so a small window gives zero-sized parts
    // rather than negative ones. At 100 wide the list takes the full width and the title's width
    // is 0.
    const int header = std::min(height, kHeaderHeight);
    const int list = std::min(width, kListWidth);
    m_pageList.setBounds(0, header, list, height - header);
    m_title.setBounds(list + kTitleGap, 0, std::max(0, width - list - kTitleGap), header);
    for(juce::Component* page : m_pages)
    {
        page->setBounds(kPageLeft, kPageTop, std::max(0, width - kPageWidthTaken),
                        std::max(0, height - kPageHeightTaken));
    }
}

void ComponentMainPreferences::paint(juce::Graphics& graphics)
{
    const UITheme& theme = UITheme::GetInstance();
    const int width = getWidth();
    const int height = getHeight();
    const int header = std::min(height, kHeaderHeight);
    const int list = std::min(width, kListWidth);
    graphics.setColour(ThemeLayer(2));
    // Three fills: the header above the list in layer 2, the rest of the header in the secondary
    // colour, and the page area in layer 0.
    graphics.fillRect(0, 0, list, header);
    graphics.setColour(juce::Colour(theme.secondaryColor));
    graphics.fillRect(list, 0, width - list, header);
    graphics.setColour(ThemeLayer(0));
    graphics.fillRect(list, header, width - list, height - header);
}

int ComponentMainPreferences::getNumRows()
{
    return kPageCount;
}

void ComponentMainPreferences::paintListBoxItem(int rowNumber, juce::Graphics& graphics, int width, int height,
                                                bool rowIsSelected)
{
    // Rows outside the three pages are left blank.
    if(rowNumber < 0 || rowNumber >= kPageCount)
    {
        return;
    }
    if(rowIsSelected)
    {
        graphics.fillAll(ThemeLayer(5));
    }
    graphics.setColour(juce::Colour(UITheme::GetInstance().primaryColor));
    graphics.setFont(juce::Font(kRowFontHeight, juce::Font::bold));
    // Names are right-aligned with a 12-pixel margin and shortened with an ellipsis when too long.
    graphics.drawText(m_pageNames[static_cast<size_t>(rowNumber)], 0, 0, std::max(0, width - kRowTextRightMargin),
                      height, juce::Justification::centredRight, true);
}

void ComponentMainPreferences::selectedRowsChanged(int lastRowSelected)
{
    // A cleared selection can arrive as -1; this guard then keeps the current page and title on
    // screen.
    if(lastRowSelected < 0 || lastRowSelected >= kPageCount)
    {
        return;
    }
    const auto row = static_cast<size_t>(lastRowSelected);
    m_title.setText(m_pageTitles[row], juce::dontSendNotification);
    // Every page is hidden before the chosen one is shown, so after a valid selection exactly one
    // page is visible.
    for(juce::Component* page : m_pages)
    {
        page->setVisible(false);
    }
    m_pages[row]->setVisible(true);
}

juce::Component* ComponentMainPreferences::GetPage(int row) const
{
    // Returns nullptr for any row outside 0 to kPageCount - 1.
    return row >= 0 && row < kPageCount ? m_pages[static_cast<size_t>(row)] : nullptr;
}

} // namespace orle
