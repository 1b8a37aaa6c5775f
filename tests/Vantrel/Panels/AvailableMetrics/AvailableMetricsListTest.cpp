/*
 * Tests the available-metrics panel: a channels folder and a counters folder, each a header over a
 * ListBox, stacked in one scrolling column. The fixture swaps in known layer colours and records
 * posted actions in a RecordingSink. The tests set entry lists and drive the list boxes and row
 * components directly with button calls, double clicks, header releases, the wheel and the down
 * key. Results are checked through pixel snapshots, row component bounds, the drag description,
 * and the rows the recorded actions add to an empty snapshot. Heights are expected as kHeader plus
 * whole rows of the list box's row height, with the counters folder starting where the channels
 * folder ends.
 */
#include "Panels/AvailableMetrics/AvailableMetricsList.h"

#include "RecordingSink.h"
#include "State/Action.h"
#include "State/Metric.h"
#include "State/StateSnapshot.h"
#include "Theme/UITheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <vector>

namespace orle::panels_test
{
namespace
{

using Entry = MetricSourceList::Entry;

// Layer colours that differ from each other and from the entry colours red, green and blue, so a
// single pixel tells what was painted there.
constexpr uint32_t kLayer0 = 0xFF101010;
constexpr uint32_t kLayer4 = 0xFF204060;
constexpr uint32_t kLayer6 = 0xFF605040;
constexpr uint32_t kLayer7 = 0xFF303030;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr int kWidth = 200;
constexpr int kHeight = 600;
// The folder header height, which every expected height and row position below is built on.
constexpr int kHeader = ComponentFolder<juce::ListBox>::kHeaderHeight;

// The process-wide theme with distinct layer colours for the test's lifetime.
class ScopedTestTheme
{
public:
    // Only layers 0, 4, 6 and 7 are set, the ones the paint checks read. All ten are put back when
    // the object is destroyed.
    ScopedTestTheme()
        : m_saved(UITheme::GetInstance().layerColors)
    {
        std::array<uint32_t, 10>& layers = UITheme::GetInstance().layerColors;
        layers[0] = kLayer0;
        layers[4] = kLayer4;
        layers[6] = kLayer6;
        layers[7] = kLayer7;
    }
    ~ScopedTestTheme() { UITheme::GetInstance().layerColors = m_saved; }

    ScopedTestTheme(const ScopedTestTheme&) = delete;
    ScopedTestTheme& operator=(const ScopedTestTheme&) = delete;

private:
    std::array<uint32_t, 10> m_saved;
};

// Builds either list type by appending the entries in the given order.
template <typename List>
List MakeList(const std::vector<Entry>& entries)
{
    List list;
    for(const Entry& entry : entries)
    {
        list.Append(entry);
    }
    return list;
}

// A synthetic event at (30, 5) in the component's own coordinates, with the component as both
// event component and originator. clicks is the click count the event reports, 2 for a double
// click.
juce::MouseEvent MakeMouseEvent(juce::Component& component, juce::ModifierKeys buttons, int clicks)
{
    const juce::Point<float> position{30.0f, 5.0f};
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, buttons,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                            now, position, now, clicks, false);
}

// The number of the list box's row components (JUCE's, one per row it shows, each holding one of our rows).
int CountRowComponents(juce::ListBox& listBox)
{
    // This counts the children of the list box's viewed component.
    return listBox.getViewport()->getViewedComponent()->getNumChildComponents();
}

// How many pixels of the area have this colour, or nearly: text edges blend into the background, so a glyph's
// stems are looked for among the pixels within 0x40 of the colour in every channel.
int CountPixels(const juce::Image& image, juce::Rectangle<int> area, uint32_t colour)
{
    const juce::Colour wanted(colour);
    // Example: a pixel 0xFFC02020 counts as red, since 0xFF − 0xC0 = 0x3F and 0x20 are both within
    // 0x40.
    const auto near = [](juce::uint8 a, juce::uint8 b)
    {
        return std::abs(static_cast<int>(a) - static_cast<int>(b)) <= 0x40;
    };
    int count = 0;
    for(int y = area.getY(); y < area.getBottom(); ++y)
    {
        for(int x = area.getX(); x < area.getRight(); ++x)
        {
            const juce::Colour pixel = image.getPixelAt(x, y);
            count += near(pixel.getRed(), wanted.getRed()) && near(pixel.getGreen(), wanted.getGreen()) &&
                             near(pixel.getBlue(), wanted.getBlue())
                         ? 1
                         : 0;
        }
    }
    return count;
}

class AvailableMetricsListTest : public ::testing::Test
{
protected:
    AvailableMetricsListTest() { m_list.setSize(kWidth, kHeight); }

    // Taken from the channels list box; the tests use it for the counters list as well.
    [[nodiscard]] int RowHeight() const { return m_list.channelsFolder.content.getRowHeight(); }

    [[nodiscard]] juce::Image Snapshot() { return m_list.createComponentSnapshot(m_list.getLocalBounds(), true, 1.0f); }

    // Where row sits in the list's coordinates: the area of the component the list box shows it with.
    [[nodiscard]] juce::Rectangle<int> RowArea(juce::ListBox& listBox, int row)
    {
        juce::Component* component = listBox.getComponentForRowNumber(row);
        // A row without a component gives an empty rectangle, so a position check on it fails
        // instead of crashing.
        if(component == nullptr)
        {
            return {};
        }
        return m_list.getLocalArea(component, component->getLocalBounds());
    }

    // Declared first, so the theme is set before the list is built and restored only after it is
    // destroyed. The sink is declared before the list that is built from it.
    ScopedTestTheme m_theme;
    RecordingSink m_sink;
    AvailableMetricsList m_list{m_sink};
};

TEST_F(AvailableMetricsListTest, NamesTheListBoxesForTheDropTargets)
{
    // These are the source names a counters area drop checks: a drag from "Counters" is accepted
    // and one from "ActivitiesList" is refused.
    EXPECT_EQ(m_list.channelsFolder.content.getName(), "ActivitiesList");
    EXPECT_EQ(m_list.countersFolder.content.getName(), "Counters");
}

// A changed list is copied and shown; an equal one changes nothing. The list box refreshing its content shows as
// the row component of row 0 getting the row's bounds back after the test shrank it.
TEST_F(AvailableMetricsListTest, ShowsAChangedListAndLeavesAnEqualOneAlone)
{
    const std::vector<Entry> shown = {{1, "HHHH", kRed}, {2, "HHHH", kGreen}};
    struct Case
    {
        const char* what;
        std::vector<Entry> next;
        bool refreshed;
        uint32_t firstRowColour;
    };
    const Case cases[] = {
        {"equal list", shown, false, kRed},
        {"one colour changed", {{1, "HHHH", kBlue}, {2, "HHHH", kGreen}}, true, kBlue},
        {"one name changed", {{1, "HHHI", kRed}, {2, "HHHH", kGreen}}, true, kRed},
        {"one id changed", {{3, "HHHH", kRed}, {2, "HHHH", kGreen}}, true, kRed},
        {"one entry more", {{1, "HHHH", kRed}, {2, "HHHH", kGreen}, {4, "HHHH", kBlue}}, true, kRed},
    };
    for(const Case& test : cases)
    {
        // Each case starts from the same shown list, so a change is always measured against it.
        m_list.SetActivityChannels(MakeList<ActivityChannelList>(shown));
        juce::ListBox& listBox = m_list.channelsFolder.content;
        juce::Component* firstRow = listBox.getComponentForRowNumber(0);
        ASSERT_NE(firstRow, nullptr) << test.what;
        // Shrinking row 0's component marks whether the list box laid out its rows again, since a
        // refresh gives the component back its full row bounds.
        firstRow->setSize(1, 1);

        m_list.SetActivityChannels(MakeList<ActivityChannelList>(test.next));

        EXPECT_EQ(firstRow->getWidth() != 1, test.refreshed) << test.what;
        EXPECT_EQ(m_list.channelsModel.GetEntries(), test.next) << test.what;
        // The folder grows to the new list, for example kHeader + 3 × RowHeight() for the "one
        // entry more" case.
        EXPECT_EQ(m_list.channelsFolder.getHeight(), kHeader + static_cast<int>(test.next.size()) * RowHeight())
            << test.what;
        // The name is drawn one row height in from the left, past the square add button, in the
        // entry's own colour. A change of colour alone therefore shows in these pixels.
        const juce::Rectangle<int> firstName{RowHeight(), kHeader, kWidth - RowHeight(), RowHeight()};
        EXPECT_GT(CountPixels(Snapshot(), firstName, test.firstRowColour), 0) << test.what;
    }
}

// Three counters with row 0 selected, checked at the right edge. The header is layer 7 and the
// selected row layer 6. Row 1 is layer 4 with a layer-6 line on its bottom pixel, and no line
// follows the last row. Below both folders lies the panel's layer-0 background.
TEST_F(AvailableMetricsListTest, PaintsSelectionSeparatorsAndTheAddButtonsPlace)
{
    m_list.SetCounters(MakeList<CounterList>({{1, "HHHH", kRed}, {2, "HHHH", kGreen}, {3, "HHHH", kBlue}}));
    m_list.countersFolder.content.selectRow(0);
    const juce::Image image = Snapshot();
    const int top = m_list.countersFolder.getY() + kHeader;
    const int h = RowHeight();
    const int right = kWidth - 1;
    EXPECT_EQ(image.getPixelAt(right, m_list.countersFolder.getY() + 1).getARGB(), kLayer7) << "header";
    EXPECT_EQ(image.getPixelAt(right, top + 1).getARGB(), kLayer6) << "selected row";
    EXPECT_EQ(image.getPixelAt(right, top + h + 1).getARGB(), kLayer4) << "row 1";
    EXPECT_EQ(image.getPixelAt(right, top + 2 * h - 1).getARGB(), kLayer6) << "line below row 1";
    EXPECT_EQ(image.getPixelAt(right, top + 3 * h - 1).getARGB(), kLayer4) << "no line below the last row";
    EXPECT_GT(CountPixels(image, {h, top + h, kWidth - h, h}, kGreen), 0) << "row 1's name";
    // The left square of row 1, h by h, holds the add button, so none of the name's green may
    // reach into it.
    EXPECT_EQ(CountPixels(image, {0, top + h, h, h}, kGreen), 0) << "nothing of the name in the button's square";
    EXPECT_EQ(image.getPixelAt(right, top + 3 * h + 1).getARGB(), kLayer0) << "below the folders";
}

TEST_F(AvailableMetricsListTest, DragsTheSelectedIdsInRowOrder)
{
    m_list.SetCounters(MakeList<CounterList>({{4, "a", kRed}, {7, "b", kRed}, {9, "c", kRed}, {12, "d", kRed}}));
    juce::ListBox& listBox = m_list.countersFolder.content;
    // Selects row 3 first, then adds rows 0 and 2 without deselecting. The description must list
    // ids in row order, 4,9,12, not in the order of selection.
    listBox.selectRow(3);
    listBox.selectRow(0, false, false);
    listBox.selectRow(2, false, false);
    EXPECT_EQ(m_list.countersModel.getDragSourceDescription(listBox.getSelectedRows()).toString(), "4,9,12");
}

enum class Gesture
{
    AddButton,
    LeftDoubleClick,
    RightDoubleClick,
};

// The kind and id of each row that the posted actions add to an empty session, in order.
std::vector<std::tuple<MetricKind, uint16_t>> AddedRows(const RecordingSink& sink)
{
    StateSnapshot snapshot;
    for(const std::unique_ptr<Action>& action : sink.actions)
    {
        EXPECT_TRUE(action->Apply(snapshot));
    }
    std::vector<std::tuple<MetricKind, uint16_t>> rows;
    for(const Metric& metric : snapshot.session->metrics->rows)
    {
        const uint16_t id = metric.GetChannelId() != nullptr ? *metric.GetChannelId() : metric.GetCounterIds()->front();
        rows.emplace_back(metric.kind, id);
    }
    return rows;
}

// Every gesture acts on row 1, so an add is expected to carry channel 6 or counter 9. A right
// double click must post nothing.
TEST_F(AvailableMetricsListTest, AddsTheRowsEntryWithItsButtonOrALeftDoubleClick)
{
    m_list.SetActivityChannels(MakeList<ActivityChannelList>({{5, "Main", kRed}, {6, "Render", kRed}}));
    m_list.SetCounters(MakeList<CounterList>({{8, "Frame", kRed}, {9, "Memory", kRed}}));
    struct Case
    {
        Gesture gesture;
        bool counters;
        std::vector<std::tuple<MetricKind, uint16_t>> added;
    };
    const Case cases[] = {
        {Gesture::AddButton, false, {{MetricKind::ActivityChannel, 6}}},
        {Gesture::AddButton, true, {{MetricKind::Counters, 9}}},
        {Gesture::LeftDoubleClick, false, {{MetricKind::ActivityChannel, 6}}},
        {Gesture::LeftDoubleClick, true, {{MetricKind::Counters, 9}}},
        {Gesture::RightDoubleClick, false, {}},
        {Gesture::RightDoubleClick, true, {}},
    };
    for(const Case& test : cases)
    {
        // Cleared for each case, so AddedRows sees only this gesture's actions.
        m_sink.Clear();
        juce::ListBox& listBox = test.counters ? m_list.countersFolder.content : m_list.channelsFolder.content;
        juce::Component* row = listBox.getComponentForRowNumber(1);
        ASSERT_NE(row, nullptr);
        switch(test.gesture)
        {
            case Gesture::AddButton:
            {
                // The add button is taken to be the row's first child, and the row itself its
                // listener; buttonClicked is called directly.
                auto* button = dynamic_cast<juce::Button*>(row->getChildComponent(0));
                auto* listener = dynamic_cast<juce::Button::Listener*>(row);
                ASSERT_NE(button, nullptr);
                ASSERT_NE(listener, nullptr);
                listener->buttonClicked(button);
                break;
            }
            case Gesture::LeftDoubleClick:
            case Gesture::RightDoubleClick:
            {
                // The list box's own row component takes the click and hands it to the model.
                juce::Component* rowComponent = row->getParentComponent();
                const juce::ModifierKeys buttons = test.gesture == Gesture::LeftDoubleClick
                                                       ? juce::ModifierKeys::leftButtonModifier
                                                       : juce::ModifierKeys::rightButtonModifier;
                // Click count 2, so the list box's row component treats the event as a double
                // click.
                rowComponent->mouseDoubleClick(MakeMouseEvent(*rowComponent, buttons, 2));
                break;
            }
        }
        EXPECT_EQ(AddedRows(m_sink), test.added)
            << "gesture " << static_cast<int>(test.gesture) << (test.counters ? " on counters" : " on channels");
    }
}

// A left release on the header folds the folder to its header and unfolds it again; the counters folder follows
// right below the channels folder.
TEST_F(AvailableMetricsListTest, FoldsToTheHeaderAndUnfoldsToAllRows)
{
    struct Case
    {
        int entries;
        int clicks;
        bool listShown;
        int rows; // rows below the header
    };
    // With no entries only the header remains. One release folds three rows down to the header and
    // hides the list; a second release unfolds them. All 50 rows count in the folder's height,
    // because the column scrolls, not the folder.
    const Case cases[] = {
        {0, 0, true, 0}, {3, 0, true, 3}, {3, 1, false, 0}, {3, 2, true, 3}, {50, 0, true, 50},
    };
    for(const Case& test : cases)
    {
        ComponentFolder<juce::ListBox>& folder = m_list.channelsFolder;
        std::vector<Entry> entries;
        for(int index = 0; index < test.entries; ++index)
        {
            entries.push_back({static_cast<uint16_t>(index), juce::String(index), kRed});
        }
        m_list.SetActivityChannels(MakeList<ActivityChannelList>(entries));
        for(int click = 0; click < test.clicks; ++click)
        {
            folder.header.mouseUp(MakeMouseEvent(folder.header, juce::ModifierKeys::leftButtonModifier, 1));
        }
        EXPECT_EQ(folder.getHeight(), kHeader + test.rows * RowHeight()) << test.entries << " " << test.clicks;
        EXPECT_EQ(folder.content.isVisible(), test.listShown) << test.entries << " " << test.clicks;
        // The counters folder's top equals the channels folder's height, so the folders are
        // stacked from y 0 with no gap.
        EXPECT_EQ(m_list.countersFolder.getY(), folder.getHeight()) << test.entries << " " << test.clicks;
        EXPECT_EQ(folder.getWidth(), m_list.stackingViewport.viewport.getMaximumVisibleWidth());
        // A folder left toggled gets one more release, so the next case starts unfolded.
        if(folder.header.toggled)
        {
            folder.header.mouseUp(MakeMouseEvent(folder.header, juce::ModifierKeys::leftButtonModifier, 1));
        }
    }
}

// With thousands of rows only the rows in view have components, wherever the column is scrolled to, and each sits
// where the folder's full height puts it.
TEST_F(AvailableMetricsListTest, MakesComponentsOnlyForTheRowsInView)
{
    constexpr int kEntries = 10000;
    std::vector<Entry> entries;
    for(int index = 0; index < kEntries; ++index)
    {
        entries.push_back({static_cast<uint16_t>(index), "Channel " + juce::String(index), kRed});
    }
    m_list.SetActivityChannels(MakeList<ActivityChannelList>(entries));
    m_list.SetCounters(MakeList<CounterList>({{1, "Frame", kRed}}));
    juce::ListBox& listBox = m_list.channelsFolder.content;
    const int h = RowHeight();
    // Rows cut at the top or bottom of the view count too. The check below still allows 4
    // components beyond this number.
    const int rowsInView = kHeight / h + 1;
    ASSERT_EQ(m_list.channelsFolder.getHeight(), kHeader + kEntries * h);
    // Both folders, the counters folder with its one row.
    const int endScroll = 2 * kHeader + (kEntries + 1) * h - kHeight;

    for(const int scroll : {0, 5000, 123457, endScroll})
    {
        m_list.stackingViewport.viewport.setViewPosition(0, scroll);
        EXPECT_LE(CountRowComponents(listBox), rowsInView + 4) << "scrolled to " << scroll;
        // The first row in view is 0 while the channels header is still on screen.
        const int firstRow = std::max(0, scroll - kHeader) / h;
        // The folder's top sits at −scroll in list coordinates, and row n starts kHeader + n × h
        // below it.
        EXPECT_EQ(RowArea(listBox, firstRow),
                  juce::Rectangle<int>(0, kHeader + firstRow * h - scroll, listBox.getWidth(), h))
            << "scrolled to " << scroll;
        // The row under the view's last pixel, scroll + kHeight − 1, capped at the last entry.
        const int lastRow = std::min(kEntries - 1, (scroll + kHeight - kHeader - 1) / h);
        EXPECT_NE(listBox.getComponentForRowNumber(lastRow), nullptr) << "scrolled to " << scroll;
    }
    // Scrolled to the end, the counters folder is in view under the last channel.
    EXPECT_EQ(RowArea(m_list.countersFolder.content, 0).getY(), 2 * kHeader + kEntries * h - endScroll);
}

enum class ScrollGesture
{
    WheelOverARow,
    KeyDownPastTheLastWholeRow,
};

// The list box has no scroll of its own: the wheel over a row scrolls the column, and a row chosen with the keyboard
// below the last whole row brings the column along so that the row is in view, with every row where the folder's
// full height puts it.
TEST_F(AvailableMetricsListTest, ScrollsTheColumnForTheWheelAndTheKeyboardOverTheList)
{
    std::vector<Entry> entries;
    for(int index = 0; index < 1000; ++index)
    {
        entries.push_back({static_cast<uint16_t>(index), "Channel " + juce::String(index), kRed});
    }
    const int h = RowHeight();
    // Rows 0 to 24 are wholly in view below the header, row 25 only in part.
    const int lastWholeRow = (kHeight - kHeader) / h - 1;
    for(const ScrollGesture gesture : {ScrollGesture::WheelOverARow, ScrollGesture::KeyDownPastTheLastWholeRow})
    {
        // A fresh list for each gesture, so both start with the column at scroll 0.
        AvailableMetricsList list(m_sink);
        list.setSize(kWidth, kHeight);
        list.SetActivityChannels(MakeList<ActivityChannelList>(entries));
        juce::ListBox& listBox = list.channelsFolder.content;
        juce::Viewport& column = list.stackingViewport.viewport;
        if(gesture == ScrollGesture::WheelOverARow)
        {
            // The wheel goes to the list box's own row component, the parent of our row. A
            // negative deltaY scrolls down.
            juce::Component* rowComponent = listBox.getComponentForRowNumber(3)->getParentComponent();
            juce::MouseWheelDetails wheel{};
            wheel.deltaY = -0.5f;
            rowComponent->mouseWheelMove(MakeMouseEvent(*rowComponent, {}, 0), wheel);
        }
        else
        {
            // Selects the last whole row while unscrolled, then presses down to choose a row that
            // is only partly in view.
            listBox.selectRow(lastWholeRow);
            ASSERT_EQ(column.getViewPositionY(), 0);
            EXPECT_TRUE(listBox.keyPressed(juce::KeyPress(juce::KeyPress::downKey)));
            juce::Component* chosenRow = listBox.getComponentForRowNumber(lastWholeRow + 1);
            ASSERT_NE(chosenRow, nullptr);
            const juce::Rectangle<int> chosen = list.getLocalArea(chosenRow, chosenRow->getLocalBounds());
            EXPECT_GE(chosen.getY(), 0);
            EXPECT_LE(chosen.getBottom(), kHeight);
        }
        const int scroll = column.getViewPositionY();
        EXPECT_GT(scroll, 0) << static_cast<int>(gesture);
        // The list box's own viewport follows the column: its position is the column's less the
        // header, and never below 0.
        EXPECT_EQ(listBox.getViewport()->getViewPositionY(), std::max(0, scroll - kHeader))
            << static_cast<int>(gesture);
        const int firstRow = std::max(0, scroll - kHeader) / h;
        juce::Component* first = listBox.getComponentForRowNumber(firstRow);
        ASSERT_NE(first, nullptr);
        // Row positions must match those the folder's full height gives, as in the unscrolled
        // layout.
        EXPECT_EQ(list.getLocalArea(first, first->getLocalBounds()).getY(), kHeader + firstRow * h - scroll)
            << static_cast<int>(gesture);
    }
}

} // namespace
} // namespace orle::panels_test
