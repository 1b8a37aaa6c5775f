/*
 * Exercises the selection-timeline panel and its table model. The model takes a snapshot's
 * timeline selection and picks one time unit for every column. It sorts its own copy of the rows
 * when a header column changes, and paints bars and row backgrounds, while the panel keeps a model
 * only for a new selection in the timeline view. TestTheme puts distinct colours on the shared
 * theme so each painted pixel names the colour that drew it. Names reduces a selection to its row
 * order, which most checks compare, and header clicks need a message-loop run before their sort
 * shows.
 */
#include "Panels/TimelineSelection/ComponentSelectionTimeline.h"

#include "State/StateSnapshot.h"
#include "State/TimelineSelectionState.h"
#include "State/ViewKind.h"
#include "Theme/UITheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace orle
{
namespace
{

using Model = ComponentSelectionTimeline::Model;

// Distinct theme colours, so that every pixel tells which of them painted it.
constexpr std::array<uint32_t, 10> kLayers = {0xFF000010, 0xFF000011, 0xFF000012, 0xFF000013, 0xFF000014,
                                              0xFF000015, 0xFF000016, 0xFF000017, 0xFF000018, 0xFF000019};
constexpr uint32_t kPrimary = 0xFF102030;
constexpr uint32_t kSecondary = 0xFF405060;

// Sets the test colours on the process's theme and restores the previous ones afterwards.
class TestTheme
{
public:
    // The initializer list saves the current colours before the body replaces them, so the
    // destructor can put back exactly what the process had; a later test that reads the theme then
    // sees it unchanged.
    TestTheme()
        : m_layers(Theme().layerColors)
        , m_primary(Theme().primaryColor)
        , m_secondary(Theme().secondaryColor)
    {
        Theme().layerColors = kLayers;
        Theme().primaryColor = kPrimary;
        Theme().secondaryColor = kSecondary;
    }
    ~TestTheme()
    {
        Theme().layerColors = m_layers;
        Theme().primaryColor = m_primary;
        Theme().secondaryColor = m_secondary;
    }
    // Copying is off because a copy's destructor would restore the saved colours a second time,
    // possibly over those of a TestTheme made later.
    TestTheme(const TestTheme&) = delete;
    TestTheme& operator=(const TestTheme&) = delete;

private:
    static UITheme& Theme() { return UITheme::GetInstance(); }

    std::array<uint32_t, 10> m_layers;
    uint32_t m_primary;
    uint32_t m_secondary;
};

// One activity's totals as MakeSnapshot adds them into a selection entry; times are in
// nanoseconds, as the unit test's values show.
struct Row
{
    std::string name;
    int64_t totalWallTime;
    int64_t totalSelfTime;
    uint64_t occurrences;
};

// A snapshot in the given view whose selection is a new object holding rows, in this order.
StateSnapshot MakeSnapshot(const std::vector<Row>& rows, ViewKind view = ViewKind::Timeline)
{
    StateSnapshot snapshot;
    snapshot.session->view = view;
    for(const Row& row : rows)
    {
        // FindOrAddEntry returns the existing entry for a name already added, so repeated names
        // add up their totals instead of making a second row, as the case test relies on.
        TimelineSelectionState::Entry& entry = snapshot.timelineSelection->FindOrAddEntry(row.name);
        entry.totalWallTime += row.totalWallTime;
        entry.totalSelfTime += row.totalSelfTime;
        entry.occurrences += row.occurrences;
    }
    return snapshot;
}

// The same snapshot with a new selection object of the same rows.
StateSnapshot WithNewSelection(const StateSnapshot& snapshot)
{
    StateSnapshot copy = snapshot;
    // The copy still shares its session and timeline objects; only the selection is a fresh
    // allocation, so its rows are equal but its identity differs, which the panel treats as a new
    // selection.
    copy.timelineSelection = std::make_shared<TimelineSelectionState>(*snapshot.timelineSelection);
    return copy;
}

// Row names in the order the state holds them, the form in which the tests compare orders.
std::vector<std::string> Names(const TimelineSelectionState& state)
{
    std::vector<std::string> names;
    for(const TimelineSelectionState::Entry& row : state.rows)
    {
        names.push_back(row.name);
    }
    return names;
}

uint32_t PixelAt(const juce::Image& image, int x, int y)
{
    // As a 32-bit ARGB value so it compares directly with kLayers and the other constants; a pixel
    // nothing painted on a cleared image reads 0.
    return image.getPixelAt(x, y).getARGB();
}

// Four rows that each sort key orders differently, none in the order they were added. Average wall times: item10
// 800, Alpha 3000, Item2 166 (1000 / 6 truncated), beta 200; average self times: 160, 400, 100, 90.
const std::vector<Row> kFourRows = {
    {"item10", 4000, 800, 5},
    {"Alpha", 3000, 400, 1},
    {"Item2", 1000, 600, 6},
    {"beta", 2000, 900, 10},
};

// Expects microseconds below 100,000 ns, milliseconds from there and seconds from 10^8 ns, with
// the decimals set by the largest value in that unit: 5.43 uS keeps two decimals, 54.3 uS one, and
// every other value is printed the same way, so 5,430 ns then becomes 5.4 uS.
TEST(SelectionTimelineModelTest, UnitAndDecimalsFollowTheLargestAverageSelfTime)
{
    struct Case
    {
        // The total self time of one occurrence.
        int64_t largestAverageSelfTime;
        Model::Unit unit;
        const char* largestText;
        // Another value in the same unit: every time column shares it.
        int64_t otherValue;
        const char* otherText;
    };
    const Case cases[] = {
        {99'999, Model::Microseconds, "100.0 uS", 2'000'000, "2000.0 uS"},
        {100'000, Model::Milliseconds, "0.10 mS", 2'000'000, "2.00 mS"},
        // The largest average below 10^8 ns that the single-precision division can yield.
        {99'999'992, Model::Milliseconds, "100.0 mS", 5'000, "0.0 mS"},
        // 99,999,999 ns divided in single precision is already 10^8 ns.
        {99'999'999, Model::Seconds, "0.10 S", 3'000'000'000, "3.00 S"},
        {100'000'000, Model::Seconds, "0.10 S", 3'000'000'000, "3.00 S"},
        {5'430, Model::Microseconds, "5.43 uS", 54'321, "54.32 uS"},
        {54'300, Model::Microseconds, "54.3 uS", 5'430, "5.4 uS"},
        {54'300'000, Model::Milliseconds, "54.3 mS", 123'456'789, "123.5 mS"},
    };
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.largestAverageSelfTime);
        // The largest total wall time and occurrence count belong to another row: only the average self time
        // decides.
        const int64_t largest = testCase.largestAverageSelfTime;
        // busy has 10 ns of self time over 1,000 occurrences, an average of 0 after integer
        // division, while large has one occurrence so its average equals its total.
        const Model model(MakeSnapshot({{"busy", 4'000'000'000, 10, 1'000}, {"large", largest, largest, 1}}));
        EXPECT_EQ(model.GetUnit(), testCase.unit);
        EXPECT_EQ(model.FormatTime(largest).toStdString(), testCase.largestText);
        EXPECT_EQ(model.FormatTime(testCase.otherValue).toStdString(), testCase.otherText);
    }
}

TEST(SelectionTimelineModelTest, EveryColumnSortsItsCopyBothWays)
{
    struct Case
    {
        int columnId;
        // Forwards; backwards is the reverse.
        std::vector<std::string> forwards;
    };
    // Forwards means names from A to Z, ignoring case and reading digits as numbers, and every
    // numeric column largest first, such as total wall time 4000, 3000, 2000, 1000.
    const Case cases[] = {
        {ComponentSelectionTimeline::NameColumn, {"Alpha", "beta", "Item2", "item10"}},
        {ComponentSelectionTimeline::TotalWallTimeColumn, {"item10", "Alpha", "beta", "Item2"}},
        {ComponentSelectionTimeline::TotalSelfTimeColumn, {"beta", "item10", "Item2", "Alpha"}},
        {ComponentSelectionTimeline::OccurrencesColumn, {"beta", "Item2", "item10", "Alpha"}},
        {ComponentSelectionTimeline::AverageWallTimeColumn, {"Alpha", "item10", "beta", "Item2"}},
        {ComponentSelectionTimeline::AverageSelfTimeColumn, {"Alpha", "item10", "Item2", "beta"}},
    };
    const StateSnapshot snapshot = MakeSnapshot(kFourRows);
    // Taken before any sort, to show at the end that sorting reorders only the model's copy and
    // not the selection the snapshot shares.
    const std::vector<std::string> published = Names(*snapshot.timelineSelection);
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.columnId);
        Model model(snapshot);
        // sortOrderChanged is the table's sort callback: true asks for forwards, false for
        // backwards.
        model.sortOrderChanged(testCase.columnId, true);
        EXPECT_EQ(Names(model.GetState()), testCase.forwards);
        model.sortOrderChanged(testCase.columnId, false);
        EXPECT_EQ(Names(model.GetState()),
                  std::vector<std::string>(testCase.forwards.rbegin(), testCase.forwards.rend()));
    }
    // No sort column yet, or an id outside the table, keeps the state's order.
    for(const int columnId : {0, 7, -1})
    {
        Model model(snapshot);
        model.sortOrderChanged(columnId, true);
        EXPECT_EQ(Names(model.GetState()), published) << columnId;
    }
    EXPECT_EQ(Names(*snapshot.timelineSelection), published) << "the published state keeps its order";
}

TEST(SelectionTimelineModelTest, NameOrderAgreesWithTheFrameworksNaturalComparison)
{
    // Names of the shapes programs give their activities, with the digit runs, punctuation and gaps that natural
    // comparisons treat specially.
    const char* const names[] = {"item10",        "Item2",    "frame8",     "Frame007",  "frame7",   "Render 10",
                                 "Render 9",      "Render 2", "RenderPass", "draw_call", "drawCall", "Update::Physics",
                                 "UpdatePhysics", "a-1",      "a1",         "a~",        "a0",       "Zone",
                                 "zone",          "v1.10",    "v1.9"};
    std::vector<Row> rows;
    for(const char* name : names)
    {
        rows.push_back({name, 1, 1, 1});
    }
    const StateSnapshot snapshot = MakeSnapshot(rows);
    // Each pair i < j is checked, so any order consistent with compareNatural passes, and names it
    // rates equal (result 0) may stand either way round.
    for(const bool forwards : {true, false})
    {
        Model model(snapshot);
        model.sortOrderChanged(ComponentSelectionTimeline::NameColumn, forwards);
        const std::vector<std::string> sorted = Names(model.GetState());
        for(size_t i = 0; i < sorted.size(); ++i)
        {
            for(size_t j = i + 1; j < sorted.size(); ++j)
            {
                const int order = juce::String(sorted[i]).compareNatural(juce::String(sorted[j]));
                EXPECT_TRUE(forwards ? order <= 0 : order >= 0)
                    << sorted[i] << " before " << sorted[j] << (forwards ? " forwards" : " backwards");
            }
        }
    }
}

TEST(SelectionTimelineModelTest, NamesThatDifferOnlyInCaseStayTwoRows)
{
    // The two Draw rows merge into one with wall time 10 + 30 = 40 and 2 occurrences, while draw
    // stays separate with 20; rows keep the order in which their names first appeared.
    const Model model(MakeSnapshot({{"Draw", 10, 5, 1}, {"draw", 20, 10, 1}, {"Draw", 30, 15, 1}}));
    ASSERT_EQ(Names(model.GetState()), (std::vector<std::string>{"Draw", "draw"}));
    EXPECT_EQ(model.GetState().rows[0].totalWallTime, 40);
    EXPECT_EQ(model.GetState().rows[0].occurrences, 2u);
    EXPECT_EQ(model.GetState().rows[1].totalWallTime, 20);
}

TEST(SelectionTimelineModelTest, TimeBarsSpanTheValueOverTheColumnsLargest)
{
    const TestTheme theme;
    constexpr int kWidth = 200;
    constexpr int kHeight = 24;
    struct Case
    {
        const char* description;
        std::vector<Row> rows;
        int columnId;
        // Of the first row.
        int barWidth;
    };
    // Column ids 2 to 5 are total wall, average wall, total self and average self time. The bar is
    // the value over the column's largest, times 200: 250 / 1000 gives 50, and 400 / 1600 in
    // average wall time gives 50. An all-zero column draws no bar.
    const Case cases[] = {
        {"quarter of the total self time", {{"a", 900, 250, 1}, {"b", 900, 1000, 1}}, 4, 50},
        {"largest total wall time", {{"a", 900, 250, 1}, {"b", 300, 1000, 1}}, 2, kWidth},
        // 1000 / 3 truncates to 333 ns, a third of the largest average less a little: 66.6 pixels.
        {"truncated average self time", {{"a", 3000, 1000, 3}, {"b", 1000, 1000, 1}}, 5, 66},
        {"average wall time", {{"a", 800, 0, 2}, {"b", 1600, 0, 1}}, 3, 50},
        {"all zero", {{"a", 0, 0, 1}, {"b", 0, 0, 4}}, 2, 0},
        {"all zero average", {{"a", 0, 0, 1}, {"b", 0, 0, 4}}, 5, 0},
        {"occurrences have no bar", {{"a", 1, 1, 9}}, 6, 0},
        {"names have no bar", {{"a", 1, 1, 9}}, 1, 0},
    };
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.description);
        Model model(MakeSnapshot(testCase.rows));
        // true clears the image, so every pixel the cell leaves alone reads 0.
        juce::Image image(juce::Image::ARGB, kWidth, kHeight, true);
        {
            juce::Graphics g(image);
            model.paintCell(g, 0, testCase.columnId, kWidth, kHeight, false);
        }
        // Row 1 lies above every text box; the bottom row is never covered by the bar.
        for(int x = 0; x < kWidth; ++x)
        {
            EXPECT_EQ(PixelAt(image, x, 1), x < testCase.barWidth ? kLayers[7] : 0u) << x;
            EXPECT_EQ(PixelAt(image, x, kHeight - 1), 0u) << x;
        }
    }
}

TEST(SelectionTimelineModelTest, CellsOutsideTheRowsOrColumnsDrawNothing)
{
    const TestTheme theme;
    Model model(MakeSnapshot({{"a", 100, 100, 1}}));
    // Row 1 is past the single row, row -1 is negative, column 0 is no column and column 7 lies
    // past the six.
    const int cells[][2] = {{1, 1}, {-1, 2}, {0, 0}, {0, 7}};
    for(const auto& cell : cells)
    {
        juce::Image image(juce::Image::ARGB, 100, 20, true);
        {
            juce::Graphics g(image);
            model.paintCell(g, cell[0], cell[1], 100, 20, false);
        }
        // Every pixel is read, since any paint at all, text included, must fail the test.
        juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
        bool empty = true;
        for(int y = 0; y < 20; ++y)
        {
            for(int x = 0; x < 100; ++x)
            {
                empty = empty && pixels.getPixelColour(x, y).getARGB() == 0u;
            }
        }
        EXPECT_TRUE(empty) << "row " << cell[0] << ", column " << cell[1];
    }
}

TEST(SelectionTimelineModelTest, RowBackgroundsAlternateWithABottomLine)
{
    const TestTheme theme;
    Model model(MakeSnapshot({{"a", 1, 1, 1}}));
    struct Case
    {
        int row;
        bool selected;
        uint32_t fill;
    };
    // Even rows fill with layer 2 and odd rows with layer 3; a selected row takes layer 5 whatever
    // its parity, as row 3 shows.
    const Case cases[] = {
        {0, false, kLayers[2]}, {1, false, kLayers[3]}, {6, false, kLayers[2]}, {3, true, kLayers[5]}};
    for(const Case& testCase : cases)
    {
        juce::Image image(juce::Image::ARGB, 10, 6, true);
        {
            juce::Graphics g(image);
            model.paintRowBackground(g, testCase.row, 10, 6, testCase.selected);
        }
        for(int x = 0; x < 10; ++x)
        {
            // Rows 0 and 4 of the 6-pixel cell carry the fill and row 5 the layer 4 bottom line,
            // so the line is one pixel tall.
            EXPECT_EQ(PixelAt(image, x, 0), testCase.fill) << testCase.row;
            EXPECT_EQ(PixelAt(image, x, 4), testCase.fill) << testCase.row;
            EXPECT_EQ(PixelAt(image, x, 5), kLayers[4]) << testCase.row;
        }
    }
}

class SelectionTimelinePanelTest : public ::testing::Test
{
protected:
    // Wide enough for all six columns: their widths add up to 1,095, under the table's 1,199.
    void SetUp() override { m_panel.setSize(1200, 200); }

    // The header's sort applied as a click sends it: after the header's asynchronous update.
    static void DispatchMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil(20); }

    // A left click on the middle of a column's header cell.
    void ClickHeader(int columnId)
    {
        juce::TableHeaderComponent& header = m_panel.GetTable().getHeader();
        // The cell is found through the visible index, since column ids 1 to 6 are not in display
        // order.
        const juce::Rectangle<int> cell = header.getColumnPosition(header.getIndexOfColumnId(columnId, true));
        const juce::Point<float> at = cell.getCentre().toFloat();
        const juce::Time now = juce::Time::getCurrentTime();
        // A left-button event at the cell centre whose event and origin components are both the
        // header, so the position is in header coordinates.
        const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), at,
                                     juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                     0.0f, 0.0f, 0.0f, 0.0f, &header, &header, now, at, now, 1, false);
        // The header's own mouse handlers are called directly, press then release, as a click
        // would call them; the sort reaches the panel only through the message loop, hence the
        // dispatch.
        header.mouseDown(event);
        header.mouseUp(event);
        DispatchMessages();
    }

    [[nodiscard]] std::vector<std::string> ShownNames() const
    {
        const Model* model = m_panel.GetModel();
        // No model, as after an empty selection or in the hot-path view, reads as no rows.
        return model == nullptr ? std::vector<std::string>{} : Names(model->GetState());
    }

    // Declared before the panel so the test colours are set when the panel is built and put back
    // only after it is destroyed.
    TestTheme m_theme;
    ComponentSelectionTimeline m_panel;
};

TEST_F(SelectionTimelinePanelTest, HasTheSixColumnsAndTheThemesColours)
{
    struct Column
    {
        const char* title;
        int id;
        int width;
    };
    // In visible order; since ids are not in display order, both index-to-id and id-to-name are
    // checked.
    const Column expected[] = {{"Name", 1, 400},        {"Total Self Time", 4, 125}, {"Average Self Time", 5, 150},
                               {"Occurrences", 6, 120}, {"Total Wall Time", 2, 140}, {"Average Wall Time", 3, 160}};
    juce::TableListBox& table = m_panel.GetTable();
    juce::TableHeaderComponent& header = table.getHeader();
    ASSERT_EQ(header.getNumColumns(true), 6);
    for(int index = 0; index < 6; ++index)
    {
        EXPECT_EQ(header.getColumnIdOfIndex(index, true), expected[index].id) << index;
        EXPECT_EQ(header.getColumnName(expected[index].id), expected[index].title) << index;
        EXPECT_EQ(header.getColumnWidth(expected[index].id), expected[index].width) << index;
    }
    EXPECT_EQ(header.getSortColumnId(), 0);
    EXPECT_EQ(table.findColour(juce::ListBox::backgroundColourId).getARGB(), kLayers[2]);
    EXPECT_EQ(header.findColour(juce::TableHeaderComponent::backgroundColourId).getARGB(), kLayers[4]);
    EXPECT_EQ(header.findColour(juce::TableHeaderComponent::textColourId).getARGB(), kPrimary);
    EXPECT_EQ(header.findColour(juce::TableHeaderComponent::outlineColourId).getARGB(), kLayers[6]);
    EXPECT_EQ(table.getVerticalScrollBar().findColour(juce::ScrollBar::thumbColourId).getARGB(), kSecondary);
    EXPECT_EQ(table.getHorizontalScrollBar().findColour(juce::ScrollBar::thumbColourId).getARGB(), kSecondary);
}

TEST_F(SelectionTimelinePanelTest, PaintsItsTopAndRightEdgesAndLeavesTheRestToTheTable)
{
    // The table leaves the panel's top row and right column, one pixel each, for the panel's own
    // edge lines.
    EXPECT_EQ(m_panel.GetTable().getBounds(), juce::Rectangle<int>(0, 1, 1199, 199));
    m_panel.setSize(40, 30);
    juce::Image image(juce::Image::ARGB, 40, 30, true);
    {
        juce::Graphics g(image);
        // Only the panel paints here, not its table, so every pixel comes from its paint: edges in
        // layer 6, the rest in layer 2.
        m_panel.paint(g);
    }
    for(const auto& [x, y, colour] : std::vector<std::tuple<int, int, uint32_t>>{{0, 0, kLayers[6]},
                                                                                 {20, 0, kLayers[6]},
                                                                                 {39, 15, kLayers[6]},
                                                                                 {39, 29, kLayers[6]},
                                                                                 {0, 1, kLayers[2]},
                                                                                 {38, 29, kLayers[2]},
                                                                                 {20, 15, kLayers[2]}})
    {
        EXPECT_EQ(PixelAt(image, x, y), colour) << x << ", " << y;
    }
}

TEST_F(SelectionTimelinePanelTest, RebuildsOnlyForANewSelectionInTheTimelineView)
{
    const StateSnapshot empty = MakeSnapshot({});
    const StateSnapshot first = MakeSnapshot(kFourRows);
    const StateSnapshot second = WithNewSelection(first);
    // The copy shares first's session object; giving it a new one before switching the view keeps
    // first in the timeline view.
    StateSnapshot hotPath = first;
    hotPath.session = std::make_shared<SessionState>();
    hotPath.session->view = ViewKind::HotPath;

    EXPECT_EQ(m_panel.GetModel(), nullptr) << "empty after construction";
    m_panel.SetState(empty);
    EXPECT_EQ(m_panel.GetModel(), nullptr) << "a box without activities";
    EXPECT_EQ(m_panel.GetTable().getNumRows(), 0);

    m_panel.SetState(first);
    const Model* firstModel = m_panel.GetModel();
    ASSERT_NE(firstModel, nullptr);
    EXPECT_EQ(m_panel.GetTable().getNumRows(), 4);
    EXPECT_EQ(m_panel.GetTable().getModel(), firstModel);
    EXPECT_EQ(ShownNames(), Names(*first.timelineSelection)) << "no column sorted: the state's order";

    // A new selection object with no rows counts as a change, and an empty selection leaves no
    // model.
    m_panel.SetState(WithNewSelection(empty));
    EXPECT_EQ(m_panel.GetModel(), nullptr) << "a new empty selection empties the table";
    m_panel.SetState(first);
    firstModel = m_panel.GetModel();
    m_panel.SetState(first);
    // Identity, not contents, decides: the same selection object keeps the very same model.
    EXPECT_EQ(m_panel.GetModel(), firstModel) << "the same selection object keeps the table";

    m_panel.SetState(hotPath);
    EXPECT_EQ(m_panel.GetModel(), nullptr) << "the hot-path view empties the table";
    EXPECT_EQ(m_panel.GetTable().getNumRows(), 0);
    m_panel.SetState(first);
    EXPECT_NE(m_panel.GetModel(), nullptr) << "back in the timeline view the same selection is shown again";

    // second holds equal rows in a new object; the table must again show the panel's current
    // model.
    m_panel.SetState(second);
    EXPECT_NE(m_panel.GetModel(), nullptr);
    EXPECT_EQ(m_panel.GetTable().getModel(), m_panel.GetModel());

    m_panel.Clear();
    EXPECT_EQ(m_panel.GetModel(), nullptr);
    EXPECT_EQ(m_panel.GetTable().getModel(), nullptr);
    m_panel.SetState(second);
    // Clear forgets the last selection as well, so the one shown before is not treated as
    // unchanged.
    EXPECT_NE(m_panel.GetModel(), nullptr) << "after Clear the same selection is rebuilt";
}

TEST_F(SelectionTimelinePanelTest, HeaderClicksSortAndTheSortCarriesOverToANewSelection)
{
    // The header takes a click only where its window shows it.
    m_panel.addToDesktop(0);
    m_panel.setVisible(true);
    const StateSnapshot first = MakeSnapshot(kFourRows);
    m_panel.SetState(first);

    // The first click on a column sorts forwards, which for total self time is largest first: 900,
    // 800, 600, 400.
    ClickHeader(ComponentSelectionTimeline::TotalSelfTimeColumn);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"beta", "item10", "Item2", "Alpha"})) << "largest first";
    ClickHeader(ComponentSelectionTimeline::TotalSelfTimeColumn);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Alpha", "Item2", "item10", "beta"})) << "smallest first";
    ClickHeader(ComponentSelectionTimeline::NameColumn);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Alpha", "beta", "Item2", "item10"})) << "A to Z";
    EXPECT_EQ(Names(*first.timelineSelection), Names(*MakeSnapshot(kFourRows).timelineSelection))
        << "the published state keeps its order";

    // Two clicks leave occurrences backwards; the new selection then arrives sorted that way,
    // smallest first: 1, 2, 30.
    ClickHeader(ComponentSelectionTimeline::OccurrencesColumn);
    ClickHeader(ComponentSelectionTimeline::OccurrencesColumn);
    m_panel.SetState(MakeSnapshot({{"once", 1, 1, 1}, {"often", 1, 1, 30}, {"twice", 1, 1, 2}}));
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"once", "twice", "often"})) << "smallest occurrences first";
}

} // namespace
} // namespace orle
