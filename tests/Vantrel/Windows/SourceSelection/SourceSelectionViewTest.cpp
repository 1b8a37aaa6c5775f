/*
 * Tests SourceSelectionView, the screen where a data source is picked, through its public members
 * and the event sink it sits in. The fixture swaps in distinct theme colours and replaces the
 * view's popup menu and file chooser with lambdas. These record what they were asked and return
 * whatever a test has put in menuChoice or chosenFile. Tests then feed source lists, clicks, drops
 * and timer ticks. They check the rows under rootItem, the layout, the painted pixels and the
 * events the sink collected. The theme is process-wide, so TearDown restores the colours SetUp
 * changed.
 */
#include "Windows/SourceSelection/SourceSelectionView.h"

#include "App/AvailableDataSource.h"
#include "App/UIEvents.h"
#include "Core/File.h"
#include "RecordingSink.h"
#include "SourceSelection/SourceMakers.h"
#include "Theme/UITheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using windows_test::RecordingSinkComponent;

// Each value differs from the others, so an exact pixel ARGB value names the slot that painted it;
// kDecline goes to the view's declineColour rather than the theme.
constexpr uint32_t kLayer0 = 0xFF000010;
constexpr uint32_t kLayer1 = 0xFF000011;
constexpr uint32_t kLayer5 = 0xFF000015;
constexpr uint32_t kLayer6 = 0xFF000016;
constexpr uint32_t kPrimary = 0xFFF00000;
constexpr uint32_t kSecondary = 0xFF00F000;
constexpr uint32_t kGood = 0xFF0000F0;
constexpr uint32_t kDecline = 0xFFF0F000;

using namespace sources_test;

// Builds a mouse event at (30, 5) in component coordinates with the given buttons and click count,
// stamped with the current time, with the component as both event and originating component.
juce::MouseEvent MakeMouseEvent(juce::Component& component, juce::ModifierKeys buttons, int clicks)
{
    const juce::Point<float> position{30.0f, 5.0f};
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, buttons,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                            now, position, now, clicks, false);
}

// Runs the messages posted so far (the tree places its rows in a posted update).
void RunPendingMessages()
{
    // Runs JUCE's dispatch loop for up to 20 milliseconds so that posted updates, such as row
    // placement and scrolling, are applied before the test reads positions.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

// Counts the pixels of one colour in a rectangle of an image.
int CountPixels(const juce::Image& image, juce::Rectangle<int> area, uint32_t argb)
{
    // Counts exact ARGB matches; the area's right and bottom edges are exclusive, so {0, 23, 300,
    // 1} covers just the 300 pixels of row 23.
    int count = 0;
    for(int y = area.getY(); y < area.getBottom(); ++y)
    {
        for(int x = area.getX(); x < area.getRight(); ++x)
        {
            count += image.getPixelAt(x, y).getARGB() == argb ? 1 : 0;
        }
    }
    return count;
}

// The view inside a recording sink (as it sits in the main window), 1000 x 700, with distinct theme colours; the
// process-wide theme's own are restored afterwards.
class SourceSelectionViewTest : public ::testing::Test
{
protected:
    // Saves the layer array and the three named colours before overwriting them, because the theme
    // is one instance shared by every test; the view is then sized to fill the 1000 x 700 sink,
    // the size the layout cases are derived from.
    void SetUp() override
    {
        UITheme& theme = UITheme::GetInstance();
        m_savedLayers = theme.layerColors;
        m_savedColours = {theme.primaryColor, theme.secondaryColor, theme.goodColor};
        theme.layerColors[0] = kLayer0;
        theme.layerColors[1] = kLayer1;
        theme.layerColors[5] = kLayer5;
        theme.layerColors[6] = kLayer6;
        theme.primaryColor = kPrimary;
        theme.secondaryColor = kSecondary;
        theme.goodColor = kGood;

        view = std::make_unique<SourceSelectionView>();
        view->declineColour = juce::Colour(kDecline);
        sink.addAndMakeVisible(*view);
        sink.setBounds(0, 0, 1000, 700);
        view->setBounds(0, 0, 1000, 700);
        // Records each menu as text and returns menuChoice's answer, or 0 when none is set; the
        // delete and import tests rely on 0 acting as a dismissed menu.
        view->SetMenuRunner(
            [this](juce::PopupMenu& menu, const juce::PopupMenu::Options&)
            {
                menus.push_back(Describe(menu));
                return menuChoice ? menuChoice() : 0;
            });
        // Records each request and returns chosenFile; an empty optional stands for a cancelled
        // dialog.
        view->SetFileChooserRunner(
            [this](const SourceSelectionView::FileRequest& request)
            {
                fileRequests.push_back(request);
                return chosenFile;
            });
    }

    void TearDown() override
    {
        view.reset();
        UITheme& theme = UITheme::GetInstance();
        // Restores the whole layer array, not just the four slots SetUp changed; m_savedColours
        // holds primary, secondary and good in that order.
        theme.layerColors = m_savedLayers;
        theme.primaryColor = m_savedColours[0];
        theme.secondaryColor = m_savedColours[1];
        theme.goodColor = m_savedColours[2];
    }

    // A menu as "id:text" per item, "-" for a separator.
    static std::vector<std::string> Describe(const juce::PopupMenu& menu)
    {
        std::vector<std::string> items;
        juce::PopupMenu::MenuItemIterator iterator(menu);
        while(iterator.next())
        {
            const juce::PopupMenu::Item& item = iterator.getItem();
            // Separators become "-" and other items "id:text", so the import menu reads
            // {"1:Browse", "-", "2:/x/b.json", ...}.
            items.push_back(item.isSeparator ? "-" : std::to_string(item.itemID) + ":" + item.text.toStdString());
        }
        return items;
    }

    [[nodiscard]] TreeViewItemDataSource* Row(int index) const
    {
        // Rows are the direct sub-items of rootItem in display order; the cast yields null for a
        // sub-item of another type.
        return dynamic_cast<TreeViewItemDataSource*>(view->rootItem.getSubItem(index));
    }

    [[nodiscard]] std::vector<AvailableDataSource> RowSources() const
    {
        std::vector<AvailableDataSource> sources;
        for(int index = 0; index < view->rootItem.getNumSubItems(); ++index)
        {
            // Reads the sources in display order, so comparing against an expected vector checks
            // both content and sort order.
            sources.push_back(Row(index)->GetSource());
        }
        return sources;
    }

    [[nodiscard]] std::vector<AvailableDataSource> Completed() const
    {
        std::vector<AvailableDataSource> sources;
        // Collects the sources of the SourceSelectionCompleted events the sink received, in
        // posting order; an empty result means nothing was opened.
        for(const SourceSelectionCompleted* event : sink.EventsOf<SourceSelectionCompleted>())
        {
            sources.push_back(event->source);
        }
        return sources;
    }

    RecordingSinkComponent sink;
    std::unique_ptr<SourceSelectionView> view;
    std::vector<std::vector<std::string>> menus;
    // Left unset, the menu runner answers 0; a chosenFile left empty makes the chooser return no
    // file.
    std::function<int()> menuChoice;
    std::vector<SourceSelectionView::FileRequest> fileRequests;
    std::optional<juce::String> chosenFile;

private:
    // The layer copy has the same array type as the theme's layerColors, which is assigned back
    // from it in TearDown.
    std::array<uint32_t, 10> m_savedLayers{};
    std::array<uint32_t, 3> m_savedColours{};
};

// ---- The list ----

struct RowsCase
{
    const char* name;
    std::vector<AvailableDataSource> list;
    std::vector<AvailableDataSource> rows;
};

TEST_F(SourceSelectionViewTest, ShowsOneSortedRowPerDistinctEntryAndNoTraceFiles)
{
    // A repeated remote entry yields one row, two locals with the same name sort by process id
    // whichever order they arrive in, and trace files get no rows; the saved session sorts ahead
    // of the remote one.
    const std::vector<RowsCase> cases = {
        {"empty", {}, {}},
        {"duplicate",
         {Remote("Game", "box", 4), Saved("/t/a.vtr"), Remote("Game", "box", 4)},
         {Saved("/t/a.vtr"), Remote("Game", "box", 4)}},
        {"same name, two pids", {Local("Game", 9), Local("Game", 2)}, {Local("Game", 2), Local("Game", 9)}},
        {"same name, two pids reversed", {Local("Game", 2), Local("Game", 9)}, {Local("Game", 2), Local("Game", 9)}},
        {"trace files", {Trace("/x/a.json"), Local("Game", 1), Trace("/x/b.json")}, {Local("Game", 1)}},
    };
    for(const RowsCase& testCase : cases)
    {
        // Clearing first makes each case start from an empty tree instead of being merged with the
        // previous case's rows.
        view->ClearSources();
        view->SetDataSources(testCase.list);
        EXPECT_EQ(RowSources(), testCase.rows) << testCase.name;
        // No case selects a row, so the start button stays disabled even when rows exist.
        EXPECT_FALSE(view->startButton.isEnabled()) << testCase.name;
    }
}

std::vector<AvailableDataSource> ManyRemotes()
{
    std::vector<AvailableDataSource> sources;
    for(uint64_t index = 0; index < 12; ++index)
    {
        // Twelve remotes sharing a name, on hosts host10 to host21 with process ids 0 to 11, so
        // the host names order them; 12 rows of 24 pixels are 288, more than the 167-pixel tree,
        // so the list scrolls.
        sources.push_back(Remote("Game", "host" + std::to_string(10 + index), index));
    }
    return sources;
}

TEST_F(SourceSelectionViewTest, AnEqualListInAnyOrderKeepsRowsSelectionAndScrollPosition)
{
    std::vector<AvailableDataSource> sources = ManyRemotes();
    view->SetDataSources(sources);
    // Rows are placed by a posted update, so the loop must run before selecting, scrolling or
    // reading the viewport.
    RunPendingMessages();
    Row(10)->setSelected(true, true);
    view->tree.scrollToKeepItemVisible(Row(11));
    const int scrolled = view->tree.getViewport()->getViewPositionY();
    ASSERT_GT(scrolled, 0);
    // The shown list and the row pointers are what the rows must still match after the list is
    // sent again, once unchanged and once reversed.
    const std::vector<AvailableDataSource> shown = view->GetDataSources();
    std::vector<TreeViewItemDataSource*> rows;
    for(int index = 0; index < 12; ++index)
    {
        rows.push_back(Row(index));
    }

    // The same entries in another order count as no change: the row objects stay at the same
    // indices rather than being rebuilt.
    view->SetDataSources(sources);
    std::reverse(sources.begin(), sources.end());
    view->SetDataSources(sources);

    for(int index = 0; index < 12; ++index)
    {
        // Compares row pointers, not sources, so rows rebuilt with equal content would not pass.
        EXPECT_EQ(Row(index), rows[static_cast<size_t>(index)]) << index;
    }
    EXPECT_TRUE(Row(10)->isSelected());
    EXPECT_EQ(view->tree.getNumSelectedItems(), 1);
    RunPendingMessages();
    // Read after the dispatch loop, so a posted scroll would already have moved the viewport.
    EXPECT_EQ(view->tree.getViewport()->getViewPositionY(), scrolled);
    EXPECT_EQ(view->GetDataSources(), shown);
}

TEST_F(SourceSelectionViewTest, AChangedListScrollsTheSelectedRowIntoView)
{
    std::vector<AvailableDataSource> sources = ManyRemotes();
    view->SetDataSources(sources);
    RunPendingMessages();
    Row(11)->setSelected(true, true);
    // Selecting row 11 does not scroll, so the viewport is still at the top when the list changes.
    ASSERT_EQ(view->tree.getViewport()->getViewPositionY(), 0);

    // Local applications sort ahead of remotes, so the new entry becomes row 0 and the selected
    // remote moves down to row 12, the last row.
    sources.push_back(Local("Editor", 1));
    view->SetDataSources(sources);
    RunPendingMessages();

    // 13 rows of 24 pixels in a tree 167 high: the last row's bottom at the tree's bottom.
    EXPECT_TRUE(Row(12)->isSelected());
    // 13 * 24 - 167 = 312 - 167 = 145 pixels of scroll.
    EXPECT_EQ(view->tree.getViewport()->getViewPositionY(), 13 * 24 - 167);
}

TEST_F(SourceSelectionViewTest, OneNewRemoteIsInsertedAtItsPlaceAndTheSelectionStays)
{
    // Sorted order is local, saved, then the remotes by host, able before cato; row 3 is the cato
    // remote.
    const std::vector<AvailableDataSource> before = {Local("Editor", 1), Saved("/t/a.vtr"), Remote("Game", "able", 2),
                                                     Remote("Game", "cato", 3)};
    view->SetDataSources(before);
    Row(3)->setSelected(true, true);
    const TreeViewItemDataSource* selected = Row(3);

    std::vector<AvailableDataSource> after = before;
    // "baker" falls between "able" and "cato", so the new row goes in at index 3 and the selected
    // cato row object moves to index 4.
    after.push_back(Remote("Game", "baker", 7));
    view->SetDataSources(after);

    ASSERT_EQ(view->rootItem.getNumSubItems(), 5);
    EXPECT_EQ(Row(2)->GetSource(), Remote("Game", "able", 2));
    EXPECT_EQ(Row(3)->GetSource(), Remote("Game", "baker", 7));
    EXPECT_EQ(Row(4), selected);
    EXPECT_TRUE(Row(4)->isSelected());
    EXPECT_EQ(view->tree.getNumSelectedItems(), 1);
    // The selection survives the insert, so the start button stays enabled.
    EXPECT_TRUE(view->startButton.isEnabled());
}

TEST_F(SourceSelectionViewTest, EntriesThatLeaveTheListLoseTheirRows)
{
    view->SetDataSources({Local("Editor", 1), Saved("/t/a.vtr"), Remote("Game", "able", 2)});
    // Row 1 is the saved session, the entry about to leave the list.
    Row(1)->setSelected(true, true);
    ASSERT_TRUE(view->startButton.isEnabled());

    view->SetDataSources({Local("Editor", 1), Remote("Game", "able", 2)});

    EXPECT_EQ(RowSources(), (std::vector<AvailableDataSource>{Local("Editor", 1), Remote("Game", "able", 2)}));
    // The selected row left with its entry, so nothing is selected and the start button is
    // disabled again.
    EXPECT_FALSE(view->startButton.isEnabled());

    // Clearing empties both the rows and the list GetDataSources returns.
    view->ClearSources();
    EXPECT_EQ(view->rootItem.getNumSubItems(), 0);
    EXPECT_TRUE(view->GetDataSources().empty());
}

TEST_F(SourceSelectionViewTest, WithoutASelectionANewLocalApplicationIsScrolledIntoView)
{
    // The same twelve remotes, with no selection, scrolled to the bottom first.
    std::vector<AvailableDataSource> sources = ManyRemotes();
    view->SetDataSources(sources);
    RunPendingMessages();
    view->tree.scrollToKeepItemVisible(Row(11));
    ASSERT_GT(view->tree.getViewport()->getViewPositionY(), 0);

    sources.push_back(Local("Editor", 1));
    view->SetDataSources(sources);
    RunPendingMessages();

    // The new local application sorts to the top, and without a selection the view scrolls to it,
    // back to position 0.
    EXPECT_EQ(Row(0)->GetSource(), Local("Editor", 1));
    EXPECT_EQ(view->tree.getViewport()->getViewPositionY(), 0);
}

// ---- Layout ----

struct LayoutCase
{
    const char* name;
    int width;
    int height;
    // Expected tree bounds; the test loop derives every other control's bounds from them.
    juce::Rectangle<int> tree;
    juce::Rectangle<int> start;
};

TEST_F(SourceSelectionViewTest, LaysTheColumnOutUnderTheTitle)
{
    // From the wide case: the 400-wide tree is centred at (1000 - 400) / 2 = 300, and the 350-wide
    // start button under it at 300 + (400 - 350) / 2 = 325. A 300-wide view gives the tree its
    // full width and the start button 25 pixels on each side. Taking 300 off the height takes 90
    // off the tree (167 to 77) and moves the start button up by 300 (545 to 245).
    const std::vector<LayoutCase> cases = {
        {"empty list, wide view", 1000, 700, {300, 143, 400, 167}, {325, 545, 350, 100}},
        {"narrow view", 300, 700, {0, 143, 300, 167}, {25, 545, 250, 100}},
        {"low view", 1000, 400, {300, 143, 400, 77}, {325, 245, 350, 100}},
    };
    for(const LayoutCase& testCase : cases)
    {
        view->setBounds(0, 0, testCase.width, testCase.height);
        const juce::Rectangle<int> column = testCase.tree;
        const int bottom = column.getBottom();
        const int half = column.getWidth() / 2;
        EXPECT_EQ(view->tree.getBounds(), column) << testCase.name;
        EXPECT_EQ(view->startButton.getBounds(), testCase.start) << testCase.name;
        // A 50-high band right under the tree and as wide as it: for the wide case 300, 310, 400,
        // 50.
        EXPECT_EQ(view->scanLabel.getBounds(), juce::Rectangle<int>(column.getX(), bottom, column.getWidth(), 50))
            << testCase.name;
        // Sampler and import split the column into halves, each inset 10 on both sides, 60 below
        // the tree: for the wide case 310, 370, 180, 24 and 510, 370, 180, 24; the example button
        // takes the left half again 104 below the tree, at 310, 414.
        EXPECT_EQ(view->samplerButton.getBounds(), juce::Rectangle<int>(column.getX() + 10, bottom + 60, half - 20, 24))
            << testCase.name;
        EXPECT_EQ(view->importButton.getBounds(),
                  juce::Rectangle<int>(column.getX() + half + 10, bottom + 60, column.getWidth() - half - 20, 24))
            << testCase.name;
        EXPECT_EQ(view->exampleButton.getBounds(),
                  juce::Rectangle<int>(column.getX() + 10, bottom + 104, half - 20, 24))
            << testCase.name;
    }
}

TEST_F(SourceSelectionViewTest, AWideRowWidensTheColumnButNotTheStartButton)
{
    // A saved path of about 80 characters, so its row needs more than the default 400-pixel
    // column.
    const std::string longPath = "/traces/" + std::string(60, 'x') + "/session.vtr";
    view->SetDataSources({Saved(longPath), Local("Game", 1)});

    // The width the column needs is the widest row's required width plus a scrollbar; row 1 is the
    // saved session, since the local application sorts first.
    const int need = Row(1)->GetRequiredWidth() + view->getLookAndFeel().getDefaultScrollbarWidth();
    ASSERT_GT(need, 400);
    // The wider tree stays centred: equal integer margins of (1000 - need) / 2, with the width
    // taken as 1000 minus both margins.
    const int margin = (1000 - need) / 2;
    EXPECT_EQ(view->tree.getBounds(), juce::Rectangle<int>(margin, 143, 1000 - 2 * margin, 167));
    // The start button keeps its 350 width and follows the tree's centre instead of widening with
    // it.
    EXPECT_EQ(view->startButton.getWidth(), 350);
    EXPECT_EQ(view->startButton.getBounds().getCentreX(), view->tree.getBounds().getCentreX());

    // The full path counts, not the shorter name a row shows.
    view->SetDataSources({Saved("/t/session.vtr"), Saved(longPath)});
    // Both paths end in session.vtr, so a gap of over 100 pixels shows that the long folder part
    // is measured.
    EXPECT_GT(Row(1)->GetRequiredWidth(), Row(0)->GetRequiredWidth() + 100);
}

// ---- Status line ----

TEST_F(SourceSelectionViewTest, TheScanningTextGrowsByOneDotPerTickWithoutMovingSideways)
{
    // Four ticks add zero to three dots; the fifth wraps back to none.
    const std::vector<juce::String> expected = {"Scanning For More Applications", "Scanning For More Applications.",
                                                "Scanning For More Applications..", "Scanning For More Applications...",
                                                "Scanning For More Applications"};
    // The inset comes from the widest variant, with three dots, so the text's left edge stays
    // fixed as dots are added.
    const int widest =
        static_cast<int>(std::ceil(view->scanLabel.getFont().getStringWidthFloat("Scanning For More Applications...")));
    // (label width - widest width) / 2 centres the widest text; with centred-left justification
    // the shorter variants start at the same x.
    const int left = (view->scanLabel.getWidth() - widest) / 2;
    ASSERT_GT(left, 0);

    for(const juce::String& text : expected)
    {
        // Called directly, one tick per call, without starting the timer.
        view->timerCallback();
        EXPECT_EQ(view->scanLabel.getText(), text);
        EXPECT_EQ(view->scanLabel.getBorderSize(), juce::BorderSize<int>(0, left, 0, 0)) << text;
        EXPECT_EQ(view->scanLabel.getJustificationType(), juce::Justification(juce::Justification::centredLeft));
    }

    // With networking off the next tick shows a fixed message, centred with no border, instead of
    // the dots.
    view->networkingEnabled = false;
    view->timerCallback();
    EXPECT_EQ(view->scanLabel.getText(), "Networking Disabled");
    EXPECT_EQ(view->scanLabel.getBorderSize(), juce::BorderSize<int>(0));
    EXPECT_EQ(view->scanLabel.getJustificationType(), juce::Justification(juce::Justification::centred));
}

// ---- Drops ----

TEST_F(SourceSelectionViewTest, TakesExactlyOneJsonFile)
{
    struct DropCase
    {
        juce::StringArray files;
        bool interested;
    };
    // Only a single file ending in lower-case ".json" is taken; an upper-case extension, two
    // files, a ".json.txt" name or no file at all are refused.
    const std::vector<DropCase> cases = {
        {{"/x/trace.json"}, true},
        {{"/x/trace.JSON"}, false},
        {{"/x/a.json", "/x/b.json"}, false},
        {{"/x/trace.json.txt"}, false},
        {{}, false},
    };
    for(const DropCase& testCase : cases)
    {
        EXPECT_EQ(view->isInterestedInFileDrag(testCase.files), testCase.interested)
            << testCase.files.joinIntoString(",");
    }
}

TEST_F(SourceSelectionViewTest, ADroppedJsonFileIsListedAndOpened)
{
    view->SetDataSources({Local("Game", 1)});
    // Entering with an acceptable file moves dropState to Accepted before the drop itself.
    view->fileDragEnter({"C:\\traces\\frame.json"}, 5, 5);
    ASSERT_EQ(view->dropState, ComponentFileDropTarget::DropState::Accepted);

    // The drop resets dropState, adds the file to the data sources with its backslashes turned
    // into forward slashes, and opens it at once through a Completed event.
    view->filesDropped({"C:\\traces\\frame.json"}, 5, 5);

    EXPECT_EQ(view->dropState, ComponentFileDropTarget::DropState::None);
    EXPECT_EQ(Completed(), std::vector<AvailableDataSource>{Trace("C:/traces/frame.json")});
    EXPECT_EQ(view->GetDataSources(),
              (std::vector<AvailableDataSource>{Local("Game", 1), Trace("C:/traces/frame.json")}));
    // The trace file joins GetDataSources but gets no row, so only the local application's row
    // remains.
    EXPECT_EQ(view->rootItem.getNumSubItems(), 1);
}

// ---- Buttons ----

TEST_F(SourceSelectionViewTest, TheExampleButtonTextFollowsTheClicks)
{
    EXPECT_EQ(view->exampleButton.getButtonText(), "Launch Example");
    // The three clicks flip the text between the two labels and post one toggle event apiece.
    for(const char* text : {"Stop Example", "Launch Example", "Stop Example"})
    {
        view->buttonClicked(&view->exampleButton);
        EXPECT_EQ(view->exampleButton.getButtonText(), text);
    }
    EXPECT_EQ(sink.EventsOf<SourceSelectionToggleExampleRunning>().size(), 3u);

    // The sampler button posts one SourceSelectionLaunchSampler event for the click.
    view->buttonClicked(&view->samplerButton);
    EXPECT_EQ(sink.EventsOf<SourceSelectionLaunchSampler>().size(), 1u);
}

TEST_F(SourceSelectionViewTest, GoOpensTheSelectedRowOnly)
{
    view->SetDataSources({Local("Editor", 1), Remote("Game", "able", 2)});
    // The colour before any selection is kept to check that deselecting gives it back.
    const juce::Colour defaultColour = view->defaultStartButtonColour;
    EXPECT_FALSE(view->startButton.isEnabled());
    // buttonClicked is called directly on the disabled button, and with no row selected it still
    // posts nothing.
    view->buttonClicked(&view->startButton);
    EXPECT_TRUE(sink.events.empty());

    Row(1)->setSelected(true, true);
    EXPECT_TRUE(view->startButton.isEnabled());
    // A selected row turns the start button the theme's good colour.
    EXPECT_EQ(view->startButton.findColour(juce::TextButton::buttonColourId).getARGB(), kGood);
    view->buttonClicked(&view->startButton);
    EXPECT_EQ(Completed(), std::vector<AvailableDataSource>{Remote("Game", "able", 2)});

    // Deselecting disables the button and restores the colour read before any selection.
    Row(1)->setSelected(false, true);
    EXPECT_FALSE(view->startButton.isEnabled());
    EXPECT_EQ(view->startButton.findColour(juce::TextButton::buttonColourId), defaultColour);
}

TEST_F(SourceSelectionViewTest, ADoubleClickOpensTheSelectedRow)
{
    view->SetDataSources({Local("Editor", 1), Saved("/t/a.vtr")});
    // A double-click on a row that was not clicked first opens nothing; the single click that
    // selects it has to come first.
    Row(1)->itemDoubleClicked(MakeMouseEvent(*view, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_TRUE(sink.events.empty());

    Row(1)->itemClicked(MakeMouseEvent(*view, juce::ModifierKeys::leftButtonModifier, 1));
    Row(1)->itemDoubleClicked(MakeMouseEvent(*view, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ(Completed(), std::vector<AvailableDataSource>{Saved("/t/a.vtr")});
    // These left clicks opened no context menu.
    EXPECT_TRUE(menus.empty());
}

// ---- Import ----

TEST_F(SourceSelectionViewTest, WithoutTraceFilesImportOpensTheFileDialog)
{
    // This list has no trace files, so Import goes straight to the file dialog without a menu.
    chosenFile = juce::String("/home/user/trace.json");
    view->buttonClicked(&view->importButton);

    EXPECT_TRUE(menus.empty());
    ASSERT_EQ(fileRequests.size(), 1u);
    EXPECT_EQ(fileRequests[0].title, "Import Trace File");
    EXPECT_EQ(fileRequests[0].filters, "*.json");
    // Checked only when the documents folder exists; the appended slash matches GetPath, which
    // ends in '/', while JUCE's full path name does not.
    const File documents = File::GetSpecialLocation(SpecialLocation::UserDocuments);
    if(documents.Exists())
    {
        EXPECT_EQ(fileRequests[0].startFolder.getFullPathName().toStdString() + "/", documents.GetPath());
    }
    EXPECT_EQ(Completed(), std::vector<AvailableDataSource>{Trace("/home/user/trace.json")});
    // The imported file both opens and stays in the data sources, as a trace file without a row.
    EXPECT_EQ(view->GetDataSources(), std::vector<AvailableDataSource>{Trace("/home/user/trace.json")});

    // A cancelled dialog changes nothing.
    sink.Clear();
    // With chosenFile empty the runner returns no file, standing for a cancelled dialog.
    chosenFile.reset();
    view->buttonClicked(&view->importButton);
    EXPECT_TRUE(sink.events.empty());
}

TEST_F(SourceSelectionViewTest, WithTraceFilesImportOffersThemAfterBrowse)
{
    struct MenuCase
    {
        // choice is the item id the menu runner returns, dialogs the file requests expected,
        // opened the sources expected to open.
        int choice;
        size_t dialogs;
        std::vector<AvailableDataSource> opened;
    };
    // 0 dismisses the menu, 1 is Browse, which runs the dialog and opens the picked file, and 2
    // and 3 open the listed trace files.
    const std::vector<MenuCase> cases = {
        {0, 0, {}},
        {1, 1, {Trace("/picked.json")}},
        {2, 0, {Trace("/x/b.json")}},
        {3, 0, {Trace("/x/a.json")}},
    };
    for(const MenuCase& testCase : cases)
    {
        view->ClearSources();
        // The menu lists the trace files in the order given here, b before a, rather than sorted.
        view->SetDataSources({Trace("/x/b.json"), Local("Game", 1), Trace("/x/a.json")});
        // Reset after the list is set, so each case counts only what the Import click caused.
        sink.Clear();
        menus.clear();
        fileRequests.clear();
        chosenFile = juce::String("/picked.json");
        menuChoice = [choice = testCase.choice]
        {
            return choice;
        };

        view->buttonClicked(&view->importButton);

        ASSERT_EQ(menus.size(), 1u) << testCase.choice;
        // Browse, a separator, then one item per trace file with ids from 2 in list order.
        EXPECT_EQ(menus[0], (std::vector<std::string>{"1:Browse", "-", "2:/x/b.json", "3:/x/a.json"}));
        EXPECT_EQ(fileRequests.size(), testCase.dialogs) << testCase.choice;
        EXPECT_EQ(Completed(), testCase.opened) << testCase.choice;
    }
}

// ---- Deleting a saved session ----

class SavedSessionDeleteTest : public SourceSelectionViewTest
{
protected:
    void SetUp() override
    {
        SourceSelectionViewTest::SetUp();
        // createTempFile gives a fresh, not yet existing name in the temporary folder, and
        // createDirectory turns it into the session folder.
        folder = juce::File::createTempFile("sessions");
        ASSERT_TRUE(folder.createDirectory());
        target = folder.getChildFile("target.vtr");
        // The neighbour's name begins with the target's full name, so the tests can tell deleting
        // exactly the target from deleting each file whose path starts with it.
        neighbour = folder.getChildFile("target.vtr.bak");
        ASSERT_TRUE(target.replaceWithText("archive"));
        ASSERT_TRUE(neighbour.replaceWithText("archive"));
        targetPath = target.getFullPathName().toStdString();
        // Two saved sessions and one remote application; the remote row checks that application
        // rows get no delete menu.
        view->SetDataSources(
            {Saved(neighbour.getFullPathName().toStdString()), Saved(targetPath), Remote("Game", "able", 2)});
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        SourceSelectionViewTest::TearDown();
    }

    // Returns the row showing source, or null when no row does, so callers need not know sort
    // positions.
    [[nodiscard]] TreeViewItemDataSource* RowOf(const AvailableDataSource& source) const
    {
        for(int index = 0; index < view->rootItem.getNumSubItems(); ++index)
        {
            if(Row(index)->GetSource() == source)
            {
                return Row(index);
            }
        }
        return nullptr;
    }

    void RightClick(const AvailableDataSource& source)
    {
        TreeViewItemDataSource* row = RowOf(source);
        ASSERT_NE(row, nullptr);
        // A single right click, which selects the row and, for a saved session, runs the menu.
        row->itemClicked(MakeMouseEvent(*view, juce::ModifierKeys::rightButtonModifier, 1));
    }

    // Paths carried by the deletion events, in posting order.
    [[nodiscard]] std::vector<std::string> DeletedPaths() const
    {
        std::vector<std::string> paths;
        for(const SourceSelectionTraceFileDeleted* event : sink.EventsOf<SourceSelectionTraceFileDeleted>())
        {
            paths.push_back(event->path);
        }
        return paths;
    }

    juce::File folder;
    juce::File target;
    juce::File neighbour;
    std::string targetPath;
};

TEST_F(SavedSessionDeleteTest, DeleteRemovesOnlyTheClickedSessionAndSaysSo)
{
    // Item 1 is Delete, the saved-session menu's one item.
    menuChoice = []
    {
        return 1;
    };
    RightClick(Saved(targetPath));

    EXPECT_EQ(menus, std::vector<std::vector<std::string>>{{"1:Delete"}});
    // The right click selected the row, and the row is still listed after its file was deleted.
    EXPECT_TRUE(RowOf(Saved(targetPath))->isSelected());
    EXPECT_FALSE(target.exists());
    EXPECT_TRUE(neighbour.exists());
    // One deletion event carrying exactly the removed path.
    EXPECT_EQ(DeletedPaths(), std::vector<std::string>{targetPath});
}

TEST_F(SavedSessionDeleteTest, ARefreshWhileTheMenuIsOpenStillDeletesTheClickedSession)
{
    // The refresh destroys the clicked row while its menu runs.
    menuChoice = [this]
    {
        // Replaces the list from inside the menu runner, while the view waits on the menu, so the
        // clicked row no longer exists when the answer comes back.
        view->SetDataSources({Saved(neighbour.getFullPathName().toStdString())});
        return 1;
    };
    RightClick(Saved(targetPath));

    // The target is still deleted and reported, so the clicked path has to outlive its row.
    EXPECT_FALSE(target.exists());
    EXPECT_TRUE(neighbour.exists());
    EXPECT_EQ(DeletedPaths(), std::vector<std::string>{targetPath});
}

TEST_F(SavedSessionDeleteTest, ADismissedMenuOrAnApplicationRowDeletesNothing)
{
    // No menuChoice is set, so the runner answers 0 and the menu is dismissed.
    RightClick(Saved(targetPath));
    EXPECT_EQ(menus.size(), 1u);

    RightClick(Remote("Game", "able", 2));
    // A right click on an application row selects it but shows no menu, so the count stays at one.
    EXPECT_EQ(menus.size(), 1u);
    EXPECT_TRUE(RowOf(Remote("Game", "able", 2))->isSelected());

    EXPECT_TRUE(target.exists());
    EXPECT_TRUE(sink.events.empty());
}

// ---- Painting ----

TEST_F(SourceSelectionViewTest, PaintsRowsWithTheirColoursAndTexts)
{
    // Row 0 is the local application, row 1 the saved session with a folder path ending in '/'.
    view->SetDataSources({Local("Game", 1), Saved("/t/folder/")});
    struct PaintCase
    {
        int row;
        bool selected;
        uint32_t background;
        uint32_t text;
    };
    constexpr int kWidth = 300;
    constexpr int kHeight = 24;
    // An unselected row paints no background, so the pixels stay 0 and the text is primary; a
    // selected row fills layer 5 and draws its text in the secondary colour.
    for(const PaintCase& testCase : {PaintCase{0, false, 0, kPrimary}, PaintCase{1, true, kLayer5, kSecondary}})
    {
        Row(testCase.row)->setSelected(testCase.selected, true);
        // The image starts cleared to transparent, which is why an unpainted background reads as
        // 0.
        juce::Image image(juce::Image::ARGB, kWidth, kHeight, true);
        {
            juce::Graphics g(image);
            Row(testCase.row)->paintItem(g, kWidth, kHeight);
        }
        EXPECT_EQ(image.getPixelAt(1, 1).getARGB(), testCase.background) << testCase.row;
        EXPECT_EQ(image.getPixelAt(kWidth - 1, 1).getARGB(), testCase.background) << testCase.row;
        // The row's bottom line, all 300 pixels of row 23, is drawn in layer 6.
        EXPECT_EQ(CountPixels(image, {0, kHeight - 1, kWidth, 1}, kLayer6), kWidth) << testCase.row;
        // The name on the left and "(local)" at the right end, in the row's colour, inside the 8-pixel margins.
        EXPECT_GT(CountPixels(image, {8, 0, 40, kHeight - 1}, testCase.text), 0) << testCase.row;
        EXPECT_GT(CountPixels(image, {kWidth - 48, 0, 40, kHeight - 1}, testCase.text), 0) << testCase.row;
        // No text pixels fall in the margins at either end.
        EXPECT_EQ(CountPixels(image, {0, 0, 8, kHeight - 1}, testCase.text), 0) << testCase.row;
        EXPECT_EQ(CountPixels(image, {kWidth - 7, 0, 7, kHeight - 1}, testCase.text), 0) << testCase.row;
    }
}

TEST_F(SourceSelectionViewTest, PaintsTheBackgroundTheLineOverTheStatusAndTheDropBorder)
{
    const juce::Rectangle<int> label = view->scanLabel.getBounds();
    // A snapshot of the whole 1000 x 700 view with its children.
    juce::Image image = view->createComponentSnapshot(view->getLocalBounds());
    EXPECT_EQ(image.getPixelAt(5, 5).getARGB(), kLayer0);
    // The band from y 50 to 100 holds at least one pixel in the primary colour.
    EXPECT_GT(CountPixels(image, {0, 50, 1000, 50}, kPrimary), 0);
    // A layer 6 line runs the scan label's full width, one pixel above it.
    EXPECT_EQ(CountPixels(image, {label.getX(), label.getY() - 1, label.getWidth(), 1}, kLayer6), label.getWidth());

    // A .txt file is refused, so the view paints its drop border in declineColour, checked at both
    // side edges halfway down.
    view->fileDragEnter({"/x/a.txt"}, 1, 1);
    image = view->createComponentSnapshot(view->getLocalBounds());
    EXPECT_EQ(image.getPixelAt(0, 350).getARGB(), kDecline);
    EXPECT_EQ(image.getPixelAt(999, 350).getARGB(), kDecline);
    view->fileDragExit({"/x/a.txt"});
    image = view->createComponentSnapshot(view->getLocalBounds());
    // Leaving the drag removes the border, and the edge shows the layer 0 background again.
    EXPECT_EQ(image.getPixelAt(0, 350).getARGB(), kLayer0);
}

} // namespace
} // namespace orle
