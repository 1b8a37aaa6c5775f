/*
 * Tests the hot-path panel's two table models (the selected node's stack and its children): how
 * they paint cells and row backgrounds, how the panel lays out and paints its two tables, and when
 * SetState and Clear rebuild or drop the models. HotPathPanelTest sets the process-wide theme's
 * layer and primary colours to distinct values for each test and restores them afterwards, so a
 * pixel read names the layer that painted it. Cells and the panel are painted through a
 * GlyphRecorder, so text is checked by glyph number, position and colour rather than by pixels.
 * MakeSelection builds selection states and MakeSnapshot wraps them for SetState; the panel tests
 * then compare the tables' model pointers, row counts and selected rows across calls.
 */
#include "Panels/HotPath/ComponentSelectionHotPath.h"

#include "GlyphRecorder.h"
#include "State/StateSnapshot.h"
#include "Theme/UITheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orle
{
namespace
{

// Layers 2 to 6 differ only in the low byte, so each pixel check names the exact layer it expects;
// Layer7 has non-zero channels so the tinted bars blended over it give the distinct values worked
// out above the cell cases.
constexpr uint32_t kLayer2 = 0xFF000002;
constexpr uint32_t kLayer3 = 0xFF000003;
constexpr uint32_t kLayer4 = 0xFF000004;
constexpr uint32_t kLayer5 = 0xFF000005;
constexpr uint32_t kLayer6 = 0xFF000006;
constexpr uint32_t kLayer7 = 0xFF102030;
// The title text colour, checked on every glyph in PaintsBordersDividerAndTitleStrips.
constexpr uint32_t kPrimary = 0xFF0000F0;

// Distinct theme colours for the test, the process-wide theme's own restored afterwards.
class HotPathPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UITheme& theme = UITheme::GetInstance();
        // The whole array is saved, so TearDown also restores the entries this fixture leaves
        // untouched.
        m_savedLayers = theme.layerColors;
        m_savedPrimary = theme.primaryColor;
        // Only entries 2 to 7 are overwritten; the tests read no other layer.
        theme.layerColors[2] = kLayer2;
        theme.layerColors[3] = kLayer3;
        theme.layerColors[4] = kLayer4;
        theme.layerColors[5] = kLayer5;
        theme.layerColors[6] = kLayer6;
        theme.layerColors[7] = kLayer7;
        theme.primaryColor = kPrimary;
    }

    void TearDown() override
    {
        UITheme& theme = UITheme::GetInstance();
        // Restored in TearDown, which gtest runs even after a failed assertion, so later suites
        // see the theme as it was.
        theme.layerColors = m_savedLayers;
        theme.primaryColor = m_savedPrimary;
    }

private:
    // The theme's layer colours as they were before SetUp.
    std::array<uint32_t, 10> m_savedLayers{};
    uint32_t m_savedPrimary = 0;
};

std::shared_ptr<HotPathSelectionState> MakeSelection(int stackRows, int childRows)
{
    std::shared_ptr<HotPathSelectionState> selection = HotPathSelectionState::Create();
    for(int i = 0; i < stackRows; ++i)
    {
        selection->AddStackEntry("frame" + std::to_string(i), 0.5f, 0.5f);
    }
    for(int i = 0; i < childRows; ++i)
    {
        selection->AddChild("child" + std::to_string(i), 0.1f);
    }
    return selection;
}

// A fresh SessionState holding only the view; passing one selection pointer to several snapshots
// lets a test tell a change of view from a new selection object.
StateSnapshot MakeSnapshot(ViewKind view, std::shared_ptr<HotPathSelectionState> selection)
{
    StateSnapshot snapshot;
    snapshot.session = std::make_shared<SessionState>();
    snapshot.session->view = view;
    snapshot.hotPathSelection = std::move(selection);
    return snapshot;
}

enum class Table
{
    Stack,
    Children,
};

enum class Align
{
    Left,
    Right,
};

struct CellCase
{
    // Printed by PrintTo and used as the test's name, so it must contain only letters, digits or
    // underscores.
    const char* description;
    // The selected node's share of total and share by children, and its one child's share of total.
    float nodeShare;
    float childrenShare;
    float childShare;
    // Chooses whether the stack model or the children model paints the cell.
    Table table;
    // Stack columns are 1 to 4 (name, of total, by children, by self) and children columns 5 and 6
    // (name, of parent); which of them draw a bar is set by the cases.
    int columnId;
    const char* text;
    // Left text starts 4 pixels in from the cell's left edge; right text ends 4 pixels before its
    // right edge.
    Align align;
    // Columns [barStart, barEnd) of the bar's top rows; an empty range draws none.
    int barStart;
    int barEnd;
    // The ARGB expected inside [barStart, barEnd) on the top two rows; every pixel outside the
    // range must stay 0.
    uint32_t barColour;
};

void PrintTo(const CellCase& testCase, std::ostream* os)
{
    *os << testCase.description;
}

// With a 200-pixel cell, a share of 0.5 gives a 100-pixel bar and 0.75 a 150-pixel one.
constexpr int kCellWidth = 200;
constexpr int kCellHeight = 20;

class HotPathCellTest : public HotPathPanelTest, public ::testing::WithParamInterface<CellCase>
{
};

TEST_P(HotPathCellTest, DrawsTheShareAsTextOverItsBar)
{
    const CellCase& testCase = GetParam();
    // Built on the stack because each model is given the state by reference and lives only for its
    // paintCell call.
    HotPathSelectionState selection;
    selection.AddStackEntry("main", testCase.nodeShare, testCase.childrenShare);
    selection.AddChild("update", testCase.childShare);

    // Cleared to transparent, so any pixel no drawing touched reads 0.
    juce::Image image(juce::Image::ARGB, kCellWidth, kCellHeight, true);
    panels_test::GlyphRecorder recorder(image);
    {
        // The Graphics is scoped so that it is gone before the image is read.
        juce::Graphics g(recorder);
        if(testCase.table == Table::Stack)
        {
            // Row 0 is the only row; the final false paints it unselected.
            ComponentSelectionHotPath::StackModel(selection).paintCell(g, 0, testCase.columnId, kCellWidth, kCellHeight,
                                                                       false);
        }
        else
        {
            ComponentSelectionHotPath::ChildrenModel(selection).paintCell(g, 0, testCase.columnId, kCellWidth,
                                                                          kCellHeight, false);
        }
    }

    // The text box starts two pixels down, so the two top rows show the bar alone.
    for(int y = 0; y < 2; ++y)
    {
        for(int x = 0; x < kCellWidth; ++x)
        {
            // An empty range, such as 0 to 0 for a name cell, requires the whole top two rows to
            // stay 0.
            const bool inBar = x >= testCase.barStart && x < testCase.barEnd;
            // ASSERT stops at the first wrong pixel instead of reporting up to 400 failures.
            ASSERT_EQ(image.getPixelAt(x, y).getARGB(), inBar ? testCase.barColour : 0u) << x << ", " << y;
        }
    }
    // The bar stops one pixel above the bottom.
    EXPECT_EQ(image.getPixelAt(0, kCellHeight - 1).getARGB(), 0u);
    // Both bottom corners are checked, so neither a full-width bar nor an empty cell may reach the
    // last row.
    EXPECT_EQ(image.getPixelAt(kCellWidth - 1, kCellHeight - 1).getARGB(), 0u);

    // Glyph numbers and text widths come from a default juce::Font, so the checks hold only if the
    // cell draws its text with the same font.
    const juce::Font font;
    const std::vector<int> expected = panels_test::GlyphRecorder::NumbersOf(font, testCase.text);
    // NumbersOf returns nothing when no font can lay out the text, which would otherwise make the
    // comparison meaningless.
    ASSERT_FALSE(expected.empty()) << "no font to lay out the text with";
    EXPECT_EQ(recorder.Numbers(), expected);
    // For right-aligned "50.00%" the first glyph sits at 200 - 4 - width of the string; for
    // left-aligned text at 4.
    const float textStart =
        testCase.align == Align::Left ? 4.0f : kCellWidth - 4 - font.getStringWidthFloat(testCase.text);
    // The recorder stores each glyph's x offset from its transform, and the first glyph fixes
    // where the text starts.
    EXPECT_NEAR(recorder.glyphs.front().x, textStart, 0.5f);
    for(const panels_test::GlyphRecorder::Glyph& glyph : recorder.glyphs)
    {
        // Text is white whatever bar lies under it.
        EXPECT_EQ(glyph.colour, 0xFFFFFFFFu);
    }
}

// Tinted bars over Layer7 0xFF102030 (JUCE's overlaidWith on an opaque colour): dark green 0xFF004700 at alpha
// round(0.25 * 255) = 64 gives 0xFF0B2923; red at alpha round(0.75 * 255) = 191 gives 0xFFC3080C.
INSTANTIATE_TEST_SUITE_P(
    Cells, HotPathCellTest,
    ::testing::Values(
        CellCase{"Name", 0.5f, 0.25f, 0.1f, Table::Stack, 1, "main", Align::Left, 0, 0, 0},
        CellCase{"OfTotal", 0.5f, 0.25f, 0.1f, Table::Stack, 2, "50.00%", Align::Right, 0, 100, kLayer7},
        CellCase{"ByChildrenQuarter", 0.5f, 0.25f, 0.1f, Table::Stack, 3, "25.00%", Align::Right, 150, 200, 0xFF0B2923},
        CellCase{"BySelfThreeQuarters", 0.5f, 0.25f, 0.1f, Table::Stack, 4, "75.00%", Align::Left, 0, 150, 0xFFC3080C},
        // Children longer than their parent: an opaque bar over the whole cell, and a negative self share that
        // draws no bar.
        CellCase{"ByChildrenAboveOne", 0.5f, 1.2f, 0.1f, Table::Stack, 3, "120.00%", Align::Right, 0, 200, 0xFF004700},
        CellCase{"BySelfNegative", 0.5f, 1.2f, 0.1f, Table::Stack, 4, "-20.00%", Align::Left, 0, 0, 0},
        CellCase{"ChildName", 0.5f, 0.25f, 0.1f, Table::Children, 5, "update", Align::Left, 0, 0, 0},
        CellCase{"OfParentHalf", 0.4f, 0.25f, 0.2f, Table::Children, 6, "50.00%", Align::Right, 0, 100, kLayer7},
        CellCase{"OfParentWhole", 0.4f, 1.0f, 0.4f, Table::Children, 6, "100.00%", Align::Right, 0, 200, kLayer7},
        // A selected node without time: no ratio to show, so 0.
        CellCase{"OfParentOfNothing", 0.0f, 0.0f, 0.2f, Table::Children, 6, "0.00%", Align::Right, 0, 0, 0}),
    [](const ::testing::TestParamInfo<CellCase>& testCase) { return std::string(testCase.param.description); });

// Row 1 is one past the last row of the one-row selection and row -1 is before it; column 5
// belongs to the children table and column 2 to the stack table, so each of these five calls must
// leave the cell empty.
TEST_F(HotPathPanelTest, CellsOutsideTheRowsOrColumnsDrawNothing)
{
    const std::shared_ptr<HotPathSelectionState> selection = MakeSelection(1, 1);
    ComponentSelectionHotPath::StackModel stack(*selection);
    ComponentSelectionHotPath::ChildrenModel children(*selection);
    struct Call
    {
        juce::TableListBoxModel* model;
        int row;
        int columnId;
    };
    for(const Call& call :
        {Call{&stack, 1, 2}, Call{&stack, -1, 2}, Call{&stack, 0, 5}, Call{&children, 1, 6}, Call{&children, 0, 2}})
    {
        juce::Image image(juce::Image::ARGB, kCellWidth, kCellHeight, true);
        panels_test::GlyphRecorder recorder(image);
        {
            juce::Graphics g(recorder);
            call.model->paintCell(g, call.row, call.columnId, kCellWidth, kCellHeight, false);
        }
        // An untouched top-left pixel and no recorded glyphs together show that nothing was drawn.
        EXPECT_EQ(image.getPixelAt(0, 0).getARGB(), 0u) << call.row << ", " << call.columnId;
        EXPECT_TRUE(recorder.glyphs.empty()) << call.row << ", " << call.columnId;
    }
}

// Unselected rows alternate between Layer2 on even rows and Layer3 on odd ones; a selected row
// uses Layer5 whatever its parity, which is why the selected case is row 2 (even, otherwise
// Layer2).
TEST_F(HotPathPanelTest, RowBackgroundsAlternateWithALineBelow)
{
    const std::shared_ptr<HotPathSelectionState> selection = MakeSelection(3, 0);
    ComponentSelectionHotPath::StackModel model(*selection);
    struct Row
    {
        int number;
        bool selected;
        uint32_t fill;
    };
    for(const Row& row : {Row{0, false, kLayer2}, Row{1, false, kLayer3}, Row{2, true, kLayer5}})
    {
        // 10 pixels high: rows 0 to 8 carry the fill and row 9 the Layer4 line below it.
        juce::Image image(juce::Image::ARGB, 50, 10, true);
        {
            juce::Graphics g(image);
            model.paintRowBackground(g, row.number, 50, 10, row.selected);
        }
        EXPECT_EQ(image.getPixelAt(0, 0).getARGB(), row.fill) << row.number;
        // The pixel at y 8, just above the line, still carries the row's fill.
        EXPECT_EQ(image.getPixelAt(49, 8).getARGB(), row.fill) << row.number;
        EXPECT_EQ(image.getPixelAt(0, 9).getARGB(), kLayer4) << row.number;
        EXPECT_EQ(image.getPixelAt(49, 9).getARGB(), kLayer4) << row.number;
    }
}

struct LayoutCase
{
    // The panel's width; one pixel of it stays free at the right.
    int width;
    // The stack table's expected bounds: 1 pixel in from the left and 29 down, below the title
    // strip, to the panel's height of 300.
    juce::Rectangle<int> stack;
    juce::Rectangle<int> children;
};

// At 1001 wide the stack table spans x 1 to 598 and the children table 602 to 999, with the
// divider at 600 between them; at 201 the stack table takes 198 pixels and the children table is
// left 0 wide at x 200.
TEST_F(HotPathPanelTest, SplitsTheWidthAndFillsTheNameColumnsOnTheFirstLayoutOnly)
{
    const std::array<LayoutCase, 3> cases{{
        {1001, {1, 29, 598, 271}, {602, 29, 398, 271}},
        {401, {1, 29, 298, 271}, {302, 29, 98, 271}},
        {201, {1, 29, 198, 271}, {200, 29, 0, 271}},
    }};
    for(const LayoutCase& testCase : cases)
    {
        ComponentSelectionHotPath panel;
        panel.setSize(testCase.width, 300);
        EXPECT_EQ(panel.GetStackTable().getBounds(), testCase.stack) << testCase.width;
        EXPECT_EQ(panel.GetChildrenTable().getBounds(), testCase.children) << testCase.width;

        // The other columns keep 300 and 100 pixels of their tables, less the vertical scroll bar; the header
        // keeps a column at its minimum width of 30.
        const int scrollBar = panel.getLookAndFeel().getDefaultScrollbarWidth();
        // For the 201-wide case, 198 less the scroll bar less 300 is negative, so the header keeps
        // the name column at 30.
        const int stackName = std::max(30, testCase.stack.getWidth() - scrollBar - 300);
        const int childName = std::max(30, testCase.children.getWidth() - scrollBar - 100);
        EXPECT_EQ(panel.GetStackTable().getHeader().getColumnWidth(1), stackName) << testCase.width;
        EXPECT_EQ(panel.GetChildrenTable().getHeader().getColumnWidth(5), childName) << testCase.width;

        // Widening by 200 after the first layout leaves both name columns as they were.
        panel.setSize(testCase.width + 200, 300);
        EXPECT_EQ(panel.GetStackTable().getHeader().getColumnWidth(1), stackName) << testCase.width;
        EXPECT_EQ(panel.GetChildrenTable().getHeader().getColumnWidth(5), childName) << testCase.width;
    }
}

TEST_F(HotPathPanelTest, HasTheShareColumnsAtTheirInitialWidths)
{
    ComponentSelectionHotPath panel;
    juce::TableHeaderComponent& stack = panel.GetStackTable().getHeader();
    juce::TableHeaderComponent& children = panel.GetChildrenTable().getHeader();
    // Counting only visible columns: four in the stack table and two in the children table.
    ASSERT_EQ(stack.getNumColumns(true), 4);
    ASSERT_EQ(children.getNumColumns(true), 2);
    const std::array<const char*, 4> stackNames{"Name", "% Of Total", "% By Children", "% By Self"};
    for(int index = 0; index < 4; ++index)
    {
        EXPECT_EQ(stack.getColumnIdOfIndex(index, true), index + 1);
        EXPECT_EQ(stack.getColumnName(index + 1), stackNames[static_cast<size_t>(index)]);
        // Before any layout the name column is 600 wide and each share column 100.
        EXPECT_EQ(stack.getColumnWidth(index + 1), index == 0 ? 600 : 100);
    }
    EXPECT_EQ(children.getColumnName(5), "Name");
    EXPECT_EQ(children.getColumnName(6), "% Of Parent");
    EXPECT_EQ(children.getColumnWidth(6), 100);
}

// The same selection object is passed each time, so the rebuild after returning to the hot path
// comes from the change of view alone.
TEST_F(HotPathPanelTest, SwitchingViewsEmptiesThenRebuildsWithNoRowSelected)
{
    ComponentSelectionHotPath panel;
    panel.setSize(1001, 300);
    const std::shared_ptr<HotPathSelectionState> selection = MakeSelection(2, 3);

    panel.SetState(MakeSnapshot(ViewKind::HotPath, selection));
    ASSERT_NE(panel.GetStackTable().getModel(), nullptr);
    ASSERT_NE(panel.GetChildrenTable().getModel(), nullptr);
    EXPECT_EQ(panel.GetStackTable().getModel()->getNumRows(), 2);
    EXPECT_EQ(panel.GetChildrenTable().getModel()->getNumRows(), 3);
    // Rows are selected so that the rebuild can be seen to drop the selection.
    panel.GetStackTable().selectRow(1);
    panel.GetChildrenTable().selectRow(2);

    // Any view other than the hot path takes both models off the tables.
    panel.SetState(MakeSnapshot(ViewKind::Timeline, selection));
    EXPECT_EQ(panel.GetStackTable().getModel(), nullptr);
    EXPECT_EQ(panel.GetChildrenTable().getModel(), nullptr);

    panel.SetState(MakeSnapshot(ViewKind::HotPath, selection));
    ASSERT_NE(panel.GetStackTable().getModel(), nullptr);
    ASSERT_NE(panel.GetChildrenTable().getModel(), nullptr);
    EXPECT_EQ(panel.GetStackTable().getModel()->getNumRows(), 2);
    EXPECT_EQ(panel.GetChildrenTable().getModel()->getNumRows(), 3);
    // Back on the hot path both tables list their rows again but with no row selected.
    EXPECT_EQ(panel.GetStackTable().getNumSelectedRows(), 0);
    EXPECT_EQ(panel.GetChildrenTable().getNumSelectedRows(), 0);
}

TEST_F(HotPathPanelTest, RebuildsOnlyForANewSelectionObject)
{
    ComponentSelectionHotPath panel;
    panel.setSize(1001, 300);
    const StateSnapshot first = MakeSnapshot(ViewKind::HotPath, MakeSelection(2, 1));
    panel.SetState(first);
    const juce::TableListBoxModel* firstModel = panel.GetStackTable().getModel();
    panel.GetStackTable().selectRow(1);

    // Passing the same snapshot again keeps the model object and the selected row.
    panel.SetState(first);
    EXPECT_EQ(panel.GetStackTable().getModel(), firstModel);
    EXPECT_EQ(panel.GetStackTable().getSelectedRow(), 1);

    // The same rows in a new object are a new click.
    panel.SetState(MakeSnapshot(ViewKind::HotPath, MakeSelection(2, 1)));
    EXPECT_NE(panel.GetStackTable().getModel(), nullptr);
    EXPECT_EQ(panel.GetStackTable().getNumSelectedRows(), 0);

    // A click on nothing empties both tables.
    panel.SetState(MakeSnapshot(ViewKind::HotPath, MakeSelection(0, 0)));
    EXPECT_EQ(panel.GetStackTable().getModel(), nullptr);
    EXPECT_EQ(panel.GetChildrenTable().getModel(), nullptr);

    // A node without children still lists its stack.
    panel.SetState(MakeSnapshot(ViewKind::HotPath, MakeSelection(3, 0)));
    ASSERT_NE(panel.GetStackTable().getModel(), nullptr);
    ASSERT_NE(panel.GetChildrenTable().getModel(), nullptr);
    EXPECT_EQ(panel.GetStackTable().getModel()->getNumRows(), 3);
    EXPECT_EQ(panel.GetChildrenTable().getModel()->getNumRows(), 0);
}

// Unlike RebuildsOnlyForANewSelectionObject, where the same snapshot again changes nothing, after
// Clear the same snapshot must rebuild both tables.
TEST_F(HotPathPanelTest, ClearForgetsTheShownSelection)
{
    ComponentSelectionHotPath panel;
    const StateSnapshot snapshot = MakeSnapshot(ViewKind::HotPath, MakeSelection(1, 1));
    panel.SetState(snapshot);

    // Clear takes both models off the tables and drops the record of which selection object they
    // showed.
    panel.Clear();
    EXPECT_EQ(panel.GetStackTable().getModel(), nullptr);
    EXPECT_EQ(panel.GetChildrenTable().getModel(), nullptr);

    panel.SetState(snapshot);
    EXPECT_NE(panel.GetStackTable().getModel(), nullptr);
    EXPECT_NE(panel.GetChildrenTable().getModel(), nullptr);
}

// Paints only the panel itself; the tables are child components and paint(g) leaves them out, so
// the title strips and the background around them are what show.
TEST_F(HotPathPanelTest, PaintsBordersDividerAndTitleStrips)
{
    ComponentSelectionHotPath panel;
    panel.setSize(1001, 300);
    juce::Image image(juce::Image::ARGB, 1001, 300, true);
    panels_test::GlyphRecorder recorder(image);
    {
        juce::Graphics g(recorder);
        panel.paint(g);
    }

    struct Pixel
    {
        int x;
        int y;
        uint32_t colour;
    };
    // The stack table spans x 1 to 598, the children table 602 to 999; the divider is at 600.
    for(const Pixel& pixel :
        {Pixel{500, 0, kLayer6}, Pixel{1000, 150, kLayer6}, Pixel{600, 150, kLayer6}, Pixel{600, 10, kLayer6},
         Pixel{0, 10, kLayer2}, Pixel{599, 10, kLayer2}, Pixel{601, 10, kLayer2}, Pixel{3, 10, kLayer7},
         Pixel{598, 28, kLayer7}, Pixel{602, 1, kLayer7}, Pixel{999, 28, kLayer7}, Pixel{3, 29, kLayer2}})
    {
        // Layer6 marks the top edge, the free column at x 1000 and the divider at 600; Layer7 the
        // title strip over each table's span from y 1 to 28; Layer2 the background beside the
        // strips and at y 29, where the tables begin.
        EXPECT_EQ(image.getPixelAt(pixel.x, pixel.y).getARGB(), pixel.colour) << pixel.x << ", " << pixel.y;
    }

    const juce::Font font;
    std::vector<int> titles = panels_test::GlyphRecorder::NumbersOf(font, "Stack");
    const std::vector<int> children = panels_test::GlyphRecorder::NumbersOf(font, "Children");
    titles.insert(titles.end(), children.begin(), children.end());
    // The titles come in painting order, "Stack" before "Children", and neither has a space that
    // would be left out.
    EXPECT_EQ(recorder.Numbers(), titles);
    ASSERT_FALSE(recorder.glyphs.empty());
    // Centred over each table.
    EXPECT_NEAR(recorder.glyphs.front().x, 1 + (598 - font.getStringWidthFloat("Stack")) / 2, 0.5f);
    for(const panels_test::GlyphRecorder::Glyph& glyph : recorder.glyphs)
    {
        // Both titles use the theme's primary colour.
        EXPECT_EQ(glyph.colour, kPrimary);
    }
}

} // namespace
} // namespace orle
