#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orle
{

// Lines its children up one after another, top to bottom or left to right, and sizes itself to their sum: along
// the axis each child keeps its own extent followed by `spacing` (after the last one too), across the axis every
// child takes the stack's extent. Toolbars, counter areas and scrolling lists of rows are built from it.
//
// Owns the components handed over with AddComponent and deletes them when they leave the stack or when the stack is
// destroyed; children an owner adds itself with addAndMakeVisible are laid out alike but only pointed to. The stack
// listens to every child, so a child that changes its own size re-stacks the others; moves alone are ignored.
// GUI thread only; the updating flag guards against re-entry from the stack's own resize notifications.
class ComponentStack : public juce::Component, public juce::ComponentListener
{
public:
    enum class Orientation : int32_t
    {
        Vertical = 0,
        Horizontal = 1
    };

    explicit ComponentStack(Orientation orientation);
    ~ComponentStack() override;

    ComponentStack(const ComponentStack&) = delete;
    ComponentStack& operator=(const ComponentStack&) = delete;

    // Takes ownership, shows the component and adds it as the last child. It must already have a positive extent
    // along the stacking axis (height in a vertical stack, width in a horizontal one): the layout keeps it.
    template <typename T>
    T* AddComponent(std::unique_ptr<T> component)
    {
        T* raw = component.get();
        AddOwnedComponent(std::unique_ptr<juce::Component>(std::move(component)));
        return raw;
    }

    // Places the children along the axis and resizes the stack to their sum. Nested calls return at once. Called by
    // the stack whenever its children change or one of them is resized; a derived row may place them its own way.
    virtual void UpdateLayout();

    [[nodiscard]] Orientation GetOrientation() const { return m_orientation; }

    void childrenChanged() override;
    void paint(juce::Graphics& graphics) override;
    void resized() override;
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentParentHierarchyChanged(juce::Component& component) override;
    void componentBeingDeleted(juce::Component& component) override;

    // Set by owners before they add children; painted behind them. Transparent by default.
    juce::Colour backgroundColour;
    // Pixels added after every child, the last one included.
    int32_t spacing = 0;

protected:
    // True while the stack (or a derived layout) is placing children; their resize notifications are ignored then.
    [[nodiscard]] bool IsUpdating() const { return m_updating; }
    void SetUpdating(bool updating) { m_updating = updating; }

private:
    void AddOwnedComponent(std::unique_ptr<juce::Component> component);
    void StopWatching();
    // Listens to the current children, deletes owned components that are no longer children, lays out again.
    void ChildrenChanged();
    // Gives every child the stack's extent across the axis, keeping everything else.
    void FitChildrenAcross();

    Orientation m_orientation;
    std::vector<std::unique_ptr<juce::Component>> m_ownedComponents;
    // The children the stack is registered on as listener; not owned.
    std::vector<juce::Component*> m_watchedComponents;
    bool m_updating = false;
    // Set by the destructor so that children leaving then neither re-register nor re-stack.
    bool m_destroying = false;
};

} // namespace orle
