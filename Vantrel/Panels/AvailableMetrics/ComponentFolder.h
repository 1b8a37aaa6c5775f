#pragma once

#include "Components/ComponentFolderHeader.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orle
{

// A collapsible folder: a header that folds and unfolds it, and the content below it.
template <typename Content>
class ComponentFolder;

// A folder whose content is a list box. Unfolded, the folder is as high as the header plus every row of the list,
// so that a scrolling viewport around it scrolls the whole list; folded, it is as high as the header.
//
// A list box makes a row component for every row its own viewport shows, so a list box as high as all its rows
// would make thousands of them. The list box is therefore only as high as the part of the rows that the enclosing
// juce::Viewport shows (all of them when there is none): it is placed over that part and scrolled to the same rows,
// with its own scroll bars off and the mouse wheel passed on to the enclosing viewport. When the list scrolls itself
// (keyboard selection), the enclosing viewport follows.
//
// Owns the header and the list box; the list box points to its model, which the owner keeps. The enclosing viewport
// is looked up when needed, never kept. GUI thread only. The owner calls UpdateContent after the model changed and
// UpdateVisiblePart after the enclosing viewport scrolled; moves and resizes of the folder place the list itself.
template <>
class ComponentFolder<juce::ListBox> : public juce::Component, public juce::ComponentListener
{
public:
    static constexpr int kHeaderHeight = 42;

    ComponentFolder();
    ~ComponentFolder() override;

    ComponentFolder(const ComponentFolder&) = delete;
    ComponentFolder& operator=(const ComponentFolder&) = delete;

    // Sets the folder's height from the header and the list's rows (the header alone while folded), keeping its
    // position and width, and places the list box again.
    void Update();
    // Has the list box read its model again (JUCE's updateContent), then Update. Use this rather than calling the
    // list box, so that the list's own adjustments are not taken for scrolling.
    void UpdateContent();
    // Places the list box over the rows the enclosing viewport shows now.
    void UpdateVisiblePart();

    // The list's rows times its row height: the folder's height below the header while unfolded.
    [[nodiscard]] int GetContentHeight() const;
    [[nodiscard]] bool IsFolded() const { return header.toggled; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void moved() override;
    void parentHierarchyChanged() override;

    // The list box's scrolled content moved: the list scrolled itself.
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

    // Painted behind the header and the list; transparent by default.
    juce::Colour backgroundColour{0x00000000};
    ComponentFolderHeader header;
    juce::ListBox content;

private:
    // The part of the folder (in its own coordinates) the enclosing viewport shows; the whole folder without one.
    [[nodiscard]] juce::Rectangle<int> GetVisibleArea() const;

    // Set while the folder places or scrolls the list box itself, whose own notifications are then ignored.
    bool m_placing = false;
    // The list's scroll position the folder last gave it.
    int m_placedScroll = 0;
};

} // namespace orle
