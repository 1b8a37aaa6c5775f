#include "Views/Rows/ActivityLabelFit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orle::views_test
{
namespace
{

// A font without a file: every glyph 10 pixels wide but "W" (15) and "i" (5).
float Advance(char32_t codePoint)
{
    if(codePoint == U'W')
    {
        return 15.0f;
    }
    if(codePoint == U'i')
    {
        return 5.0f;
    }
    return 10.0f;
}

struct CutCase
{
    std::string name;
    int32_t width;
    std::string expected;
};

TEST(ActivityLabelFitTest, CutsANameThatDoesNotFitAndEndsItWithAPoint)
{
    const std::vector<CutCase> cases = {
        {"abcde", 50, "abcde"},  // fits exactly
        {"abcdefgh", 59, "ab."}, // five fitted: the last three become the point
        {"abcdef", 40, "a."},    // four fitted
        {"abcd", 30, "."},       // three fitted: all three become the point
        {"abcdefgh", 20, "ab."}, // two fitted keep both
        {"abc", 9, "."},         // nothing fitted
        {"abc", -12, "."},       // a bar narrower than its margins
        {"", 0, ""},             // nothing to cut
        {"WiWi", 24, "Wi."},     // widths are taken glyph by glyph
        {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xE2\x82\xAC\xF0\x9F\x98\x80", 50, "\xC3\xA4\xC3\xB6."},
        {"\xFF"
         "abcdef",
         50,
         "\xFF"
         "a."}, // a stray byte counts as one character and is kept
    };
    for(const CutCase& cutCase : cases)
    {
        EXPECT_EQ(ActivityLabelFit::Cut(cutCase.name, cutCase.width, Advance), cutCase.expected)
            << cutCase.name << " in " << cutCase.width;
    }
}

TEST(ActivityLabelFitTest, AnActivityExactlyTheMinimumDurationIsLabelledAndOneNanosecondLessIsNot)
{
    // Widest glyph 8 pixels and 6 pixels of margin each side: 20 pixels, at 1,000 ns per pixel.
    const Timespan visible{1'000'000, 2'000'000};
    const std::optional<int64_t> minimum = ActivityLabelFit::MinimumLabelledDuration(8.0f, 6, 1000.0f, 1'000'000);
    ASSERT_EQ(minimum, 20'000);
    EXPECT_TRUE(ActivityLabelFit::IsLabelled(1'500'000, *minimum, visible, *minimum));
    EXPECT_FALSE(ActivityLabelFit::IsLabelled(1'500'000, *minimum - 1, visible, *minimum));
}

struct VisibilityCase
{
    std::string what;
    int64_t start;
    int64_t duration;
    bool expected;
};

TEST(ActivityLabelFitTest, OnlyActivitiesOverlappingTheVisibleSpanAreLabelled)
{
    const Timespan visible{1000, 2000};
    const std::vector<VisibilityCase> cases = {
        {"inside", 1200, 100, true},
        {"ends at the visible start", 900, 100, true},
        {"starts at the visible end", 2000, 100, true},
        {"ends before", 800, 100, false},
        {"starts after", 2001, 100, false},
        {"spans the view", 0, 5000, true},
    };
    for(const VisibilityCase& visibilityCase : cases)
    {
        EXPECT_EQ(ActivityLabelFit::IsLabelled(visibilityCase.start, visibilityCase.duration, visible, 0),
                  visibilityCase.expected)
            << visibilityCase.what;
    }
}

TEST(ActivityLabelFitTest, TheRoomForALabelIsTheBarLessItsMarginsAndCentredOnTheBarShiftedByTheMargin)
{
    const Timespan range{1000, 2000};
    EXPECT_EQ(ActivityLabelFit::ComputeAvailableWidth(500, range, 200.0f, 6), 88);
    EXPECT_EQ(ActivityLabelFit::ComputeAvailableWidth(50, range, 200.0f, 6), -2);

    // Lanes count up from the row's bottom: depth 0 is centred half a lane above it.
    EXPECT_EQ(ActivityLabelFit::ComputePosition(1000, 400, 0, range, 1000.0f, 72.0f, 6, 24),
              (ActivityLabelFit::Position{206.0f, 60.0f}));
    EXPECT_EQ(ActivityLabelFit::ComputePosition(1100, 400, 2, range, 1000.0f, 72.0f, 6, 24),
              (ActivityLabelFit::Position{306.0f, 12.0f}));
}

TEST(ActivityLabelFitTest, AnEmptyRangeOrARowWithoutWidthPlacesNothing)
{
    const Timespan empty{1000, 1000};
    const Timespan reversed{2000, 1000};
    EXPECT_EQ(ActivityLabelFit::MinimumLabelledDuration(8.0f, 6, 1000.0f, 0), std::nullopt);
    EXPECT_EQ(ActivityLabelFit::MinimumLabelledDuration(8.0f, 6, 1000.0f, -5), std::nullopt);
    EXPECT_EQ(ActivityLabelFit::MinimumLabelledDuration(8.0f, 6, 0.0f, 1000), std::nullopt);
    EXPECT_EQ(ActivityLabelFit::ComputeAvailableWidth(500, empty, 200.0f, 6), std::nullopt);
    EXPECT_EQ(ActivityLabelFit::ComputeAvailableWidth(500, reversed, 200.0f, 6), std::nullopt);
    EXPECT_EQ(ActivityLabelFit::ComputePosition(1000, 400, 0, empty, 1000.0f, 72.0f, 6, 24), std::nullopt);
    EXPECT_EQ(ActivityLabelFit::ComputePosition(1000, 400, 0, reversed, 1000.0f, 72.0f, 6, 24), std::nullopt);
}

} // namespace
} // namespace orle::views_test
