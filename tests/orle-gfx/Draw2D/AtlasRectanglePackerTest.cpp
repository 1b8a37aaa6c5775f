#include "Draw2D/AtlasRectanglePacker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace orle
{
namespace
{

using Extent = AtlasRectanglePacker::Extent;
using Rectangle = AtlasRectanglePacker::Rectangle;

} // namespace
} // namespace orle

// Readable extents in failure messages (found by argument-dependent lookup).
namespace orle
{
void PrintTo(const AtlasRectanglePacker::Extent& extent, std::ostream* stream)
{
    *stream << extent.width << " x " << extent.height;
}

namespace
{

struct Corner
{
    uint32_t x;
    uint32_t y;

    bool operator==(const Corner&) const = default;
    friend void PrintTo(const Corner& corner, std::ostream* stream)
    {
        *stream << "(" << corner.x << ", " << corner.y << ")";
    }
};

std::vector<Rectangle> MakeRectangles(const std::vector<Extent>& sizes)
{
    std::vector<Rectangle> rectangles;
    for(const Extent& size : sizes)
    {
        rectangles.push_back({size.width, size.height});
    }
    return rectangles;
}

std::vector<Corner> Corners(const std::vector<Rectangle>& rectangles)
{
    std::vector<Corner> corners;
    for(const Rectangle& rectangle : rectangles)
    {
        corners.push_back({rectangle.x, rectangle.y});
    }
    return corners;
}

// The scan the packer must agree with, one texel row at a time: at (x, y) every placed rectangle is tested in
// placement order; a blocker moves x to its right edge and the test starts again from the first placed rectangle,
// and when the rectangle no longer fits right of it, the scan moves one row down.
bool PlaceRowByRow(std::vector<Rectangle>& rectangles, Extent extent)
{
    for(size_t index = 0; index < rectangles.size(); ++index)
    {
        Rectangle& rectangle = rectangles[index];
        if(rectangle.width > extent.width || rectangle.height > extent.height)
        {
            return false;
        }
        uint32_t x = 0;
        uint32_t y = 0;
        for(size_t placed = 0; placed < index;)
        {
            const Rectangle& other = rectangles[placed];
            if(y < other.y + other.height && x < other.x + other.width && x + rectangle.width > other.x)
            {
                x = other.x + other.width;
                if(x + rectangle.width > extent.width)
                {
                    ++y;
                    x = 0;
                    if(y + rectangle.height > extent.height)
                    {
                        return false;
                    }
                }
                placed = 0;
                continue;
            }
            ++placed;
        }
        rectangle.x = x;
        rectangle.y = y;
    }
    return true;
}

TEST(AtlasRectanglePackerTest, TheStartExtentIsTheSquareRootsPowerOfTwoByHalfOfItAndAtLeastOneTexelHigh)
{
    struct Case
    {
        uint64_t area;
        Extent extent;
    };
    const std::vector<Case> cases = {
        {0, {1, 1}},     {1, {1, 1}},     {3, {1, 1}},      {4, {2, 1}},      {15, {4, 2}},
        {300, {32, 16}}, {400, {32, 16}}, {1024, {32, 16}}, {1088, {32, 16}}, {1089, {64, 32}},
    };
    for(const Case& testCase : cases)
    {
        const Extent extent = AtlasRectanglePacker::GetStartExtent(testCase.area);
        EXPECT_EQ(extent.width, testCase.extent.width) << "area " << testCase.area;
        EXPECT_EQ(extent.height, testCase.extent.height) << "area " << testCase.area;
    }
}

TEST(AtlasRectanglePackerTest, ThreeTenByTenRectanglesFitInOneRowOfTheirStartExtent)
{
    std::vector<Rectangle> rectangles = MakeRectangles({{10, 10}, {10, 10}, {10, 10}});
    const Extent start = AtlasRectanglePacker::GetStartExtent(300);

    const std::optional<Extent> extent = AtlasRectanglePacker::Place(rectangles, start);

    ASSERT_TRUE(extent.has_value());
    EXPECT_EQ(*extent, (Extent{32, 16}));
    EXPECT_EQ(Corners(rectangles), (std::vector<Corner>{{0, 0}, {10, 0}, {20, 0}}));
}

TEST(AtlasRectanglePackerTest, ARectangleTooLargeForTheImageGrowsItUntilItFits)
{
    struct Case
    {
        const char* name;
        Extent size;
        Extent start;
        std::vector<Extent> refused;
        Extent fits;
    };
    // The tall rectangle and the small ones start from the extent of their own area.
    const std::vector<Case> cases = {
        {"a tall rectangle", {10, 40}, {32, 16}, {{32, 16}, {32, 32}, {64, 32}}, {64, 64}},
        {"a rectangle wider than the image", {40, 2}, {32, 16}, {{32, 16}, {32, 32}}, {64, 32}},
        {"a rectangle of area below 4", {1, 2}, {1, 1}, {{1, 1}, {2, 1}}, {2, 2}},
        {"a single texel", {1, 1}, {1, 1}, {}, {1, 1}},
    };
    for(const Case& testCase : cases)
    {
        Extent expected = testCase.start;
        for(const Extent& refused : testCase.refused)
        {
            EXPECT_EQ(expected, refused) << testCase.name;
            std::vector<Rectangle> rectangles = MakeRectangles({testCase.size});
            EXPECT_FALSE(AtlasRectanglePacker::PlaceInto(rectangles, refused)) << testCase.name;
            expected = AtlasRectanglePacker::Grow(expected);
        }
        EXPECT_EQ(expected, testCase.fits) << testCase.name;

        std::vector<Rectangle> rectangles = MakeRectangles({testCase.size});
        const std::optional<Extent> extent = AtlasRectanglePacker::Place(rectangles, testCase.start);

        ASSERT_TRUE(extent.has_value()) << testCase.name;
        EXPECT_EQ(*extent, testCase.fits) << testCase.name;
        EXPECT_EQ(Corners(rectangles), (std::vector<Corner>{{0, 0}})) << testCase.name;
    }
    EXPECT_EQ(AtlasRectanglePacker::GetStartExtent(400), (Extent{32, 16}));
    EXPECT_EQ(AtlasRectanglePacker::GetStartExtent(2), (Extent{1, 1}));
}

TEST(AtlasRectanglePackerTest, AFullRowContinuesBelowTheBlockerThatEndsFirst)
{
    // The second rectangle does not fit beside the first; the third goes under the short second one, beside the
    // tall first one, whose top edge is not consulted.
    std::vector<Rectangle> rectangles = MakeRectangles({{10, 20}, {22, 5}, {22, 5}, {20, 3}});

    ASSERT_TRUE(AtlasRectanglePacker::PlaceInto(rectangles, {32, 32}));

    EXPECT_EQ(Corners(rectangles), (std::vector<Corner>{{0, 0}, {10, 0}, {10, 5}, {10, 10}}));
}

TEST(AtlasRectanglePackerTest, RectanglesThatCannotGrowIntoAnyAllowedImageAreRefused)
{
    std::vector<Rectangle> rectangles = MakeRectangles({{AtlasRectanglePacker::kMaxExtent + 1, 1}});

    EXPECT_FALSE(AtlasRectanglePacker::Place(rectangles, {1, 1}).has_value());
}

TEST(AtlasRectanglePackerTest, CornersAreThoseOfTheRowByRowScanForAnyRectanglesAndExtent)
{
    for(uint32_t seed = 1; seed <= 60; ++seed)
    {
        std::mt19937 random(seed);
        // Up to 160 glyph-like sizes of 1 to 24 texels a side, sorted tallest first as the atlas sorts them.
        std::uniform_int_distribution<uint32_t> count(1, 40 + 2 * seed);
        std::uniform_int_distribution<uint32_t> side(1, 1 + seed % 24);
        std::vector<Extent> sizes(count(random));
        uint64_t area = 0;
        for(Extent& size : sizes)
        {
            size = {side(random), side(random)};
            area += uint64_t(size.width) * size.height;
        }
        std::stable_sort(sizes.begin(), sizes.end(),
                         [](const Extent& left, const Extent& right) { return left.height > right.height; });

        // Every extent from the start one until both fit, so that refusals are compared too.
        Extent extent = AtlasRectanglePacker::GetStartExtent(area);
        for(bool placed = false; !placed; extent = AtlasRectanglePacker::Grow(extent))
        {
            std::vector<Rectangle> fast = MakeRectangles(sizes);
            std::vector<Rectangle> plain = MakeRectangles(sizes);
            placed = AtlasRectanglePacker::PlaceInto(fast, extent);
            ASSERT_EQ(placed, PlaceRowByRow(plain, extent))
                << "seed " << seed << ", " << extent.width << " x " << extent.height;
            if(placed)
            {
                EXPECT_EQ(Corners(fast), Corners(plain)) << "seed " << seed;
            }
        }
    }
}

} // namespace
} // namespace orle
