/*
 * Checks HotPathSelectionState as a plain value. Create hands out a new empty state on each call.
 * AddChild and AddStackEntry append to the children and stack lists, and IsEmpty turns false once
 * either list holds an entry. Clear resets both lists along with time and y, and a copy takes all
 * four members, after which the copy and the original change apart.
 */
#include "State/HotPathSelectionState.h"

#include <gtest/gtest.h>

#include <vector>

namespace orle::state_test
{
namespace
{

using Entry = HotPathSelectionState::Entry;

TEST(HotPathSelectionStateTest, CreateGivesAnEmptyStateOfItsOwnEachTime)
{
    const std::shared_ptr<HotPathSelectionState> first = HotPathSelectionState::Create();
    const std::shared_ptr<HotPathSelectionState> second = HotPathSelectionState::Create();
    ASSERT_NE(first, nullptr);
    // Comparing the two shared pointers checks that each call gives a separate state, not one
    // instance shared between callers.
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->IsEmpty());
    EXPECT_EQ(first->time, 0);
    EXPECT_EQ(first->y, 0);
}

TEST(HotPathSelectionStateTest, ChildrenHaveNoShareByChildrenAndStackEntriesKeepTheirs)
{
    HotPathSelectionState state;
    state.AddChild("Update", 0.25f);
    state.AddChild("Render", 0.5f);
    state.AddStackEntry("Frame", 0.75f, 0.5f);

    // AddChild takes no third value, so each child entry is stored with 0.0f there, while
    // AddStackEntry stores both of its floats as given.
    EXPECT_EQ(state.children, (std::vector<Entry>{{"Update", 0.25f, 0.0f}, {"Render", 0.5f, 0.0f}}));
    EXPECT_EQ(state.stack, (std::vector<Entry>{{"Frame", 0.75f, 0.5f}}));
    EXPECT_FALSE(state.IsEmpty());
}

TEST(HotPathSelectionStateTest, EitherListAloneMakesTheSelectionNonEmpty)
{
    HotPathSelectionState childrenOnly;
    childrenOnly.AddChild("Update", 0.25f);
    HotPathSelectionState stackOnly;
    stackOnly.AddStackEntry("Frame", 1.0f, 0.0f);
    EXPECT_FALSE(childrenOnly.IsEmpty());
    EXPECT_FALSE(stackOnly.IsEmpty());
}

TEST(HotPathSelectionStateTest, ClearEmptiesBothListsAndTheClickPosition)
{
    HotPathSelectionState state;
    state.AddChild("Update", 0.25f);
    state.AddStackEntry("Frame", 0.75f, 0.5f);
    state.time = 1'500;
    state.y = 40;

    // Clear must reset the click position too, not just the two lists, or a later IsEmpty check
    // would pass with a stale time and y.
    state.Clear();

    EXPECT_TRUE(state.IsEmpty());
    EXPECT_EQ(state.time, 0);
    EXPECT_EQ(state.y, 0);
}

TEST(HotPathSelectionStateTest, ACopyHasBothListsAndTheClickPositionAndChangesApart)
{
    HotPathSelectionState original;
    original.AddChild("Update", 0.25f);
    original.AddStackEntry("Frame", 0.75f, 0.5f);
    original.time = 1'500;
    original.y = 40;

    HotPathSelectionState copy(original);
    EXPECT_EQ(copy.children, original.children);
    EXPECT_EQ(copy.stack, original.stack);
    EXPECT_EQ(copy.time, 1'500);
    EXPECT_EQ(copy.y, 40);

    // Clearing the copy and then checking the original shows the lists are held by value and not
    // shared between the two states.
    copy.Clear();
    EXPECT_EQ(original.children, (std::vector<Entry>{{"Update", 0.25f, 0.0f}}));
    EXPECT_EQ(original.stack, (std::vector<Entry>{{"Frame", 0.75f, 0.5f}}));
    EXPECT_EQ(original.time, 1'500);
}

} // namespace
} // namespace orle::state_test
