#include "Draw2D/Polyline.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace orle::draw2d_test
{
namespace
{

using Chunk = Polyline::Chunk;

std::vector<Point2D> Line(size_t count)
{
    std::vector<Point2D> points;
    for(size_t index = 0; index < count; ++index)
    {
        points.push_back({float(index), float(index % 7)});
    }
    return points;
}

// The point count and the points of a written strip.
struct Strip
{
    uint32_t count = 0;
    std::array<uint32_t, 3> padding{};
    std::vector<Point2D> points;
};

Strip ReadStrip(const std::vector<uint8_t>& bytes)
{
    Strip strip;
    std::memcpy(&strip.count, bytes.data(), 4);
    std::memcpy(strip.padding.data(), bytes.data() + 4, 12);
    strip.points.resize((bytes.size() - 16) / 8);
    std::memcpy(strip.points.data(), bytes.data() + 16, bytes.size() - 16);
    return strip;
}

// --- Splitting strips the program cannot hold in one piece -------------------------------------------------------

TEST(PolylineTest, StripsUpTo128PointsAreOneChunkAndLongerOnesAreSplitIntoPiecesTheProgramHolds)
{
    for(const size_t count : {2u, 3u, 127u, 128u, 129u, 249u, 251u, 1000u})
    {
        for(const bool closed : {false, true})
        {
            SCOPED_TRACE(::testing::Message() << count << " points" << (closed ? ", closed" : ""));
            const std::vector<Chunk> chunks = Polyline::SplitStrip(count, closed);
            ASSERT_FALSE(chunks.empty());
            if(count <= Polyline::kMaxStripPoints)
            {
                EXPECT_EQ(chunks, (std::vector<Chunk>{{0, uint32_t(count - 1), 0, uint32_t(count), false, false}}));
                continue;
            }
            uint32_t nextSegment = 0;
            for(size_t index = 0; index < chunks.size(); ++index)
            {
                const Chunk& chunk = chunks[index];
                // Consecutive chunks share their end point, and each segment is drawn by exactly one of them.
                EXPECT_EQ(chunk.firstSegment, nextSegment);
                EXPECT_GT(chunk.segmentCount, 0u);
                nextSegment = chunk.firstSegment + chunk.segmentCount;
                EXPECT_LE(chunk.GetStripPointCount(), Polyline::kMaxStripPoints);
                // The strip holds the chunk's points and the neighbour on either side.
                const uint32_t lastPoint = chunk.firstPoint + chunk.pointCount - 1;
                EXPECT_EQ(chunk.firstPoint, chunk.firstSegment == 0 ? 0 : chunk.firstSegment - 1);
                EXPECT_EQ(lastPoint, std::min<uint32_t>(nextSegment + 1, uint32_t(count - 1)));
                EXPECT_EQ(chunk.wrapsBefore, closed && index == 0);
                EXPECT_EQ(chunk.wrapsAfter, closed && index + 1 == chunks.size());
            }
            EXPECT_EQ(nextSegment, count - 1);
        }
    }
}

TEST(PolylineTest, APointStripHoldsItsCountThenItsPointsWithTheNeighboursAcrossTheJointOfAClosedStrip)
{
    std::vector<Point2D> points = Line(300);
    points.push_back(points.front());
    const std::vector<Chunk> chunks = Polyline::SplitStrip(points.size(), true);
    ASSERT_EQ(chunks.size(), 3u);

    const auto write = [&points](const Chunk& chunk)
    {
        std::vector<uint8_t> bytes(chunk.GetStripBytes(), 0xCD);
        Polyline::WritePointStrip(points, chunk, bytes.data());
        return ReadStrip(bytes);
    };
    const Strip first = write(chunks.front());
    const Strip middle = write(chunks[1]);
    const Strip last = write(chunks.back());

    EXPECT_EQ(first.count, 128u);
    EXPECT_EQ(first.padding, (std::array<uint32_t, 3>{}));
    ASSERT_EQ(first.points.size(), 128u);
    EXPECT_EQ(first.points.front(), points[299]) << "the point before the joint";
    EXPECT_EQ(first.points[1], points[0]);
    EXPECT_EQ(first.points.back(), points[126]);
    ASSERT_EQ(middle.points.size(), 128u);
    EXPECT_EQ(middle.points.front(), points[124]);
    EXPECT_EQ(middle.points.back(), points[251]);
    ASSERT_EQ(last.count, last.points.size());
    EXPECT_EQ(last.points.front(), points[249]);
    EXPECT_EQ(last.points[last.points.size() - 2], points[300]);
    EXPECT_EQ(last.points.back(), points[1]) << "the point after the joint";
}

// --- Quads --------------------------------------------------------------------------------------------------------

TEST(PolylineTest, EachSegmentGetsASquareCappedQuadAndAZeroLengthSegmentADegenerateOne)
{
    const std::vector<Point2D> points = {{5, 5}, {5, 5}, {9, 5}};
    std::array<float, 16> vertices{};
    std::array<uint32_t, 12> indices{};

    Polyline::BuildSegmentQuads(points, 2.0f, vertices.data(), indices.data());

    EXPECT_EQ(vertices, (std::array<float, 16>{5, 5, 5, 5, 5, 5, 5, 5, 4, 6, 4, 4, 10, 6, 10, 4}));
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
    const PassProcessorGfx::Rectangle viewport{10, 20, 110, 70};
    const Matrix3x3 transform = Polyline::MakeTransform(viewport);
    const auto project = [&transform](float x, float y)
    {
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
    EXPECT_EQ(alpha.transform,
              (std::array<float, 16>{transform.At(0, 0), transform.At(0, 1), 0, transform.At(0, 2), transform.At(1, 0),
                                     transform.At(1, 1), 0, transform.At(1, 2), 0, 0, 1, 0, transform.At(2, 0),
                                     transform.At(2, 1), 0, transform.At(2, 2)}));
    EXPECT_EQ(alpha.colour, (Polyline::Colour{0.25f, 0.5f, 0.125f, 0.5f})) << "premultiplied";
    EXPECT_EQ(alpha.viewportOffset, (std::array<float, 2>{10, 20}));
    EXPECT_EQ(alpha.halfLineWidth, 1.5f);
    EXPECT_EQ(alpha.feather, 0.75f);
    EXPECT_EQ(alpha.sharpCorners, 0u);
    const Polyline::PushConstants multiply =
        Polyline::MakePushConstants(transform, viewport, 3.0f, {0.5f, 1.0f, 0.25f, 0.5f}, BlendMode2D::Multiply, 0.0f);
    EXPECT_EQ(multiply.colour, (Polyline::Colour{0.5f, 1.0f, 0.25f, 0.5f})) << "straight";
}

} // namespace
} // namespace orle::draw2d_test
