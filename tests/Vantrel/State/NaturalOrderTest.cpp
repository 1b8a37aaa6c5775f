#include "State/NaturalOrder.h"

#include <gtest/gtest.h>

#include <string_view>

namespace orle::state_test
{
namespace
{

TEST(NaturalOrderTest, NamesCompareLikeTheGuisNaturalOrderIgnoringCase)
{
    struct Case
    {
        std::string_view a;
        std::string_view b;
        int expected;
    };
    const Case cases[] = {
        {"item2", "item10", -1},
        {"Item2", "item10", -1},
        {"item10", "item9", 1},
        {"ITEM", "item", 0},
        {"abc", "ABD", -1},
        {"a", "B", -1},
        {"item", "item2", -1},
        {"", "a", -1},
        {"", "", 0},
        // Numbers longer than any integer type.
        {"a99999999999999999999999", "a100000000000000000000000", -1},
        // A run that starts with a zero compares digit by digit from the left.
        {"frame007", "frame7", -1},
        {"0", "000", -1},
        {"item007", "item8", -1},
        {"frame1b", "frame01a", 1},
        {"v1.05", "v1.1", -1},
        // Punctuation sorts before letters and digits, whatever its code.
        {"a-1", "a1", -1},
        {"draw_call", "drawCall", -1},
        {"a_", "aZ", -1},
        {"a~", "a0", -1},
        {"Update::Physics", "UpdatePhysics", -1},
        // Leading white space is ignored and a run of it counts as one; a gap sorts before the other name's text.
        {"  b", "a", 1},
        {"Render  2", "Render 2", 0},
        {"Render 2", "RenderPass", -1},
        {"a", "a ", -1},
        // A name that is a prefix of the other comes first, also before text outside ASCII.
        {"caf", "caf\xC3\xA9", -1},
    };
    for(const Case& entry : cases)
    {
        EXPECT_EQ(CompareNatural(entry.a, entry.b), entry.expected) << entry.a << " vs " << entry.b;
        EXPECT_EQ(CompareNatural(entry.b, entry.a), -entry.expected) << entry.b << " vs " << entry.a;
    }
}

} // namespace
} // namespace orle::state_test
