/*
 * Tests Canvas2D's rectangle geometry: RectangleToPolygon turning a rectangle and a rounding
 * factor into a ring of points, the outline and fill polygon lists built from spans of rectangles,
 * and the fill render state chosen by blend mode. The helpers put every result into a plain vector
 * of points, so that rings compare with == and print on failure. Shape checks rely on
 * IsSimplePolygon, TwiceSignedArea and DistanceToRoundedOutline from the shared test support.
 */
#include "Draw2D/Canvas2D.h"
#include "Draw2D/PolygonTriangulation.h"

#include "Geometry2DTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orle::draw2d_test
{
namespace
{

using Rectangle = Canvas2D::Rectangle;
using Ring = std::vector<Point2D>;

// Starts from an empty ring, so the result does not depend on whether RectangleToPolygon appends
// to the ring or replaces its contents.
Ring Convert(const Rectangle& rectangle, float rounding)
{
    Ring ring;
    Canvas2D::RectangleToPolygon(rectangle, rounding, ring);
    return ring;
}

// The order the tests expect for an unrounded rectangle: top edge first, then clockwise on the
// screen when x0 < x1 and y0 < y1; reversed coordinates are kept as given.
Ring Corners(float x0, float y0, float x1, float y1)
{
    return Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Copies the polygon's points so that it compares with == against expected rings.
Ring ToRing(Canvas2D::Polygon polygon)
{
    return Ring(polygon.begin(), polygon.end());
}

// --- RectangleToPolygon -------------------------------------------------------------------------------------------

TEST(RectangleToPolygonTest, WithoutRoundingOrWithAQuarterArcShorterThanTwoPixelsARectangleIsItsFourCorners)
{
    struct Case
    {
        const char* name;
        Rectangle rectangle;
        float rounding;
    };
    // The radius is half the shorter side times the factor: 10 x 0.254 / 2 = 1.27, whose quarter
    // arc of 1.99 pixels still truncates to q = 1 and so keeps the plain corners.
    const std::vector<Case> cases = {
        {"rounding 0", {10, 20, 110, 70}, 0.0f},
        {"radius 1 (q = 1)", {0, 0, 10, 10}, 0.2f},
        {"radius 1.27 (q = 1.99)", {0, 0, 10, 10}, 0.254f},
        {"a negative factor", {0, 0, 100, 100}, -1.0f},
        {"an empty rectangle", {5, 5, 5, 5}, 1.0f},
    };
    for(const Case& test : cases)
    {
        const Rectangle& r = test.rectangle;
        EXPECT_EQ(Convert(r, test.rounding), Corners(r.x0, r.y0, r.x1, r.y1)) << test.name;
    }
}

TEST(RectangleToPolygonTest, AFullyRoundedSquareDropsTheLastPointOfEveryArcSoThatNoPointRepeats)
{
    // Radius 20: q = truncate(20 pi / 2) = 31 points per arc, less the one that would meet a side of no length.
    const Ring ring = Convert({0, 0, 40, 40}, 1.0f);

    // Four arcs of 30 points; the pairwise distance check below shows that no point repeats where
    // two arcs meet.
    ASSERT_EQ(ring.size(), 4u * 30u);
    for(size_t first = 0; first < ring.size(); ++first)
    {
        // With no straight part left, every point lies on the one circle of radius 20 around the
        // centre (20, 20).
        EXPECT_NEAR(std::hypot(ring[first].x - 20.0, ring[first].y - 20.0), 20.0, 1e-4) << first;
        for(size_t second = first + 1; second < ring.size(); ++second)
        {
            EXPECT_GT(std::hypot(ring[first].x - ring[second].x, ring[first].y - ring[second].y), 1.0)
                << first << " and " << second;
        }
    }
    EXPECT_TRUE(IsSimplePolygon(ring));
}

TEST(RectangleToPolygonTest, ARoundedRectangleRunsClockwiseFromItsTopEdgeWithQPointsPerQuarterArc)
{
    // Radius 60 x 0.5 x 0.5 = 15: q = truncate(15 pi / 2) = 23, and both sides keep a straight part.
    const Ring ring = Convert({10, 20, 110, 80}, 0.5f);

    ASSERT_EQ(ring.size(), 4u * 23u);
    // Each arc keeps both of its ends: it starts at (95, 20), x1 less the radius, and index 22
    // ends it at (110, 35), y0 plus 15; index 23 then starts the next arc at (110, 65).
    EXPECT_EQ(ring.front(), (Point2D{95.0f, 20.0f}));
    const std::vector<std::pair<size_t, Point2D>> arcEnds = {{22, {110, 35}}, {23, {110, 65}}, {45, {95, 80}},
                                                             {46, {25, 80}},  {68, {10, 65}},  {69, {10, 35}},
                                                             {91, {25, 20}}};
    for(const auto& [index, expected] : arcEnds)
    {
        EXPECT_NEAR(ring[index].x, expected.x, 1e-4) << index;
        EXPECT_NEAR(ring[index].y, expected.y, 1e-4) << index;
    }
    for(const Point2D& point : ring)
    {
        EXPECT_NEAR(DistanceToRoundedOutline(point.x, point.y, 10, 20, 110, 80, 15.0), 0.0, 1e-4);
    }
    EXPECT_GT(TwiceSignedArea(ring), 0.0) << "clockwise on the screen";
}

TEST(RectangleToPolygonTest, AReversedRectangleKeepsItsRoundedCornersAndRunsTheOtherWay)
{
    // Swapping both corners is a half turn of the rectangle, while swapping only x mirrors it.
    const Ring ordered = Convert({10, 20, 110, 80}, 0.5f);
    const Ring reversed = Convert({110, 80, 10, 20}, 0.5f);
    const Ring mirrored = Convert({110, 20, 10, 80}, 0.5f);

    ASSERT_EQ(reversed.size(), ordered.size());
    ASSERT_EQ(mirrored.size(), ordered.size());
    for(const Ring* ring : {&reversed, &mirrored})
    {
        for(const Point2D& point : *ring)
        {
            EXPECT_NEAR(DistanceToRoundedOutline(point.x, point.y, 10, 20, 110, 80, 15.0), 0.0, 1e-4);
        }
    }
    EXPECT_NEAR(TwiceSignedArea(reversed), TwiceSignedArea(ordered), 1e-2) << "a half turn keeps the winding";
    EXPECT_NEAR(TwiceSignedArea(mirrored), -TwiceSignedArea(ordered), 1e-2) << "a mirror reverses it";
}

TEST(RectangleToPolygonTest, AQuarterArcGetsAtMostItsCapOfPoints)
{
    // Radius 1000: 1570 points of arc length, capped.
    const Ring ring = Convert({0, 0, 2000, 2000}, 1.0f);

    // Radius 1000 asks for 1570 points, which is above the cap; like the fully rounded square,
    // each arc then loses its last point.
    EXPECT_EQ(ring.size(), 4 * (Canvas2D::kMaxArcPoints - 1));
    for(const Point2D& point : ring)
    {
        EXPECT_NEAR(std::hypot(point.x - 1000.0, point.y - 1000.0), 1000.0, 1e-2);
    }
}

// --- What the rectangle operations hand on ------------------------------------------------------------------------

TEST(Canvas2DGeometryTest, OutlinesAreOrderedAndInsetByOnePixelWhileFillsAreConvertedAsGiven)
{
    struct Case
    {
        const char* name;
        Rectangle rectangle;
        Ring outline;
        Ring fill;
    };
    // Outlines are ordered before the one-pixel inset, and the inset never goes past the near
    // corner: 5..6 collapses to 5..5, and 5..5.5 ends there as well instead of at 4.5.
    const std::vector<Case> cases = {
        {"an ordered rectangle", {10, 20, 30, 40}, Corners(10, 20, 29, 39), Corners(10, 20, 30, 40)},
        {"both axes reversed", {30, 40, 10, 20}, Corners(10, 20, 29, 39), Corners(30, 40, 10, 20)},
        {"x reversed", {30, 20, 10, 40}, Corners(10, 20, 29, 39), Corners(30, 20, 10, 40)},
        {"one pixel", {5, 5, 6, 6}, Corners(5, 5, 5, 5), Corners(5, 5, 6, 6)},
        {"half a pixel", {5, 5, 5.5f, 5.5f}, Corners(5, 5, 5, 5), Corners(5, 5, 5.5f, 5.5f)},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A span of one rectangle, built from its address and a count of 1.
        const Canvas2D::PolygonList outlines = Canvas2D::MakeOutlinePolygons({&test.rectangle, 1}, 0.0f);
        const Canvas2D::PolygonList fills = Canvas2D::MakeFillPolygons({&test.rectangle, 1}, 0.0f);
        ASSERT_EQ(outlines.GetCount(), 1u);
        ASSERT_EQ(fills.GetCount(), 1u);
        EXPECT_EQ(ToRing(outlines.Get(0)), test.outline);
        EXPECT_EQ(ToRing(fills.Get(0)), test.fill);
    }
}

TEST(Canvas2DGeometryTest, EachRectangleBecomesOnePolygonRoundedFromTheInsetRectangle)
{
    const std::vector<Rectangle> rectangles = {{0, 0, 10, 10}, {10, 10, 111, 111}, {50, 50, 40, 40}};

    const Canvas2D::PolygonList outlines = Canvas2D::MakeOutlinePolygons(rectangles, 0.8f);

    ASSERT_EQ(outlines.GetCount(), 3u);
    // 9 x 9 after the inset: radius 3.6, q = 5, and both sides keep 1.8 pixels.
    EXPECT_EQ(outlines.Get(0).size(), 20u);
    EXPECT_EQ(ToRing(outlines.Get(1)), Convert({10, 10, 110, 110}, 0.8f));
    // 50..40 is first ordered to 40..50 and then inset to 40..49.
    EXPECT_EQ(ToRing(outlines.Get(2)), Convert({40, 40, 49, 49}, 0.8f));
    const std::vector<Canvas2D::Polygon> all = outlines.GetAll();
    ASSERT_EQ(all.size(), 3u);
    // GetAll's second polygon points at the same data as Get(1), so it hands on the stored points
    // rather than copies.
    EXPECT_EQ(all[1].data(), outlines.Get(1).data());
}

// --- Blending -----------------------------------------------------------------------------------------------------

TEST(Canvas2DGeometryTest, FillsBlendWithStraightAlphaByMode)
{
    struct Case
    {
        Canvas2D::BlendMode mode;
        bool blending;
        BlendFactor source;
        BlendFactor target;
    };
    const std::vector<Case> cases = {
        {Canvas2D::BlendMode::None, false, BlendFactor::ONE, BlendFactor::ZERO},
        {Canvas2D::BlendMode::Alpha, true, BlendFactor::OUR_ALPHA, BlendFactor::THEIR_ALPHA_INVERSE},
        {Canvas2D::BlendMode::Additive, true, BlendFactor::OUR_ALPHA, BlendFactor::ONE},
        {Canvas2D::BlendMode::Multiply, true, BlendFactor::ZERO, BlendFactor::THEIR_COLOR},
    };
    for(const Case& test : cases)
    {
        // Starts from a default RenderState, so every field the cases do not set must keep its
        // default value.
        RenderState expected;
        expected.primitiveTopology = PrimitiveTopology::TRIANGLE_LIST;
        expected.blendEnabled = test.blending;
        expected.sourceColorFactor = expected.sourceAlphaFactor = test.source;
        expected.targetColorFactor = expected.targetAlphaFactor = test.target;
        EXPECT_EQ(Canvas2D::MakeFillRenderState(test.mode), expected) << int(test.mode);
    }
}

} // namespace
} // namespace orle::draw2d_test
