/*
 * Tests ComponentStack, which places its children one after another along its axis with the
 * spacing after each one. It stretches every child across the axis and sizes itself along the axis
 * to the total. It restacks when a child changes size but not when a child only moves. Children
 * passed to AddComponent are owned and deleted on removal or when the stack is destroyed. Children
 * added with addAndMakeVisible are laid out but never deleted, and the stack stops following them
 * once they are removed or deleted. A last test paints the background colour.
 */
#include "Layout/ComponentStack.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// JUCE's message manager is set up once for the whole test program (see Theme/UIThemeTest.cpp).

namespace orle
{
namespace
{

// Names a parameterised case after its name field.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& testCase)
{
    return testCase.param.name;
}

// A component that records its own destruction.
class Probe : public juce::Component
{
public:
    Probe(std::string name, std::vector<std::string>& deleted)
        : m_name(std::move(name))
        , m_deleted(deleted)
    {
    }
    // Appends the name on destruction, so tests can see which probes were deleted and in what
    // order.
    ~Probe() override { m_deleted.push_back(m_name); }

private:
    std::string m_name;
    std::vector<std::string>& m_deleted;
};

// Only the size along the stack's axis survives; the stack overwrites the size across it.
std::unique_ptr<juce::Component> MakeChild(int width, int height)
{
    auto child = std::make_unique<juce::Component>();
    child->setSize(width, height);
    return child;
}

struct AxisCase
{
    const char* name;
    ComponentStack::Orientation orientation;
};

class ComponentStackAxisTest : public ::testing::TestWithParam<AxisCase>
{
};

// Along the axis: 20, spacing 4, 30, spacing 4. Across the axis every child takes the stack's 100 pixels.
TEST_P(ComponentStackAxisTest, ChildrenFollowEachOtherWithSpacingAfterEveryOne)
{
    const bool vertical = GetParam().orientation == ComponentStack::Orientation::Vertical;
    ComponentStack stack(GetParam().orientation);
    stack.spacing = 4;
    // The stack keeps the width of 100 but sets its own height to 20 + 4 + 30 + 4 = 58, spacing
    // included after the last child.
    stack.setBounds(10, 20, 100, 100);
    juce::Component* first = stack.AddComponent(vertical ? MakeChild(5, 20) : MakeChild(20, 5));
    juce::Component* second = stack.AddComponent(vertical ? MakeChild(5, 30) : MakeChild(30, 5));

    if(vertical)
    {
        EXPECT_EQ(stack.getBounds(), juce::Rectangle<int>(10, 20, 100, 58));
        EXPECT_EQ(first->getBounds(), juce::Rectangle<int>(0, 0, 100, 20));
        EXPECT_EQ(second->getBounds(), juce::Rectangle<int>(0, 24, 100, 30));
    }
    else
    {
        EXPECT_EQ(stack.getBounds(), juce::Rectangle<int>(10, 20, 58, 100));
        EXPECT_EQ(first->getBounds(), juce::Rectangle<int>(0, 0, 20, 100));
        EXPECT_EQ(second->getBounds(), juce::Rectangle<int>(24, 0, 30, 100));
    }
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());

    // A change across the axis reaches every child and leaves the positions along it alone.
    if(vertical)
    {
        // Only the width changes: every child takes the new 70, and the y positions 0 and 24 stay
        // as they were.
        stack.setSize(70, stack.getHeight());
        EXPECT_EQ(second->getBounds(), juce::Rectangle<int>(0, 24, 70, 30));
    }
    else
    {
        stack.setSize(stack.getWidth(), 70);
        EXPECT_EQ(second->getBounds(), juce::Rectangle<int>(24, 0, 30, 70));
    }
}

INSTANTIATE_TEST_SUITE_P(Orientations, ComponentStackAxisTest,
                         ::testing::Values(AxisCase{"Vertical", ComponentStack::Orientation::Vertical},
                                           AxisCase{"Horizontal", ComponentStack::Orientation::Horizontal}),
                         CaseName<AxisCase>);

TEST(ComponentStackTest, HiddenChildKeepsItsPlace)
{
    ComponentStack stack(ComponentStack::Orientation::Vertical);
    stack.setSize(50, 0);
    stack.AddComponent(MakeChild(1, 10));
    juce::Component* hidden = stack.AddComponent(MakeChild(1, 15));
    juce::Component* last = stack.AddComponent(MakeChild(1, 5));
    // The hidden child still takes its 15, so the last child sits at 10 + 15 = 25 and the stack is
    // 30 high with the default spacing. Restacking is requested explicitly after the hide.
    hidden->setVisible(false);
    stack.UpdateLayout();

    EXPECT_EQ(last->getBounds(), juce::Rectangle<int>(0, 25, 50, 5));
    EXPECT_EQ(stack.getHeight(), 30);
}

TEST(ComponentStackTest, ResizingAChildRestacksWhileMovingOneDoesNothing)
{
    ComponentStack stack(ComponentStack::Orientation::Vertical);
    stack.spacing = 2;
    stack.setSize(50, 0);
    juce::Component* first = stack.AddComponent(MakeChild(1, 10));
    juce::Component* second = stack.AddComponent(MakeChild(1, 20));

    // first grows to 40, so second moves to 40 + 2 = 42 and the stack becomes 42 + 20 + 2 = 64.
    first->setSize(first->getWidth(), 40);
    EXPECT_EQ(second->getBounds(), juce::Rectangle<int>(0, 42, 50, 20));
    EXPECT_EQ(stack.getHeight(), 64);

    // A move alone triggers no restack: first keeps the position it was given and nothing else
    // changes.
    first->setTopLeftPosition(5, 7);
    EXPECT_EQ(first->getPosition(), juce::Point<int>(5, 7));
    EXPECT_EQ(second->getBounds(), juce::Rectangle<int>(0, 42, 50, 20));
    EXPECT_EQ(stack.getHeight(), 64);
}

TEST(ComponentStackTest, RemovingAnOwnedChildDeletesItAndClosesTheGap)
{
    std::vector<std::string> deleted;
    // Declared before the stack so it outlives it; it is added with addAndMakeVisible, so the
    // stack never owns it.
    Probe ownersChild("owners", deleted);
    ownersChild.setSize(1, 7);
    {
        ComponentStack stack(ComponentStack::Orientation::Vertical);
        stack.setSize(50, 0);
        juce::Component* first = stack.AddComponent(std::make_unique<Probe>("first", deleted));
        first->setSize(1, 10);
        juce::Component* second = stack.AddComponent(std::make_unique<Probe>("second", deleted));
        second->setSize(1, 20);
        stack.addAndMakeVisible(ownersChild);
        // Placed after the owned children: 10 + 20 = 30.
        EXPECT_EQ(ownersChild.getY(), 30);

        // Removing an owned child deletes it at once. The rest close up: second goes to 0,
        // ownersChild to 20, and the height becomes 20 + 7 = 27.
        stack.removeChildComponent(first);
        EXPECT_EQ(deleted, std::vector<std::string>{"first"});
        EXPECT_EQ(second->getY(), 0);
        EXPECT_EQ(ownersChild.getY(), 20);
        EXPECT_EQ(stack.getHeight(), 27);

        // A child the stack does not own is only detached, not deleted, and the height drops back
        // to 20.
        stack.removeChildComponent(&ownersChild);
        EXPECT_EQ(deleted, std::vector<std::string>{"first"});
        EXPECT_EQ(stack.getHeight(), 20);

        // Back in the stack for its destruction, which must leave it alive and no longer listened to.
        stack.addAndMakeVisible(ownersChild);
        stack.AddComponent(std::make_unique<Probe>("third", deleted))->setSize(1, 5);
    }
    // Destroying the stack deletes the owned probes, second then third, and leaves ownersChild
    // alive.
    EXPECT_EQ(deleted, (std::vector<std::string>{"first", "second", "third"}));
    // The stack is gone, so this resize must not reach it. The null parent shows that the stack
    // detached the child on its way out.
    ownersChild.setSize(3, 3);
    EXPECT_EQ(ownersChild.getParentComponent(), nullptr);
}

TEST(ComponentStackTest, OwnerDeletingItsOwnChildClosesTheGap)
{
    ComponentStack stack(ComponentStack::Orientation::Vertical);
    stack.setSize(50, 0);
    auto ownersChild = MakeChild(1, 10);
    stack.addAndMakeVisible(*ownersChild);
    juce::Component* owned = stack.AddComponent(MakeChild(1, 20));
    EXPECT_EQ(owned->getY(), 10);

    // Deleting a child owned elsewhere removes it from the stack, so owned moves up to 0 and the
    // height becomes 20.
    ownersChild.reset();
    EXPECT_EQ(owned->getY(), 0);
    EXPECT_EQ(stack.getHeight(), 20);
}

TEST(ComponentStackTest, PaintsItsBackgroundBehindTheChildren)
{
    ComponentStack stack(ComponentStack::Orientation::Horizontal);
    stack.backgroundColour = juce::Colour(0xFF123456);
    stack.spacing = 6;
    stack.setSize(0, 8);
    stack.AddComponent(MakeChild(10, 1));
    // The width of 16 is the child's 10 plus the trailing spacing of 6.
    ASSERT_EQ(stack.getWidth(), 16);

    const juce::Image image = stack.createComponentSnapshot(stack.getLocalBounds(), false, 1.0f);
    EXPECT_EQ(image.getPixelAt(3, 3).getARGB(), 0xFF123456u);  // behind the child, which paints nothing
    EXPECT_EQ(image.getPixelAt(13, 3).getARGB(), 0xFF123456u); // the trailing spacing
}

} // namespace
} // namespace orle
