#pragma once

#include "Components/ComponentFileDropTarget.h"
#include "Components/ComponentFolderHeader.h"
#include "Components/ComponentLineSpacer.h"
#include "Components/HyperlinkLabel.h"
#include "Components/TabbedButtonBar.h"
#include "Layout/ComponentStack.h"
#include "Layout/StackingViewport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace orle
{

class UITheme;

// The window content of the GUI kit's gallery: one of each kit component in each of the states worth looking at,
// with the menu bar on top. Owns all of them; reads the theme it is given once, at construction. GUI thread only.
class GalleryComponent : public juce::Component, public juce::MenuBarModel
{
public:
    explicit GalleryComponent(const UITheme& theme);
    ~GalleryComponent() override;

    GalleryComponent(const GalleryComponent&) = delete;
    GalleryComponent& operator=(const GalleryComponent&) = delete;

    // Gives the focused tab the keyboard focus; call once the window is on screen, again until it returns true (the
    // X server may not have focused the window yet).
    [[nodiscard]] bool FocusTab();

    // Screen positions a driving test needs, one "name x y width height" line each.
    [[nodiscard]] juce::String DescribeLayout() const;

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;

private:
    // A drop target that takes only files ending in ".orle"; the gallery sets its state by calling the drag methods.
    class DropTarget : public ComponentFileDropTarget
    {
    public:
        DropTarget(const UITheme& theme, const juce::String& text);

        bool isInterestedInFileDrag(const juce::StringArray& files) override;
        void resized() override;

    private:
        juce::Label m_label;
    };

    [[nodiscard]] static juce::PopupMenu MakeSampleMenu();
    void ShowPopupMenu();

    juce::Colour m_background;
    juce::MenuBarComponent m_menuBar;
    juce::Label m_introduction{{}, "The GUI kit's components in their states. Menus: File, Edit, View."};
    TabbedButtonBar m_topTabs{juce::TabbedButtonBar::TabsAtTop};
    TabbedButtonBar m_bottomTabs{juce::TabbedButtonBar::TabsAtBottom};
    juce::TableHeaderComponent m_headerForwards;
    juce::TableHeaderComponent m_headerBackwards;
    ComponentStack m_properties{ComponentStack::Orientation::Vertical};
    StackingViewport m_stackingViewport;
    ComponentFolderHeader m_folderClosed;
    ComponentFolderHeader m_folderOpen;
    ComponentLineSpacer m_horizontalSpacer;
    ComponentLineSpacer m_verticalSpacer;
    HyperlinkLabel m_hyperlinkLabel;
    DropTarget m_acceptingTarget;
    DropTarget m_decliningTarget;
    juce::TextButton m_popupButton{"Popup menu"};
};

} // namespace orle
