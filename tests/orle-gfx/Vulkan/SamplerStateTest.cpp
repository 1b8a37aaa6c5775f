/*
 * Checks SamplerState, a value made of three filter modes and three wrap modes. The tests cover
 * its text form, its equality, the order in which EnumerateAll lists every combination, and its
 * packing into nine bits, which also serves as its std::hash. MakeState builds states from raw
 * bytes, so out-of-range values can be tested too.
 */
#include "Vulkan/SamplerState.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

namespace orle
{
namespace
{

// Casts the bytes without range checks, so a case can hold a filter of 2 or a wrap of 255.
SamplerState MakeState(uint8_t minFilter, uint8_t magFilter, uint8_t mipFilter, uint8_t xWrap, uint8_t yWrap,
                       uint8_t zWrap)
{
    return SamplerState{FilterMode(minFilter), FilterMode(magFilter), FilterMode(mipFilter),
                        WrapMode(xWrap),       WrapMode(yWrap),       WrapMode(zWrap)};
}

TEST(SamplerStateTest, TheTextNamesTheSixValuesInOrderAndEndsInZero)
{
    struct Case
    {
        SamplerState state;
        const char* text;
    };
    // The third case shows that any out-of-range filter or wrap prints as Unknown rather than
    // failing.
    const Case cases[] = {
        {MakeState(1, 1, 0, 0, 0, 0), "Linear, Linear, Nearest, ClampToEdge, ClampToEdge, ClampToEdge, 0"},
        {MakeState(0, 1, 1, 2, 0, 1), "Nearest, Linear, Linear, RepeatMirrored, ClampToEdge, Repeat, 0"},
        {MakeState(2, 0, 0, 3, 1, 255), "Unknown, Nearest, Nearest, Unknown, Repeat, Unknown, 0"},
    };
    for(const Case& test : cases)
    {
        EXPECT_EQ(test.state.ToString(), test.text);
    }
}

TEST(SamplerStateTest, StatesAreEqualOnlyWhenAllSixValuesAre)
{
    const SamplerState base = MakeState(1, 0, 1, 2, 0, 1);
    EXPECT_TRUE(base == MakeState(1, 0, 1, 2, 0, 1));
    EXPECT_FALSE(base == MakeState(0, 1, 1, 2, 0, 1));
    EXPECT_FALSE(base == MakeState(1, 0, 1, 2, 0, 2));
    // A default state is the first of the enumeration: every value 0.
    EXPECT_TRUE(SamplerState() == MakeState(0, 0, 0, 0, 0, 0));
}

// Filters take 2 values and wraps take 3, giving 2·2·2·3·3·3 = 216 states. With z fastest, index 3
// is the first with y wrap 1, index 27 = 3·3·3 is the first with mip filter 1, and index 215 is
// the last state.
TEST(SamplerStateTest, EnumerationListsEveryStateOnceWithTheZWrapChangingFastest)
{
    const std::vector<SamplerState> states = SamplerState::EnumerateAll();
    ASSERT_EQ(states.size(), size_t(SamplerState::kCombinationCount));
    EXPECT_TRUE(states[0] == MakeState(0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(states[1] == MakeState(0, 0, 0, 0, 0, 1));
    EXPECT_TRUE(states[2] == MakeState(0, 0, 0, 0, 0, 2));
    EXPECT_TRUE(states[3] == MakeState(0, 0, 0, 0, 1, 0));
    EXPECT_TRUE(states[27] == MakeState(0, 0, 1, 0, 0, 0));
    EXPECT_TRUE(states[215] == MakeState(1, 1, 1, 2, 2, 2));
    const std::unordered_set<SamplerState> distinct(states.begin(), states.end());
    EXPECT_EQ(distinct.size(), states.size());
}

// Bit 8 holds the min filter, bit 7 the mag filter, bit 6 the mip filter, bits 4–5 the x wrap,
// bits 2–3 y and bits 0–1 z. The largest state (1,1,1,2,2,2) packs to
// 0x100+0x80+0x40+0x20+0x08+0x02 = 0x1EA = 490, below 512.
TEST(SamplerStateTest, ThePackedFormHoldsTheFiltersInOneBitAndTheWrapsInTwoMostSignificantFirst)
{
    EXPECT_EQ(MakeState(1, 0, 0, 0, 0, 0).Pack(), 0x100u);
    EXPECT_EQ(MakeState(0, 1, 0, 0, 0, 0).Pack(), 0x080u);
    EXPECT_EQ(MakeState(0, 0, 1, 0, 0, 0).Pack(), 0x040u);
    EXPECT_EQ(MakeState(0, 0, 0, 2, 0, 0).Pack(), 0x020u);
    EXPECT_EQ(MakeState(0, 0, 0, 0, 2, 0).Pack(), 0x008u);
    EXPECT_EQ(MakeState(0, 0, 0, 0, 0, 1).Pack(), 0x001u);
    std::set<uint32_t> packed;
    for(const SamplerState& state : SamplerState::EnumerateAll())
    {
        EXPECT_LT(state.Pack(), 512u);
        packed.insert(state.Pack());
        // Because the hash is the pack and all 216 packs are distinct, hashed containers never see
        // a collision between states.
        EXPECT_EQ(std::hash<SamplerState>()(state), state.Pack());
    }
    EXPECT_EQ(packed.size(), size_t(SamplerState::kCombinationCount));
}

} // namespace
} // namespace orle
