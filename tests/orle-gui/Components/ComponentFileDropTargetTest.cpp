/*
 * Checks that a file drop target takes its accept colour, decline colour and border thickness from
 * a theme file, and that it paints that border over its children only while a drag is over it. The
 * fixture writes the theme into a temporary folder, loads it, and builds a SessionDropTarget whose
 * only child fills it with one colour, so any pixel of another colour comes from the border. Each
 * parameterised case enters a drag, moves it, leaves, enters again and drops, checking the drop
 * state after each step and the whole snapshot at most of them.
 */
#include "Components/ComponentFileDropTarget.h"
#include "Theme/UITheme.h"

#include "../../orle-gfx/Core/FileTestSupport.h"
#include "ComponentTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace orle
{
namespace
{

using components_test::PixelAt;
using components_test::Snapshot;

// The theme below gives these colours without alpha, and getARGB reports them opaque: "00C0FF"
// reads back as 0xFF00C0FF.
constexpr uint32_t kAccept = 0xFF00C0FF;
constexpr uint32_t kDecline = 0xFFC000FF;
constexpr uint32_t kChild = 0xFF304050;
// "fileDropBorder" in the test theme: the border is twice as thick.
constexpr int kThemeBorder = 3;
// With kThemeBorder at 3 the border is 6 pixels, so the 40 x 30 target keeps an inner 28 x 18 area
// in the child's colour.
constexpr int kBorder = 2 * kThemeBorder;
constexpr int kWidth = 40;
constexpr int kHeight = 30;

// A child that covers its parent with one colour, so the border must be drawn over it to show.
class FilledChild : public juce::Component
{
public:
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(kChild)); }
};

// Takes saved sessions only, and remembers the files of the last drop after the base has cleared its border.
class SessionDropTarget : public ComponentFileDropTarget
{
public:
    explicit SessionDropTarget(const UITheme& theme)
        : ComponentFileDropTarget(theme)
    {
        // setSize then calls resized, which stretches the child over the whole target, so no pixel
        // shows the target's own background.
        addAndMakeVisible(m_child);
        setSize(kWidth, kHeight);
    }

    void resized() override { m_child.setBounds(getLocalBounds()); }

    // Every file must end in ".vtr": one other file declines the whole drag. An empty list is
    // accepted, since the loop never returns false.
    bool isInterestedInFileDrag(const juce::StringArray& files) override
    {
        for(const juce::String& file : files)
        {
            if(!file.endsWith(".vtr"))
            {
                return false;
            }
        }
        return true;
    }

    void filesDropped(const juce::StringArray& files, int x, int y) override
    {
        // The base handles the drop first; the tests then check that the state went back to None
        // and that the files were kept.
        ComponentFileDropTarget::filesDropped(files, x, y);
        dropped = files;
    }

    juce::StringArray dropped;

private:
    FilledChild m_child;
};

// A theme of its own with distinct drop colours and border.
class ComponentFileDropTargetTest : public ::testing::Test
{
protected:
    ComponentFileDropTargetTest()
    {
        // The border attribute is built from kThemeBorder, so the expected thickness follows that
        // constant.
        m_folder.WriteFile("UITheme.xml", "<Theme fileAcceptColor=\"00C0FF\" fileDeclineColor=\"C000FF\" "
                                          "fileDropBorder=\"" +
                                              std::to_string(kThemeBorder) + "\"/>\n");
        m_theme = std::make_unique<UITheme>(File(m_folder.GetPath()));
        // m_target is declared after m_theme, so it is destroyed first, while the theme it was
        // built from still exists.
        m_target = std::make_unique<SessionDropTarget>(*m_theme);
    }

    // Every pixel within kBorder of an edge has the border colour and every other one the child's.
    void ExpectBorder(uint32_t border)
    {
        const juce::Image image = Snapshot(*m_target);
        // reduced(6) gives (6, 6, 28, 18): x = 5 is border and x = 6 child, and contains excludes
        // the right and bottom edges, so x = 34 is border again.
        const juce::Rectangle<int> inner = juce::Rectangle<int>(0, 0, kWidth, kHeight).reduced(kBorder);
        for(int y = 0; y < kHeight; ++y)
        {
            for(int x = 0; x < kWidth; ++x)
            {
                // The coordinates in the message point at the first pixel that differs.
                EXPECT_EQ(PixelAt(image, x, y), inner.contains(x, y) ? kChild : border) << x << ", " << y;
            }
        }
    }

    files_test::TemporaryFolder m_folder;
    std::unique_ptr<UITheme> m_theme;
    std::unique_ptr<SessionDropTarget> m_target;
};

TEST_F(ComponentFileDropTargetTest, TakesItsColoursAndTwiceTheBorderFromTheTheme)
{
    EXPECT_EQ(m_target->acceptColour.getARGB(), kAccept);
    EXPECT_EQ(m_target->declineColour.getARGB(), kDecline);
    EXPECT_EQ(m_target->borderThickness, kBorder);
    EXPECT_EQ(m_target->dropState, ComponentFileDropTarget::DropState::None);
    // Passing the child's colour as the border means no border at all: every pixel must be the
    // child's.
    ExpectBorder(kChild);
}

// One drag: its files, the state the target must reach on entry, and the border colour that state
// paints.
struct EnterCase
{
    const char* description;
    juce::StringArray files;
    ComponentFileDropTarget::DropState state;
    uint32_t border;
};

std::string EnterCaseName(const ::testing::TestParamInfo<EnterCase>& testCase)
{
    return testCase.param.description;
}

// Reuses the fixture's theme and target and adds the case as a parameter.
class ComponentFileDropTargetEnterTest : public ComponentFileDropTargetTest,
                                         public ::testing::WithParamInterface<EnterCase>
{
};

TEST_P(ComponentFileDropTargetEnterTest, DrawsTheBorderOverTheChildrenUntilExitOrDrop)
{
    const EnterCase& testCase = GetParam();
    // Entry is where the target asks isInterestedInFileDrag and picks Accepted or Declined.
    m_target->fileDragEnter(testCase.files, 5, 5);
    EXPECT_EQ(m_target->dropState, testCase.state);
    ExpectBorder(testCase.border);

    // The decision was taken on entry.
    m_target->fileDragMove(testCase.files, 20, 20);
    EXPECT_EQ(m_target->dropState, testCase.state);

    // Leaving clears the state and the border whichever way entry decided.
    m_target->fileDragExit(testCase.files);
    EXPECT_EQ(m_target->dropState, ComponentFileDropTarget::DropState::None);
    ExpectBorder(kChild);

    // A second entry, then a drop without an exit; the drop alone must clear the border.
    m_target->fileDragEnter(testCase.files, 5, 5);
    m_target->filesDropped(testCase.files, 20, 20);
    EXPECT_EQ(m_target->dropState, ComponentFileDropTarget::DropState::None);
    EXPECT_EQ(m_target->dropped, testCase.files);
    ExpectBorder(kChild);
}

// "Wanted" has two .vtr files and is accepted; "Unwanted" has one .txt among them, so the whole
// drag is declined.
INSTANTIATE_TEST_SUITE_P(Files, ComponentFileDropTargetEnterTest,
                         ::testing::Values(EnterCase{"Wanted", juce::StringArray{"/tmp/a.vtr", "/tmp/b.vtr"},
                                                     ComponentFileDropTarget::DropState::Accepted, kAccept},
                                           EnterCase{"Unwanted", juce::StringArray{"/tmp/a.vtr", "/tmp/notes.txt"},
                                                     ComponentFileDropTarget::DropState::Declined, kDecline}),
                         EnterCaseName);

} // namespace
} // namespace orle
