/*
 * Builds one settings row: the constructor turns the Value variant into the matching editor, held
 * inside m_editor, and shows it beside the label. UpdateLayout then splits the row's width between
 * label, gap and editor. Both resized and a size change of either child lead back to UpdateLayout,
 * and its updating flag keeps the children's resize reports from starting it again.
 */
#include "Layout/ComponentProperty.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace orle
{
namespace
{

constexpr int kRowHeight = 24;
// Extra pixels a text-fitted label gets beside its text.
constexpr int kFitTextPadding = 8;
// A toggle button draws its tick box inset from its left edge; moving it left lines the box up with other editors.
constexpr int kToggleButtonShift = 3;

// Builds the editor that matches the kind of value inside editor.
struct EditorMaker
{
    std::variant<std::monostate, juce::FilenameComponent, juce::TextEditor, juce::ToggleButton>& editor;

    juce::Component& operator()(const juce::File& folder) const
    {
        juce::FilenameComponent& chooser = editor.emplace<juce::FilenameComponent>(
            juce::String(), folder, true, true, true, juce::String(), juce::String(), juce::translate("Select Folder"));
        chooser.setCurrentFile(folder, false, juce::dontSendNotification);
        return chooser;
    }
    juce::Component& operator()(const std::string& text) const
    {
        // A password character of 0 shows the text as typed.
        juce::TextEditor& textEditor =
            editor.emplace<juce::TextEditor>(juce::String(), static_cast<juce::juce_wchar>(0));
        // False sends no change message for the starting value.
        textEditor.setText(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())), false);
        return textEditor;
    }
    juce::Component& operator()(bool on) const
    {
        juce::ToggleButton& button = editor.emplace<juce::ToggleButton>(juce::String());
        button.setClickingTogglesState(true);
        button.setToggleState(on, juce::dontSendNotification);
        return button;
    }
};

} // namespace

ComponentProperty::ComponentProperty(juce::String labelText, Value value)
    : ComponentStack(Orientation::Horizontal)
    , m_label(juce::String(), labelText)
{
    addAndMakeVisible(m_label);
    juce::Component& editor = std::visit(EditorMaker{m_editor}, value);
    addAndMakeVisible(editor);
    setSize(0, kRowHeight);
}

ComponentProperty::~ComponentProperty()
{
    // Takes both members out while they still exist, so the stack stops watching them before they
    // are destroyed.
    removeAllChildren();
}

void ComponentProperty::UpdateLayout()
{
    if(IsUpdating())
    {
        return;
    }
    SetUpdating(true);
    const int width = getWidth();
    const int height = getHeight();

    int labelPixels = labelWidth;
    if(labelWidthMode == LabelWidthMode::Half)
    {
        // For example, a 150-pixel row gives the label 75 pixels.
        labelPixels = width / 2;
    }
    else if(labelWidthMode == LabelWidthMode::FitText)
    {
        const float textWidth = m_label.getFont().getStringWidthFloat(m_label.getText());
        // For example, text 61.3 pixels wide rounds up to 62, plus 8 gives 70. In a 300-pixel row
        // with gap 4, the editor then starts at 74 and is 226 wide.
        labelPixels = static_cast<int>(std::ceil(textWidth)) + kFitTextPadding;
    }
    labelPixels = std::min(width, labelPixels);
    m_label.setBounds(0, 0, labelPixels, height);

    // A row narrower than label plus gap squeezes the gap first. Width 2 with labelWidth 100 gives
    // label 2, gap 0, and the editor at 2 with width 0.
    const int gapPixels = std::min(gap, width - labelPixels);
    const int editorX = labelPixels + gapPixels;
    const int editorWidth = width - editorX;
    std::visit(
        [&](auto& editor)
        {
            using Editor = std::decay_t<decltype(editor)>;
            if constexpr(std::is_same_v<Editor, juce::ToggleButton>)
            {
                // It keeps the other editors' width, so the button ends 3 pixels short of the
                // right edge.
                editor.setBounds(editorX - kToggleButtonShift, 0, editorWidth, height);
            }
            else if constexpr(!std::is_same_v<Editor, std::monostate>)
            {
                editor.setBounds(editorX, 0, editorWidth, height);
            }
        },
        m_editor);
    SetUpdating(false);
}

void ComponentProperty::resized()
{
    UpdateLayout();
}

} // namespace orle
