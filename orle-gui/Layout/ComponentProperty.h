#pragma once

#include "Layout/ComponentStack.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <string>
#include <variant>

namespace orle
{

// One settings row: a label on the left and one editor on the right whose kind follows from the value it was built
// with: a folder (juce::FilenameComponent choosing directories), a text (juce::TextEditor) or a switch
// (juce::ToggleButton). Preference pages and the save dialog are made of such rows.
//
// Owns the label and the editor (members, not handed to the stack). The row reports no changes itself: owners reach
// the editor through GetEditor and attach the JUCE listener they need. A new row is 0 wide and 24 high; owners (or
// the stack the row sits in) give it its width. GUI thread only.
//
// The folder editor's browse button uses the desktop's chooser when there is one (zenity or kdialog) and JUCE's own
// file browser otherwise.
class ComponentProperty : public ComponentStack
{
public:
    enum class LabelWidthMode : int32_t
    {
        Fixed = 0,   // labelWidth pixels
        Half = 1,    // half the row
        FitText = 2, // the label's text in its font, rounded up, plus 8
    };

    // A folder, a text (UTF-8) or a switch.
    using Value = std::variant<juce::File, std::string, bool>;

    ComponentProperty(juce::String labelText, Value value);
    ~ComponentProperty() override;

    // The editor when the row holds one of kind T (juce::FilenameComponent, juce::TextEditor or juce::ToggleButton),
    // else null.
    template <typename T>
    [[nodiscard]] T* GetEditor()
    {
        return std::get_if<T>(&m_editor);
    }

    [[nodiscard]] juce::Label& GetLabel() { return m_label; }

    // Places the label and the editor across the row's current width (see resized).
    void UpdateLayout() override;
    // With the row's width W: the label takes L pixels by labelWidthMode, never more than W; then the gap, shrunk to
    // what is left; the editor takes the rest. A toggle button starts 3 pixels further left, because its tick box
    // carries its own margin.
    void resized() override;

    // Owners change these and then lay the row out again (resized or UpdateLayout).
    LabelWidthMode labelWidthMode = LabelWidthMode::Fixed;
    int32_t labelWidth = 100;
    int32_t gap = 4;

private:
    juce::Label m_label;
    // Held in place; the empty alternative is never left after construction.
    std::variant<std::monostate, juce::FilenameComponent, juce::TextEditor, juce::ToggleButton> m_editor;
};

} // namespace orle
