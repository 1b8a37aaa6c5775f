/*
 * Tests Polyline's helpers that prepare a line strip for drawing. SplitStrip cuts a strip into
 * chunks of at most kMaxStripPoints points. Besides the segments it draws, each chunk carries
 * neighbouring points on either side. WritePointStrip writes a chunk's points after a 16-byte
 * header. BuildSegmentQuads gives four vertices and six indices per segment. MakeRenderState,
 * MakeTransform and MakePushConstants give the pipeline state and shader constants. A closed strip
 * repeats its first point as its last, and chunk point indices may run below 0 or past the end,
 * wrapping round the ring.
 */
#include "Draw2D/Polyline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace orle::draw2d_test
{
namespace
{

using Chunk = Polyline::Chunk;

// `count` points on a circle of radius 40, `closed`: the last one repeats the first.
std::vector<Point2D> Circle(size_t count, bool closed)
{
    std::vector<Point2D> points;
    // In a closed strip the repeated last point leaves count - 1 distinct points. These are spread
    // over the full circle, so the last distinct point sits one step before the first. Circle(301,
    // true) has 300 distinct points plus the repeat.
    const size_t distinct = closed ? count - 1 : count;
    for(size_t index = 0; index < distinct; ++index)
    {
        const double angle = 2.0 * std::numbers::pi * double(index) / double(distinct);
        // Radius 40 around (60, 60). With 300 points the spacing is 2 * pi * 40 / 300 ~ 0.84
        // pixels.
        points.push_back({float(60.0 + 40.0 * std::cos(angle)), float(60.0 + 40.0 * std::sin(angle))});
    }
    if(closed)
    {
        points.push_back(points.front());
    }
    return points;
}

// `count` points 10 pixels apart along a zigzag.
std::vector<Point2D> Zigzag(size_t count)
{
    std::vector<Point2D> points;
    for(size_t index = 0; index < count; ++index)
    {
        // x steps by 8 and y alternates between 0 and 6, so consecutive points are sqrt(64 + 36) =
        // 10 apart.
        points.push_back({float(index) * 8.0f, index % 2 == 0 ? 0.0f : 6.0f});
    }
    return points;
}

// The point a strip index stands for: indices past either end continue around the ring of a closed strip.
size_t Wrap(int64_t index, size_t count)
{
    const int64_t ring = int64_t(count) - 1;
    // In a closed strip ring = count - 1 distinct points. An in-range index is returned as is; any
    // other is taken modulo ring, with ring added before the second modulo so negatives come out
    // positive. For count 301, -5 gives 295 and 305 gives 5.
    return index >= 0 && index < int64_t(count) ? size_t(index) : size_t(((index % ring) + ring) % ring);
}

// The point count and the points of a written strip.
struct Strip
{
    uint32_t count = 0;
    // Together with count, these make the 16-byte header the points follow.
    std::array<uint32_t, 3> padding{};
    std::vector<Point2D> points;
};

Strip ReadStrip(const std::vector<uint8_t>& bytes)
{
    Strip strip;
    // The layout is 4 bytes of count, 12 bytes of padding, then 8 bytes per point (two floats)
    // from byte 16.
    std::memcpy(&strip.count, bytes.data(), 4);
    std::memcpy(strip.padding.data(), bytes.data() + 4, 12);
    strip.points.resize((bytes.size() - 16) / 8);
    std::memcpy(strip.points.data(), bytes.data() + 16, bytes.size() - 16);
    return strip;
}

// --- Splitting strips the program cannot hold in one piece -------------------------------------------------------

TEST(PolylineTest, StripsUpTo128PointsAreOneChunkOfAllTheirPoints)
{
    // Up to 128 points a strip needs no split, open or closed.
    for(const size_t count : {2u, 3u, 128u})
    {
        for(const bool closed : {false, true})
        {
            EXPECT_EQ(Polyline::SplitStrip(Circle(count, closed), 4.0f, closed),
                      (std::vector<Chunk>{{0, uint32_t(count - 1), 0, uint32_t(count)}}))
                << count << (closed ? " closed" : "");
        }
    }
}

TEST(PolylineTest, LongerStripsAreSplitAtSharedEndPointsWithTheNeighboursWithinReachOfEachEnd)
{
    struct Case
    {
        const char* name;
        std::vector<Point2D> points;
        float lineWidth;
        bool closed;
        // Neighbours on either side of an end inside the strip.
        uint32_t neighbours;
    };
    const std::vector<Case> cases = {
        // Reach 3.4 pixels: the next point, 10 pixels off, is the first beyond it.
        {"points 10 pixels apart", Zigzag(300), 2.0f, false, 1},
        // Reach 3.4 pixels, points 0.84 pixels apart: four within it and the first beyond.
        {"a dense circle", Circle(300, false), 2.0f, false, 5},
        {"a dense closed circle", Circle(301, true), 2.0f, true, 5},
        // Reach 49 pixels: more than the most neighbours a chunk takes.
        {"a dense circle and a wide line", Circle(1000, false), 40.0f, false, Polyline::kMaxNeighbours},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const size_t count = test.points.size();
        // Half the line width times (1 + sqrt 2), plus one pixel. For width 2 that is 1 * 2.414 +
        // 1 ~ 3.4, and for width 40 it is 20 * 2.414 + 1 ~ 49.3.
        const float reach = test.lineWidth * 0.5f * (1.0f + std::numbers::sqrt2_v<float>)+1.0f;
        const std::vector<Chunk> chunks = Polyline::SplitStrip(test.points, test.lineWidth, test.closed);
        // Every case is longer than one chunk holds.
        ASSERT_GE(chunks.size(), 2u);
        uint32_t nextSegment = 0;
        for(size_t index = 0; index < chunks.size(); ++index)
        {
            const Chunk& chunk = chunks[index];
            // Consecutive chunks share their end point, and each segment is drawn by exactly one of them.
            EXPECT_EQ(chunk.firstSegment, nextSegment);
            // nextSegment becomes this chunk's end point, which is also the next chunk's first
            // segment.
            nextSegment = chunk.firstSegment + chunk.segmentCount;
            EXPECT_LE(chunk.pointCount, Polyline::kMaxStripPoints);
            // The points a chunk carries before its first segment, and after its end point.
            const int64_t before = int64_t(chunk.firstSegment) - chunk.firstPoint;
            const int64_t after = chunk.firstPoint + chunk.pointCount - 1 - nextSegment;
            // An open strip has fewer neighbours to give near its ends.
            const int64_t available = test.closed ? int64_t(count) : int64_t(count - 1 - nextSegment);
            const int64_t availableBefore = test.closed ? int64_t(count) : int64_t(chunk.firstSegment);
            EXPECT_EQ(before, std::min<int64_t>(test.neighbours, availableBefore)) << "chunk " << index;
            EXPECT_EQ(after, std::min<int64_t>(test.neighbours, available)) << "chunk " << index;
            // All neighbours but the outermost lie within reach of the end they continue from.
            for(int64_t offset = 1; offset < after; ++offset)
            {
                const Point2D& end = test.points[nextSegment];
                // Wrap lets a closed strip's neighbours past the last point come from its start.
                const Point2D& point = test.points[Wrap(nextSegment + offset, count)];
                EXPECT_LE(std::hypot(point.x - end.x, point.y - end.y), reach) << "chunk " << index;
            }
        }
        // The last chunk must end on the final point, so every segment is drawn.
        EXPECT_EQ(nextSegment, count - 1);
    }
}

TEST(PolylineTest, APointStripHoldsItsCountThenItsPointsContinuingAcrossTheJointOfAClosedStrip)
{
    const std::vector<Point2D> points = Circle(301, true);
    const std::vector<Chunk> chunks = Polyline::SplitStrip(points, 2.0f, true);
    // At least three chunks, so there is a first, a middle and a last.
    ASSERT_GE(chunks.size(), 3u);

    for(const Chunk& chunk : chunks)
    {
        // The buffer starts filled with a non-zero byte, so the zero padding and the count checked
        // below must have been written.
        std::vector<uint8_t> bytes(chunk.GetStripBytes(), 0xCD);
        Polyline::WritePointStrip(points, chunk, bytes.data());
        const Strip strip = ReadStrip(bytes);
        EXPECT_EQ(strip.count, chunk.pointCount);
        EXPECT_EQ(strip.padding, (std::array<uint32_t, 3>{}));
        ASSERT_EQ(strip.points.size(), chunk.pointCount);
        for(uint32_t offset = 0; offset < chunk.pointCount; ++offset)
        {
            // Each written point is the ring point that Wrap picks, including those before index
            // 0.
            EXPECT_EQ(strip.points[offset], points[Wrap(chunk.firstPoint + offset, points.size())]);
        }
    }
    // The first chunk starts with the points before the joint, the last ends with those after it.
    EXPECT_EQ(chunks.front().firstPoint, -5);
    EXPECT_EQ(points[Wrap(chunks.front().firstPoint, points.size())], points[295]);
    // The last chunk ends five points past the repeated point 300; index 305 wraps to 5.
    EXPECT_EQ(chunks.back().firstPoint + chunks.back().pointCount - 1, 305);
}

// --- Quads --------------------------------------------------------------------------------------------------------

TEST(PolylineTest, EachSegmentGetsASquareCappedQuadAndAZeroLengthSegmentADegenerateOne)
{
    // Segment 0 runs from (5, 5) to (5, 5) and has no length; segment 1 runs from (5, 5) to (9,
    // 5).
    const std::vector<Point2D> points = {{5, 5}, {5, 5}, {9, 5}};
    std::array<float, 16> vertices{};
    std::array<uint32_t, 12> indices{};

    Polyline::BuildSegmentQuads(points, 2.0f, vertices.data(), indices.data());

    // The first four vertices all collapse onto (5, 5). The second quad is stretched by the half
    // width 1 along the segment and across it: x from 4 to 10, y from 4 to 6.
    EXPECT_EQ(vertices, (std::array<float, 16>{5, 5, 5, 5, 5, 5, 5, 5, 4, 6, 4, 4, 10, 6, 10, 4}));
    // Each quad uses the indices 0, 2, 1, 1, 2, 3, offset by four times its segment index.
    EXPECT_EQ(indices, (std::array<uint32_t, 12>{0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7}));
}

// --- Pipeline state and constants ---------------------------------------------------------------------------------

TEST(PolylineTest, BlendingIsOnlyOnForTranslucentOrFeatheredLinesWithPremultipliedFactors)
{
    struct Case
    {
        BlendMode2D mode;
        float alpha;
        float feather;
        bool blending;
        BlendFactor source;
        BlendFactor target;
    };
    // An opaque, unfeathered line blends in no mode, and mode None never blends. Alpha blends a
    // premultiplied colour over the target. Additive adds both. Multiply scales the target colour
    // by the source.
    const std::vector<Case> cases = {
        {BlendMode2D::Alpha, 1.0f, 0.0f, false, BlendFactor::ONE, BlendFactor::ZERO},
        {BlendMode2D::Additive, 1.0f, 0.0f, false, BlendFactor::ONE, BlendFactor::ZERO},
        {BlendMode2D::Multiply, 1.0f, 0.0f, false, BlendFactor::ONE, BlendFactor::ZERO},
        {BlendMode2D::None, 0.5f, 1.0f, false, BlendFactor::ONE, BlendFactor::ZERO},
        {BlendMode2D::Alpha, 0.5f, 0.0f, true, BlendFactor::ONE, BlendFactor::THEIR_ALPHA_INVERSE},
        {BlendMode2D::Alpha, 1.0f, 0.5f, true, BlendFactor::ONE, BlendFactor::THEIR_ALPHA_INVERSE},
        {BlendMode2D::Additive, 0.5f, 0.0f, true, BlendFactor::ONE, BlendFactor::ONE},
        {BlendMode2D::Multiply, 1.0f, 1.0f, true, BlendFactor::ZERO, BlendFactor::THEIR_COLOR},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << int(test.mode) << ", alpha " << test.alpha << ", feather " << test.feather);
        // The last argument is the strip's point count; 2 keeps the stencil off, as the next test
        // shows.
        const RenderState state = Polyline::MakeRenderState({1, 1, 1, test.alpha}, test.mode, test.feather, 2);
        EXPECT_EQ(state.primitiveTopology, PrimitiveTopology::TRIANGLE_LIST);
        EXPECT_EQ(state.blendEnabled, test.blending);
        EXPECT_EQ(state.sourceColorFactor, test.source);
        EXPECT_EQ(state.sourceAlphaFactor, test.source);
        EXPECT_EQ(state.targetColorFactor, test.target);
        EXPECT_EQ(state.targetAlphaFactor, test.target);
    }
}

TEST(PolylineTest, StripsOfThreePointsOrMoreBlendEachPixelOnceThroughTheStencil)
{
    for(const size_t count : {2u, 3u, 200u})
    {
        const RenderState state = Polyline::MakeRenderState({1, 1, 1, 0.5f}, BlendMode2D::Alpha, 0.0f, count);
        RenderState expected = Polyline::MakeRenderState({1, 1, 1, 0.5f}, BlendMode2D::Alpha, 0.0f, 2);
        // From three points on, the stencil passes only where it still holds 0 and raises it on
        // each pass. A pixel covered by two overlapping quads is therefore blended only the first
        // time.
        if(count >= 3)
        {
            expected.stencilTestEnabled = true;
            expected.stencilTestFunc = StencilTestFunc::EQUAL;
            expected.stencilReference = 0;
            expected.stencilCompareMask = 0xFFFFFFFFu;
            expected.stencilWriteMask = 0xFFFFFFFFu;
            expected.stencilFailOp = StencilOp::KEEP;
            expected.stencilPassOp = StencilOp::INCREMENT_AND_CLAMP;
            expected.stencilDepthFailOp = StencilOp::KEEP;
        }
        EXPECT_EQ(state, expected) << count << " points";
    }
}

TEST(PolylineTest, TheProjectionMapsIntegerPointsToPixelCentresOfTheViewport)
{
    // Spans 100 x 50 pixels, offset by (10, 20).
    const PassProcessorGfx::Rectangle viewport{10, 20, 110, 70};
    const Matrix3x3 transform = Polyline::MakeTransform(viewport);
    const auto project = [&transform](float x, float y)
    {
        // Multiplies the row vector (x, y, 1) by the matrix: row 2 holds the translation.
        return std::array<float, 2>{x * transform.At(0, 0) + y * transform.At(1, 0) + transform.At(2, 0),
                                    x * transform.At(0, 1) + y * transform.At(1, 1) + transform.At(2, 1)};
    };

    // 100 x 50 pixels: pixel x spans clip x from x / 50 - 1 to (x + 1) / 50 - 1.
    EXPECT_FLOAT_EQ(project(0, 0)[0], -0.99f);
    EXPECT_FLOAT_EQ(project(0, 0)[1], -0.98f);
    EXPECT_FLOAT_EQ(project(99, 49)[0], 0.99f);
    EXPECT_FLOAT_EQ(project(99, 49)[1], 0.98f);

    const Polyline::PushConstants alpha =
        Polyline::MakePushConstants(transform, viewport, 3.0f, {0.5f, 1.0f, 0.25f, 0.5f}, BlendMode2D::Alpha, 0.75f);
    // Each 3x3 row becomes four floats with a 0 inserted third, and a unit z row is added, giving
    // a 4x4 matrix.
    EXPECT_EQ(alpha.transform,
              (std::array<float, 16>{transform.At(0, 0), transform.At(0, 1), 0, transform.At(0, 2), transform.At(1, 0),
                                     transform.At(1, 1), 0, transform.At(1, 2), 0, 0, 1, 0, transform.At(2, 0),
                                     transform.At(2, 1), 0, transform.At(2, 2)}));
    // Each channel times the alpha 0.5: 0.5 * 0.5 = 0.25, 1 * 0.5 = 0.5, 0.25 * 0.5 = 0.125.
    EXPECT_EQ(alpha.colour, (Polyline::Colour{0.25f, 0.5f, 0.125f, 0.5f})) << "premultiplied";
    EXPECT_EQ(alpha.viewportOffset, (std::array<float, 2>{10, 20}));
    // Half of the line width 3.
    EXPECT_EQ(alpha.halfLineWidth, 1.5f);
    EXPECT_EQ(alpha.feather, 0.75f);
    EXPECT_EQ(alpha.sharpCorners, 0u);
    const Polyline::PushConstants multiply =
        Polyline::MakePushConstants(transform, viewport, 3.0f, {0.5f, 1.0f, 0.25f, 0.5f}, BlendMode2D::Multiply, 0.0f);
    // Multiply keeps the colour unscaled, matching the ZERO and THEIR_COLOR factors of its render
    // state.
    EXPECT_EQ(multiply.colour, (Polyline::Colour{0.5f, 1.0f, 0.25f, 0.5f})) << "straight";
}

} // namespace
} // namespace orle::draw2d_test
