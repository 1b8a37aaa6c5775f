#include "State/NaturalOrder.h"

#include <gtest/gtest.h>

#include <string_view>

namespace orle::state_test
{
namespace
{

TEST(NaturalOrderTest, NamesCompareByTheirDigitRunsAsNumbersAndIgnoreCase)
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
        // Leading zeros do not count: numbers of equal value are equal.
        {"item7", "item007", 0},
        {"0", "000", 0},
        {"item007", "item8", -1},
        // The text after a number still decides.
        {"frame1b", "frame01a", 1},
        // Numbers longer than any integer type.
        {"a99999999999999999999999", "a100000000000000000000000", -1},
        // Other characters compare by their byte values after upper-casing.
        {"a-1", "a1", -1},
        {"a_", "aZ", 1},
        {"caf\xC3\xA9", "cafz", 1},
    };
    for(const Case& entry : cases)
    {
        EXPECT_EQ(CompareNatural(entry.a, entry.b), entry.expected) << entry.a << " vs " << entry.b;
        EXPECT_EQ(CompareNatural(entry.b, entry.a), -entry.expected) << entry.b << " vs " << entry.a;
    }
}

} // namespace
} // namespace orle::state_test
