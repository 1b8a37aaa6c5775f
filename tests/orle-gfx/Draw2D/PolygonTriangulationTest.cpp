/*
 * Tests IsSimplePolygon and TriangulatePolygons on rings of Point2D. The last point of a ring
 * joins back to the first. TriangulatePolygons returns a flat list of three points per triangle.
 * The tests check the point count, the winding, that the triangle areas add up to the ring's area,
 * and that each triangle's centroid lies inside the ring. Each ring is tried in both windings.
 * Rings that IsSimplePolygon refuses, and rings with no area, give an empty list. TwiceSignedArea
 * and IsInside come from the geometry test support.
 */
#include "Draw2D/PolygonTriangulation.h"
#include "Draw2D/Canvas2D.h"

#include "Geometry2DTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace orle::draw2d_test
{
namespace
{

using Ring = std::vector<Point2D>;

// Takes the ring by value, so the caller's copy is untouched. Reversing flips the winding and
// keeps the shape.
Ring Reversed(Ring ring)
{
    std::reverse(ring.begin(), ring.end());
    return ring;
}

// A regular polygon of `count` corners on a circle of radius 50 around (60, 60).
Ring RegularPolygon(size_t count)
{
    Ring ring;
    for(size_t index = 0; index < count; ++index)
    {
        // Corners are evenly spaced from angle 0, so the first is (110, 60). With 4 corners they
        // are (110, 60), (60, 110), (10, 60) and (60, 10).
        const double angle = 2.0 * std::numbers::pi * double(index) / double(count);
        ring.push_back({float(60.0 + 50.0 * std::cos(angle)), float(60.0 + 50.0 * std::sin(angle))});
    }
    return ring;
}

// An arrow pointing right whose tail has a V-shaped notch with its apex at (40, 64).
const Ring kArrow{{20, 40}, {60, 40}, {60, 20}, {100, 64}, {60, 108}, {60, 88}, {20, 88}, {40, 64}};

// A U whose notch apex touches the bottom edge: vertex (5, 0) lies on the edge (0, 0) -> (10, 0).
const Ring kPinched{{0, 0}, {10, 0}, {10, 10}, {6, 10}, {5, 0}, {4, 10}, {0, 10}};

// A square with an extra point in the middle of each side.
const Ring kCollinear{{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {5, 10}, {0, 10}, {0, 5}};

// A square with a spike of no area: up from (5, 10) to (5, 15) and back down to (5, 12).
const Ring kSpike{{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 15}, {5, 12}, {0, 10}};

// A five-pointed star: every other corner is reflex.
Ring Star()
{
    Ring ring;
    for(size_t index = 0; index < 10; ++index)
    {
        // Even indices are the outer points at radius 50 and odd ones the inner points at 20. Each
        // step turns by pi / 5.
        const double radius = index % 2 == 0 ? 50.0 : 20.0;
        const double angle = std::numbers::pi * double(index) / 5.0;
        // Using sin for x and minus cos for y puts index 0 at (60, 10).
        ring.push_back({float(60.0 + radius * std::sin(angle)), float(60.0 - radius * std::cos(angle))});
    }
    return ring;
}

// A rounded rectangle as FillRectangles hands it on: 248 points.
Ring RoundedRectangle()
{
    Ring ring;
    // RectangleToPolygon appends into the empty ring, so the ring holds exactly the points
    // Canvas2D produces for this rectangle and 0.8.
    Canvas2D::RectangleToPolygon({10.0f, 10.0f, 110.0f, 110.0f}, 0.8f, ring);
    return ring;
}

double TriangleArea(const Point2D& a, const Point2D& b, const Point2D& c)
{
    // Half the absolute cross product of b - a and c - a, worked in double. For (0, 0), (10, 0),
    // (0, 10): 0.5 * |10 * 10 - 0 * 0| = 50.
    return 0.5 * std::fabs((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x));
}

// --- IsSimplePolygon ----------------------------------------------------------------------------------------------

TEST(IsSimplePolygonTest, RefusesTooFewPointsNearlyCoincidentPointsAndEdgesThatCrossInsideBothOfThem)
{
    // The notch of this U reaches down to y = apex; below 0 it pokes through the bottom edge.
    const auto notch = [](float apex)
    {
        // With apex 0 the notch point (5, 0) lies on the bottom edge; a negative apex carries it
        // below.
        return Ring{{0, 0}, {10, 0}, {10, 10}, {6, 10}, {5, apex}, {4, 10}, {0, 10}};
    };
    struct Case
    {
        const char* name;
        Ring ring;
        bool simple;
    };
    // The near-coincident cases bracket the distance limit: a squared distance of 0.0009 is
    // refused, 0.00116 is accepted. The notch cases bracket the crossing tolerance: poking through
    // by 0.001 is refused, by 0.00001 it counts as touching.
    const std::vector<Case> cases = {
        {"no points", {}, false},
        {"two points", {{0, 0}, {10, 0}}, false},
        {"a triangle", {{0, 0}, {10, 0}, {0, 10}}, true},
        {"two points 0.03 apart (squared distance 0.0009)", {{0, 0}, {10, 0}, {10, 10}, {0.03f, 10}, {0, 10}}, false},
        {"two points 0.034 apart (squared distance 0.00116)", {{0, 0}, {10, 0}, {10, 10}, {0.034f, 10}, {0, 10}}, true},
        {"a bow tie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, false},
        {"a notch through the edge by half a pixel", notch(-0.5f), false},
        {"a notch through the edge by 0.001 (at 0.9999 of its edge)", notch(-0.001f), false},
        {"a notch through the edge by 0.00001 (at 0.999999 of its edge, counted as touching)", notch(-0.00001f), true},
        {"a notch touching the edge", notch(0.0f), true},
        {"a notch above the edge", notch(0.5f), true},
        {"collinear points", kCollinear, true},
        {"a zero-area spike", kSpike, true},
        {"a concave arrow", kArrow, true},
    };
    for(const Case& test : cases)
    {
        EXPECT_EQ(IsSimplePolygon(test.ring), test.simple) << test.name;
    }
}

// --- TriangulatePolygons ------------------------------------------------------------------------------------------

TEST(TriangulatePolygonsTest, ATriangleGivesExactlyItsThreeCornersInItsWinding)
{
    const Ring triangle{{10, 10}, {50, 10}, {10, 40}};
    for(const Ring& ring : {triangle, Reversed(triangle)})
    {
        // A triangle gives back one triangle, exactly three points.
        const Ring triangles = TriangulatePolygons(ring);
        ASSERT_EQ(triangles.size(), 3u);
        // The corners may come back in any order, but they must be the ring's own.
        EXPECT_TRUE(std::is_permutation(triangles.begin(), triangles.end(), ring.begin()));
        // A positive product means both signed areas share their sign, so the winding is the same.
        EXPECT_GT(TwiceSignedArea(triangles) * TwiceSignedArea(ring), 0.0) << "the winding is kept";
    }
}

TEST(TriangulatePolygonsTest, AConvexPolygonOfNCornersGivesNMinusTwoTriangles)
{
    for(const size_t corners : {4u, 5u, 12u, 100u})
    {
        for(const Ring& ring : {RegularPolygon(corners), Reversed(RegularPolygon(corners))})
        {
            // N corners give N - 2 triangles of three points each; 100 corners give 294 points.
            EXPECT_EQ(TriangulatePolygons(ring).size(), 3 * (corners - 2)) << corners << " corners";
        }
    }
}

TEST(TriangulatePolygonsTest, TheTrianglesCoverThePolygonExactlyInBothWindingsAndForDegenerateRings)
{
    struct Case
    {
        const char* name;
        Ring ring;
    };
    const std::vector<Case> cases = {
        {"a square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"a concave arrow", kArrow},
        {"a star", Star()},
        {"a rounded rectangle of 248 points", RoundedRectangle()},
        {"collinear points", kCollinear},
        {"a zero-area spike", kSpike},
        {"a vertex lying on another edge", kPinched},
    };
    for(const Case& test : cases)
    {
        // Each case runs as given and reversed, since the triangulator must handle both windings.
        for(const Ring& ring : {test.ring, Reversed(test.ring)})
        {
            SCOPED_TRACE(std::string(test.name) + (&ring == &test.ring ? "" : ", reversed"));
            const Ring triangles = TriangulatePolygons(ring);
            ASSERT_FALSE(triangles.empty());
            // Any output must hold whole triangles.
            ASSERT_EQ(triangles.size() % 3, 0u);
            double area = 0.0;
            for(size_t first = 0; first < triangles.size(); first += 3)
            {
                const double triangleArea = TriangleArea(triangles[first], triangles[first + 1], triangles[first + 2]);
                // Collinear points and spikes must not leave degenerate triangles behind.
                EXPECT_GT(triangleArea, 0.0) << "triangle " << first / 3 << " has no area";
                area += triangleArea;
                // With the areas adding up, triangles inside the polygon cannot overlap.
                const double cx = (double(triangles[first].x) + triangles[first + 1].x + triangles[first + 2].x) / 3.0;
                const double cy = (double(triangles[first].y) + triangles[first + 1].y + triangles[first + 2].y) / 3.0;
                EXPECT_TRUE(IsInside(ring, cx, cy)) << "triangle " << first / 3 << " lies outside";
            }
            const double polygonArea = std::fabs(TwiceSignedArea(ring)) / 2.0;
            // The tolerance is relative, one millionth of the ring's area, so the 248-point
            // rounded rectangle and the 10 x 10 square are held equally tight.
            EXPECT_NEAR(area, polygonArea, polygonArea * 1e-6);
        }
    }
}

TEST(TriangulatePolygonsTest, AConcaveArrowLeavesItsNotchEmpty)
{
    const Ring triangles = TriangulatePolygons(kArrow);
    // Each triangle is tested as its own three-point ring, taken with subspan.
    const auto covered = [&triangles](double x, double y)
    {
        for(size_t first = 0; first < triangles.size(); first += 3)
        {
            if(IsInside(std::span<const Point2D>(triangles).subspan(first, 3), x, y))
            {
                return true;
            }
        }
        return false;
    };
    struct Sample
    {
        double x;
        double y;
        bool inside;
    };
    // The notch spans from (20, 40) through the apex (40, 64) to (20, 88). At y = 50 its edge is
    // at x ~ 28.3, so (22, 50) is in the notch and (30, 45) is in the body. (62, 25) is inside the
    // head, whose edge at y = 25 is at x ~ 64.5. (90, 30) is outside it, where the edge at y = 30
    // is at x ~ 69.1.
    for(const Sample& sample :
        {Sample{25.0, 64.0, false}, Sample{35.0, 64.0, false}, Sample{22.0, 50.0, false}, Sample{45.0, 64.0, true},
         Sample{30.0, 45.0, true}, Sample{80.0, 64.0, true}, Sample{62.0, 25.0, true}, Sample{90.0, 30.0, false}})
    {
        EXPECT_EQ(covered(sample.x, sample.y), sample.inside) << "at (" << sample.x << ", " << sample.y << ")";
    }
}

TEST(TriangulatePolygonsTest, PolygonsThatAreRefusedOrHaveNoAreaGiveNoTriangles)
{
    struct Case
    {
        const char* name;
        Ring ring;
    };
    // The nearly coincident points (10, 10) and (10.01, 10.01) lie at a squared distance of
    // 0.0002, below the 0.0009 already refused. Three points on one line have no area.
    const std::vector<Case> cases = {
        {"a bow tie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}},
        {"nearly coincident points", {{0, 0}, {10, 0}, {10, 10}, {10.01f, 10.01f}, {0, 10}}},
        {"two points", {{0, 0}, {10, 0}}},
        {"collinear points only", {{0, 0}, {5, 0}, {10, 0}}},
    };
    for(const Case& test : cases)
    {
        // Each of these cases must give an empty list.
        EXPECT_TRUE(TriangulatePolygons(test.ring).empty()) << test.name;
    }
}

} // namespace
} // namespace orle::draw2d_test
