/*
 * Checks that each StateTheme getter returns its default with no source installed and the themed
 * value once a ScopedThemeIntegers guard is live. Also checks that ToRGBA splits a packed ARGB
 * word into floats over 255 and takes alpha from its argument.
 */
#include "StateTestSupport.h"

#include "State/StateTheme.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace orle::state_test
{
namespace
{

TEST(StateThemeTest, ValuesComeFromTheSourceAndFallBackToTheirDefaults)
{
    struct Case
    {
        const char* name;
        std::function<int64_t()> read;
        int64_t withoutTheme;
        int64_t withTheme;
    };
    // Cases whose themed value equals their default check that an unthemed name keeps its default.
    // No marker tooltip margin or secondary colour is given. Layer10 is given, yet
    // GetLayerColour(10) still returns the default.
    const std::vector<Case> cases = {
        {"activity label margin", StateTheme::GetActivityLabelMargin, 6, 9},
        {"marker tooltip margin", StateTheme::GetMarkerTooltipMargin, 6, 6},
        {"layer 0", [] { return int64_t(StateTheme::GetLayerColour(0)); }, 0xFF000000, 0xFF102030},
        {"layer 9", [] { return int64_t(StateTheme::GetLayerColour(9)); }, 0xFF000000, 0x80405060},
        {"layer 10 is no layer", [] { return int64_t(StateTheme::GetLayerColour(10)); }, 0xFF000000, 0xFF000000},
        {"primary", [] { return int64_t(StateTheme::GetPrimaryColour()); }, 0xFFFFFF00, 0xFF00FF00},
        {"secondary", [] { return int64_t(StateTheme::GetSecondaryColour()); }, 0xFF00FFFF, 0xFF00FFFF},
    };
    const ThemeColours colours = {
        {"Layer0", 0xFF102030}, {"Layer9", 0x80405060}, {"Layer10", 0xFFFFFFFF}, {"primaryColor", 0xFF00FF00}};
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(test.read(), test.withoutTheme);
        // The guard lives only for this iteration, so the next case's unthemed read again sees no
        // source.
        const ScopedThemeIntegers theme({{"activityLabelMargin", 9}}, colours);
        EXPECT_EQ(test.read(), test.withTheme);
    }
}

TEST(StateThemeTest, TheActivityFontIsArial12UnlessTheThemeNamesOne)
{
    EXPECT_EQ(StateTheme::GetActivityFont(), (ThemeSource::Font{"Arial", 12.0f}));
    const ScopedThemeIntegers theme({}, {}, {{"activity", ThemeSource::Font{"DejaVu Sans", 14.0f}}});
    EXPECT_EQ(StateTheme::GetActivityFont(), (ThemeSource::Font{"DejaVu Sans", 14.0f}));
}

TEST(StateThemeTest, AnArgbColourBecomesRedGreenBlueOver255WithTheGivenAlpha)
{
    // For 0x80FF3366 the alpha byte 0x80 gives way to the argument 1.0, and 0xFF/255 = 1.0,
    // 0x33/255 = 0.2, 0x66/255 = 0.4.
    EXPECT_EQ(StateTheme::ToRGBA(0x80FF3366, 1.0f), (std::array<float, 4>{1.0f, 0.2f, 0.4f, 1.0f}));
    EXPECT_EQ(StateTheme::ToRGBA(0x00000000, 0.5f), (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.5f}));
}

} // namespace
} // namespace orle::state_test
