/*
 * Shows a fixed gallery of the tool's themed widgets, each already put into a state worth looking
 * at: tab bars with front, back, disabled and focused tabs, sorted table headers, a property
 * stack, a scrolling stack, open and closed folders, spacers, a hyperlink label and two file drop
 * targets. The component is also its menu bar's model, supplying the menus and handling Quit, and
 * it shows a sample popup from a button. resized lays everything out in two equal columns under
 * the menu bar. FocusTab and DescribeLayout let an outside caller move the focus to a tab and read
 * where parts landed on screen.
 */
#include "GalleryComponent.h"

#include "Layout/ComponentProperty.h"
#include "Theme/UITheme.h"

#include <string>

namespace orle
{

namespace
{

constexpr int kMenuBarHeight = 24;
constexpr int kMargin = 10;
constexpr int kTabBarDepth = 28;
constexpr int kHeaderHeight = 24;
constexpr int kFolderHeight = 24;
constexpr int kViewportRows = 16;
constexpr int kViewportHeight = 200;
// Room for an open menu of the menu bar, so it hides nothing when opened.
constexpr int kIntroductionHeight = 90;

juce::Colour Layer(const UITheme& theme, size_t index)
{
    // index must lie inside theme.layerColors.
    return juce::Colour(theme.layerColors[index]);
}

// Front, back and disabled tabs; the last one takes the keyboard focus when focusable is set.
void AddTabs(TabbedButtonBar& bar, bool focusable)
{
    // The fourth tab is named "Focused" only in the focusable bar; the other bar repeats "Back"
    // there.
    for(const char* name : {"Front", "Back", "Disabled", focusable ? "Focused" : "Back"})
    {
        // -1 appends the tab, so indexes 0 to 3 follow the list's order.
        bar.addTab(name, juce::Colours::transparentBlack, -1);
    }
    // False: making the first tab current sends no change notification.
    bar.setCurrentTabIndex(0, false);
    bar.getTabButton(2)->setEnabled(false);
    bar.getTabButton(3)->setWantsKeyboardFocus(focusable);
}

void AddColumns(juce::TableHeaderComponent& header, bool forwards)
{
    header.addColumn("Name", 1, 200);
    header.addColumn(forwards ? "Calls (ascending)" : "Calls (descending)", 2, 200);
    header.addColumn("Time", 3, 160);
    // Both headers sort on the Calls column, one ascending and one descending, so both arrow
    // directions are shown.
    header.setSortColumnId(2, forwards);
}

} // namespace

GalleryComponent::DropTarget::DropTarget(const UITheme& theme, const juce::String& text)
    : ComponentFileDropTarget(theme)
    , m_label({}, text)
{
    m_label.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(m_label);
}

bool GalleryComponent::DropTarget::isInterestedInFileDrag(const juce::StringArray& files)
{
    for(const juce::String& file : files)
    {
        if(!file.endsWithIgnoreCase(".orle"))
        {
            return false;
        }
    }
    // Every file must end in .orle, in any case, and an empty list is declined: {"a.orle",
    // "b.txt"} gives false.
    return !files.isEmpty();
}

void GalleryComponent::DropTarget::resized()
{
    m_label.setBounds(getLocalBounds());
}

// Builds each widget in its showcase state; the initialiser makes the gallery its own menu bar's
// model.
GalleryComponent::GalleryComponent(const UITheme& theme)
    : m_background(Layer(theme, 0))
    , m_menuBar(this)
    , m_stackingViewport(Layer(theme, 9))
    , m_hyperlinkLabel("Links: [the guide](https://example.com/guide) and [the notes](https://example.com/notes), "
                       "with a *highlighted* word.")
    , m_acceptingTarget(theme, "Accepts the dragged file")
    , m_decliningTarget(theme, "Declines the dragged file")
{
    addAndMakeVisible(m_menuBar);

    m_introduction.setJustificationType(juce::Justification::bottomLeft);
    m_introduction.setColour(juce::Label::textColourId, juce::Colour(theme.secondaryColor));
    addAndMakeVisible(m_introduction);

    AddTabs(m_topTabs, true);
    AddTabs(m_bottomTabs, false);
    addAndMakeVisible(m_topTabs);
    addAndMakeVisible(m_bottomTabs);

    AddColumns(m_headerForwards, true);
    AddColumns(m_headerBackwards, false);
    addAndMakeVisible(m_headerForwards);
    addAndMakeVisible(m_headerBackwards);

    // Three properties holding a folder, a text and a flag, 4 pixels apart.
    m_properties.spacing = 4;
    m_properties.AddComponent(std::make_unique<ComponentProperty>(
        "Folder", ComponentProperty::Value(juce::File::getSpecialLocation(juce::File::tempDirectory))));
    m_properties.AddComponent(
        std::make_unique<ComponentProperty>("Name", ComponentProperty::Value(std::string("capture-01"))));
    m_properties.AddComponent(std::make_unique<ComponentProperty>("Enabled", ComponentProperty::Value(true)));
    addAndMakeVisible(m_properties);

    m_stackingViewport.stack.backgroundColour = Layer(theme, 2);
    // 16 rows asking for 24 pixels each need 384 pixels, more than the 200 the viewport gets in
    // resized.
    for(int row = 0; row < kViewportRows; ++row)
    {
        auto label = std::make_unique<juce::Label>(juce::String(), "Stacked row " + juce::String(row + 1));
        label->setSize(0, 24);
        m_stackingViewport.stack.AddComponent(std::move(label));
    }
    addAndMakeVisible(m_stackingViewport);

    m_folderClosed.SetTitle("Closed folder");
    m_folderOpen.SetTitle("Open folder");
    // Only the second folder starts open, so both states are shown.
    m_folderOpen.toggled = true;
    for(ComponentFolderHeader* folder : {&m_folderClosed, &m_folderOpen})
    {
        folder->backgroundColour = Layer(theme, 3);
        // Repainting on toggle makes a click show the new state.
        folder->onToggle = [folder](bool)
        {
            folder->repaint();
        };
        addAndMakeVisible(*folder);
    }

    m_horizontalSpacer.orientation = ComponentLineSpacer::Horizontal;
    m_verticalSpacer.orientation = ComponentLineSpacer::Vertical;
    for(ComponentLineSpacer* spacer : {&m_horizontalSpacer, &m_verticalSpacer})
    {
        spacer->colour = Layer(theme, 9);
        addAndMakeVisible(*spacer);
    }

    m_hyperlinkLabel.setColour(juce::Label::textColourId, juce::Colour(theme.secondaryColor));
    m_hyperlinkLabel.setColour(HyperlinkLabel::highlightColourId, juce::Colour(theme.primaryColor));
    // Clicking a link does nothing with it; the launcher just returns true.
    m_hyperlinkLabel.launcher = [](std::string_view)
    {
        return true;
    };
    addAndMakeVisible(m_hyperlinkLabel);

    // The drag calls a real drag would make, so both states show without a drag.
    m_acceptingTarget.fileDragEnter({"/tmp/capture.orle"}, 0, 0);
    m_decliningTarget.fileDragEnter({"/tmp/notes.txt"}, 0, 0);
    addAndMakeVisible(m_acceptingTarget);
    addAndMakeVisible(m_decliningTarget);

    m_popupButton.onClick = [this]
    {
        ShowPopupMenu();
    };
    addAndMakeVisible(m_popupButton);
}

GalleryComponent::~GalleryComponent()
{
    // Open menus are dismissed and the model is cleared before the members are destroyed, so
    // neither can call back into a gallery that is being torn down.
    juce::PopupMenu::dismissAllActiveMenus();
    m_menuBar.setModel(nullptr);
}

bool GalleryComponent::FocusTab()
{
    // The fourth tab of the top bar, the one AddTabs made focusable.
    juce::TabBarButton& tab = *m_topTabs.getTabButton(3);
    if(tab.hasKeyboardFocus(false))
    {
        return true;
    }
    // The grab may not take effect, and the caller learns that from false.
    tab.grabKeyboardFocus();
    if(!tab.hasKeyboardFocus(false))
    {
        return false;
    }
    // The focused tab's bold text is wider: lay the bar out again.
    m_topTabs.resized();
    m_topTabs.repaint();
    return true;
}

juce::String GalleryComponent::DescribeLayout() const
{
    juce::String text;
    const auto line = [&text](const char* name, const juce::Component& component)
    {
        // Screen coordinates, so the window's position is included: the menu bar of an 800-wide
        // window at 100, 50 gives "menubar 100 50 800 24".
        const juce::Rectangle<int> area = component.getScreenBounds();
        text << name << ' ' << area.getX() << ' ' << area.getY() << ' ' << area.getWidth() << ' ' << area.getHeight()
             << '\n';
    };
    line("menubar", m_menuBar);
    line("toptabs", m_topTabs);
    line("bottomtabs", m_bottomTabs);
    line("popupbutton", m_popupButton);
    return text;
}

void GalleryComponent::paint(juce::Graphics& g)
{
    // Only the background is painted here; each child paints itself.
    g.fillAll(m_background);
}

void GalleryComponent::resized()
{
    juce::Rectangle<int> area = getLocalBounds();
    // The menu bar takes the full width, outside the margin.
    m_menuBar.setBounds(area.removeFromTop(kMenuBarHeight));
    area.reduce(kMargin, kMargin);

    // Two equal columns with a gap of 2 × kMargin: a 1000-pixel window leaves 980 after the
    // margins, so each column gets 480, and an odd leftover pixel goes to the right column.
    const int columnWidth = (area.getWidth() - 2 * kMargin) / 2;
    juce::Rectangle<int> left = area.removeFromLeft(columnWidth);
    m_introduction.setBounds(left.removeFromTop(kIntroductionHeight));
    // The vertical spacer fills the gap between the columns.
    m_verticalSpacer.setBounds(area.removeFromLeft(2 * kMargin));
    juce::Rectangle<int> right = area;

    m_topTabs.setBounds(left.removeFromTop(kTabBarDepth));
    left.removeFromTop(kMargin);
    m_bottomTabs.setBounds(left.removeFromTop(kTabBarDepth));
    left.removeFromTop(kMargin);
    // The stack sets its own height from its rows once it knows its width.
    m_properties.setBounds(left.withHeight(m_properties.getHeight()));
    m_properties.UpdateLayout();
    // The height is read after UpdateLayout, so left skips the height the stack chose, not the old
    // one.
    left.removeFromTop(m_properties.getHeight());
    left.removeFromTop(kMargin);
    m_horizontalSpacer.setBounds(left.removeFromTop(kMargin));
    m_folderClosed.setBounds(left.removeFromTop(kFolderHeight));
    left.removeFromTop(4);
    m_folderOpen.setBounds(left.removeFromTop(kFolderHeight));
    left.removeFromTop(kMargin);
    m_hyperlinkLabel.setBounds(left.removeFromTop(48));
    left.removeFromTop(kMargin);
    // A fixed 140 pixels wide instead of the column's width.
    m_popupButton.setBounds(left.removeFromTop(28).withWidth(140));

    m_headerForwards.setBounds(right.removeFromTop(kHeaderHeight));
    right.removeFromTop(kMargin);
    m_headerBackwards.setBounds(right.removeFromTop(kHeaderHeight));
    right.removeFromTop(kMargin);
    m_stackingViewport.setBounds(right.removeFromTop(kViewportHeight));
    right.removeFromTop(kMargin);
    juce::Rectangle<int> targets = right.removeFromTop(140);
    // Two halves with a kMargin gap: a width of 480 gives 235, 10 and 235.
    m_acceptingTarget.setBounds(targets.removeFromLeft(targets.getWidth() / 2 - kMargin / 2));
    targets.removeFromLeft(kMargin);
    m_decliningTarget.setBounds(targets);
}

juce::StringArray GalleryComponent::getMenuBarNames()
{
    // Indexes 0, 1 and 2 of these names are the topLevelMenuIndex values that getMenuForIndex
    // receives.
    return {"File", "Edit", "View"};
}

juce::PopupMenu GalleryComponent::getMenuForIndex(int topLevelMenuIndex, const juce::String& /*menuName*/)
{
    juce::PopupMenu menu;
    switch(topLevelMenuIndex)
    {
        case 0:
            menu.addItem(1, "Open capture...");
            menu.addItem(2, "Save capture");
            menu.addSeparator();
            menu.addItem(3, "Quit");
            break;
        case 1:
            menu.addItem(11, "Copy");
            // Find is shown disabled.
            menu.addItem(12, "Find...", false);
            break;
        // Any other index, here only View, gets the two toggles, one ticked and one not.
        default:
            menu.addItem(21, "Show timeline", true, true);
            menu.addItem(22, "Show statistics", true, false);
            break;
    }
    return menu;
}

void GalleryComponent::menuItemSelected(int menuItemID, int /*topLevelMenuIndex*/)
{
    // Item ids are unique across the three menus, so the id alone picks out Quit; every other item
    // is shown without an action.
    if(menuItemID == 3)
    {
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }
}

juce::PopupMenu GalleryComponent::MakeSampleMenu()
{
    juce::PopupMenu more;
    more.addItem(101, "First nested item");
    more.addItem(102, "Second nested item");

    // A section header, a ticked item, a disabled item, a separator and a submenu, so each kind of
    // popup entry appears once.
    juce::PopupMenu menu;
    menu.addSectionHeader("Section");
    menu.addItem(111, "Ticked item", true, true);
    menu.addItem(112, "Disabled item", false);
    menu.addSeparator();
    menu.addSubMenu("More", more);
    return menu;
}

void GalleryComponent::ShowPopupMenu()
{
    // Shown asynchronously beside the button with no callback, so the call returns at once and the
    // choice is ignored.
    MakeSampleMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&m_popupButton));
}

} // namespace orle
