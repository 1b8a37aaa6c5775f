/*
 * Tests ComponentProperty, a row made of a label and one editor whose kind follows the type of the
 * value: a File gives a FilenameComponent, a string gives a TextEditor and a bool gives a
 * ToggleButton. It checks the row's default size and which editor each value makes. A table of
 * cases then checks how each label width mode splits a row between label, gap and editor, using -1
 * to mean a value computed from the label's font. The last test checks rows inside a vertical
 * ComponentStack.
 */
#include "Layout/ComponentProperty.h"
#include "Layout/ComponentStack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

// JUCE's message manager is set up once for the whole test program (see Theme/UIThemeTest.cpp).

namespace orle
{
namespace
{

// Names a parameterised case after its name field.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& testCase)
{
    // GoogleTest uses this text as the case name, so each name may hold only letters, digits and
    // underscores.
    return testCase.param.name;
}

using Mode = ComponentProperty::LabelWidthMode;

TEST(ComponentPropertyTest, NewRowIsTwentyFourHighAndZeroWide)
{
    ComponentProperty row("Name", std::string("value"));
    row.setTopLeftPosition(3, 4);
    // Moving the row leaves it 0 wide and 24 high; width comes only from setSize or a parent such
    // as a stack.
    EXPECT_EQ(row.getBounds(), juce::Rectangle<int>(3, 4, 0, 24));
}

TEST(ComponentPropertyTest, EditorKindFollowsTheValue)
{
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory);
    ComponentProperty folderRow("Folder", folder);
    // The literal is split so that the "e" is not read as part of the preceding hex escape.
    ComponentProperty textRow("Text", std::string("Gr\xC3\xBC\xC3\x9F"
                                                  "e"));
    ComponentProperty switchRow("Switch", true);

    ASSERT_NE(folderRow.GetEditor<juce::FilenameComponent>(), nullptr);
    EXPECT_EQ(folderRow.GetEditor<juce::TextEditor>(), nullptr);
    EXPECT_EQ(folderRow.GetEditor<juce::ToggleButton>(), nullptr);
    EXPECT_EQ(folderRow.GetEditor<juce::FilenameComponent>()->getCurrentFile(), folder);

    ASSERT_NE(textRow.GetEditor<juce::TextEditor>(), nullptr);
    EXPECT_EQ(textRow.GetEditor<juce::FilenameComponent>(), nullptr);
    EXPECT_EQ(textRow.GetEditor<juce::TextEditor>()->getText(), juce::String(juce::CharPointer_UTF8("Gr\xC3\xBC\xC3\x9F"
                                                                                                    "e")));
    // A password character of 0 means the text is shown as typed.
    EXPECT_EQ(textRow.GetEditor<juce::TextEditor>()->getPasswordCharacter(), 0);

    ASSERT_NE(switchRow.GetEditor<juce::ToggleButton>(), nullptr);
    EXPECT_EQ(switchRow.GetEditor<juce::TextEditor>(), nullptr);
    EXPECT_TRUE(switchRow.GetEditor<juce::ToggleButton>()->getToggleState());
    EXPECT_TRUE(switchRow.GetEditor<juce::ToggleButton>()->getClickingTogglesState());

    for(ComponentProperty* row : {&folderRow, &textRow, &switchRow})
    {
        // The label is always child 0 and the editor child 1; the layout tests rely on index 1
        // being the editor.
        EXPECT_EQ(row->getNumChildComponents(), 2);
        EXPECT_EQ(row->getChildComponent(0), &row->GetLabel());
        EXPECT_TRUE(row->getChildComponent(1)->isVisible());
    }
    EXPECT_EQ(folderRow.GetLabel().getText(), "Folder");
}

TEST(ComponentPropertyTest, EmptyFolderRowShowsSelectFolder)
{
    ComponentProperty row("Folder", juce::File());
    juce::FilenameComponent* chooser = row.GetEditor<juce::FilenameComponent>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->getCurrentFileText().isEmpty());

    juce::ComboBox* box = nullptr;
    for(juce::Component* child : chooser->getChildren())
    {
        // Keeps the first ComboBox found among the chooser's children and ignores any later ones.
        box = box != nullptr ? box : dynamic_cast<juce::ComboBox*>(child);
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getTextWhenNothingSelected(), "Select Folder");
    EXPECT_TRUE(box->isTextEditable());
}

enum class Kind
{
    Text,
    Switch
};

struct LayoutCase
{
    const char* name;
    Kind kind;
    Mode mode;
    int width;
    int labelWidth; // -1: the label text's width plus 8
    int editorX;    // -1: label width plus the gap of 4
    // -1: the row width less the label width and the gap of 4.
    int editorWidth;
};

class ComponentPropertyLayoutTest : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(ComponentPropertyLayoutTest, PlacesLabelGapAndEditor)
{
    const LayoutCase& layout = GetParam();
    auto row = layout.kind == Kind::Switch ? std::make_unique<ComponentProperty>("Enable networking", false)
                                           : std::make_unique<ComponentProperty>("Enable networking", std::string());
    row->labelWidthMode = layout.mode;
    row->setSize(layout.width, 24);

    int labelWidth = layout.labelWidth;
    if(labelWidth < 0)
    {
        const juce::Label& label = row->GetLabel();
        // Mirrors the FitText rule: the measured text width rounded up, plus 8. The assert makes
        // sure some text was actually measured.
        labelWidth = static_cast<int>(std::ceil(label.getFont().getStringWidthFloat(label.getText()))) + 8;
        ASSERT_GT(labelWidth, 8);
    }
    const int editorX = layout.editorX >= 0 ? layout.editorX : labelWidth + 4;
    const int editorWidth = layout.editorWidth >= 0 ? layout.editorWidth : layout.width - labelWidth - 4;
    juce::Component* editor = row->getChildComponent(1);
    // A toggle editor is expected 3 pixels left of the computed x, with its width unchanged.
    const int toggleShift = layout.kind == Kind::Switch ? 3 : 0;

    EXPECT_EQ(row->getBounds(), juce::Rectangle<int>(0, 0, layout.width, 24));
    EXPECT_EQ(row->GetLabel().getBounds(), juce::Rectangle<int>(0, 0, labelWidth, 24));
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(editorX - toggleShift, 0, editorWidth, 24));
}

// Worked cases: Half at width 301 gives a label of 150 and an editor at 154 that is 147 wide.
// Fixed at width 102 cuts the gap to 2 and leaves the editor 0 wide. A label wider than the row is
// clamped to the row width, as in FixedWiderThanRow (60) and FitTextWiderThanRow (20).
INSTANTIATE_TEST_SUITE_P(Modes, ComponentPropertyLayoutTest,
                         ::testing::Values(LayoutCase{"FixedText", Kind::Text, Mode::Fixed, 300, 100, 104, 196},
                                           LayoutCase{"FixedSwitch", Kind::Switch, Mode::Fixed, 300, 100, 104, 196},
                                           LayoutCase{"FixedGapShrinks", Kind::Text, Mode::Fixed, 102, 100, 102, 0},
                                           LayoutCase{"FixedWiderThanRow", Kind::Switch, Mode::Fixed, 60, 60, 60, 0},
                                           LayoutCase{"HalfOddWidth", Kind::Text, Mode::Half, 301, 150, 154, 147},
                                           LayoutCase{"HalfTiny", Kind::Text, Mode::Half, 5, 2, 5, 0},
                                           LayoutCase{"FitText", Kind::Text, Mode::FitText, 400, -1, -1, -1},
                                           LayoutCase{"FitTextWiderThanRow", Kind::Text, Mode::FitText, 20, 20, 20, 0}),
                         CaseName<LayoutCase>);

// The stack gives each row its width of 300. With their default mode the rows lay out like the
// FixedText case: a label of 100 and an editor at 104 that is 196 wide.
TEST(ComponentPropertyTest, RowInAStackTakesTheStacksWidth)
{
    ComponentStack stack(ComponentStack::Orientation::Vertical);
    stack.setSize(300, 0);
    ComponentProperty* first = stack.AddComponent(std::make_unique<ComponentProperty>("First", std::string("a")));
    ComponentProperty* second = stack.AddComponent(std::make_unique<ComponentProperty>("Second", true));

    // Two rows of 24 with no spacing make 48.
    EXPECT_EQ(stack.getHeight(), 48);
    EXPECT_EQ(second->getBounds(), juce::Rectangle<int>(0, 24, 300, 24));
    EXPECT_EQ(first->getChildComponent(1)->getBounds(), juce::Rectangle<int>(104, 0, 196, 24));
    // The toggle sits at 101, which is 104 less the switch shift of 3.
    EXPECT_EQ(second->getChildComponent(1)->getBounds(), juce::Rectangle<int>(101, 0, 196, 24));

    // An editor resized by someone else is put back in its place.
    first->getChildComponent(1)->setSize(10, 10);
    // The row lays its editor out again at once, and the row keeps the stack's width.
    EXPECT_EQ(first->getChildComponent(1)->getBounds(), juce::Rectangle<int>(104, 0, 196, 24));
    EXPECT_EQ(first->getWidth(), 300);
}

} // namespace
} // namespace orle
