/*
 * Checks three things TextMesh supplies for drawing text: the transform from glyph corners to clip
 * space, the render state with the per-instance vertex format, and the anchor translation from a
 * text box. Expected clip coordinates are written as pixels and mapped to clip space inside the
 * test, so each case reads as a screen position.
 */
#include "Draw2D/TextMesh.h"
#include "Draw2D/GlyphInstance.h"
#include "Draw2D/TextAnchor.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace orle
{
namespace
{

// A point (x, y, 0, 1) times the matrix, as the text program transforms its corners.
std::array<float, 2> Transform(const Matrix4x4& matrix, float x, float y)
{
    // Column 3 is the translation and rows 0 and 1 scale x and y, so the point is a row vector
    // multiplied from the left. With z at 0, the row 2 terms drop out.
    return {x * matrix.At(0, 0) + y * matrix.At(1, 0) + matrix.At(3, 0),
            x * matrix.At(0, 1) + y * matrix.At(1, 1) + matrix.At(3, 1)};
}

TEST(TextMeshTest, AGlyphCornerLandsAtTheTextPositionPlusTheCornerTurnedAboutTheOrigin)
{
    struct Case
    {
        float rotation;
        std::array<float, 2> corner;
        std::array<float, 2> pixel;
    };
    // Text at (50, 100) in a 200 x 100 viewport; a positive angle turns counter-clockwise on the screen (y down).
    const std::vector<Case> cases = {
        {0.0f, {0.0f, 0.0f}, {50.0f, 100.0f}},    {0.0f, {10.0f, 4.0f}, {60.0f, 104.0f}},
        {90.0f, {10.0f, 0.0f}, {50.0f, 90.0f}},   {90.0f, {0.0f, 4.0f}, {54.0f, 100.0f}},
        {-90.0f, {10.0f, 0.0f}, {50.0f, 110.0f}}, {180.0f, {10.0f, 4.0f}, {40.0f, 96.0f}},
    };
    for(const Case& testCase : cases)
    {
        // At 90 degrees the corner (10, 0) goes to pixel (50, 90), ten pixels up. With y pointing
        // down, a counter-clockwise turn sends +x to -y.
        const Matrix4x4 transform = TextMesh::MakeTransform(50, 100, testCase.rotation, 200.0f, 100.0f);

        const std::array<float, 2> clip = Transform(transform, testCase.corner[0], testCase.corner[1]);

        // Pixel to clip space: x maps 0..200 to -1..1, so pixel 50 becomes -0.5. y is not flipped,
        // so pixel 100 at the bottom of the 100-pixel viewport becomes 1.
        EXPECT_NEAR(clip[0], 2.0f * testCase.pixel[0] / 200.0f - 1.0f, 1e-5f) << testCase.rotation;
        EXPECT_NEAR(clip[1], 2.0f * testCase.pixel[1] / 100.0f - 1.0f, 1e-5f) << testCase.rotation;
    }
}

TEST(TextMeshTest, TextIsDrawnAsPremultipliedTriangleStripsOfPerInstanceGlyphQuads)
{
    const RenderState state = TextMesh::MakeRenderState();
    RenderState expected;
    expected.primitiveTopology = PrimitiveTopology::TRIANGLE_STRIP;
    expected.blendEnabled = true;
    expected.targetColorFactor = BlendFactor::THEIR_ALPHA_INVERSE;
    expected.targetAlphaFactor = BlendFactor::THEIR_ALPHA_INVERSE;
    EXPECT_EQ(state, expected);

    const VertexStreamFormat stream = MakeGlyphInstanceStreamFormat();
    EXPECT_TRUE(stream.isPerInstance);
    EXPECT_EQ(stream.stride, 32u);
    // The two 16-byte attributes fill the 32-byte stride: four signed ints, then four floats per
    // glyph instance.
    EXPECT_EQ(stream.attributes, (std::vector<VertexAttribute>{{0, VertexAttributeType::SINT4, 16},
                                                               {1, VertexAttributeType::FLOAT4, 16}}));
}

TEST(TextMeshTest, TheAnchorTransformRoundsTheBoxCentreHalfAwayFromZero)
{
    // BaselineCenter's vertical translation of -15 comes from the 15 in the second field of these
    // metrics.
    const FontMetrics metrics{20, 15, 5, 30, 0};
    struct Case
    {
        TextAnchor anchor;
        TextBox box;
        float x;
        float y;
    };
    // A box 11 wide and 5 high has its centre at 5.5, 2.5, which rounds half away from zero to 6,
    // 3 and is negated. For the box -11..0, -5..0 the centre -5.5, -2.5 rounds to -6, -3, giving
    // +6, +3. TopLeft gives identity even for a box not at the origin, and so do out-of-range
    // anchors.
    const std::vector<Case> cases = {
        {TextAnchor::TopLeft, {3, 4, 11, 5}, 0.0f, 0.0f},
        {TextAnchor::Center, {0, 0, 11, 5}, -6.0f, -3.0f},
        {TextAnchor::Center, {-11, -5, 0, 0}, 6.0f, 3.0f},
        {TextAnchor::TopRight, {0, 0, 11, 5}, -11.0f, 0.0f},
        {TextAnchor::BaselineCenter, {0, 0, 11, 5}, -6.0f, -15.0f},
        {TextAnchor::BottomLeft, {0, 0, 11, 5}, 0.0f, -5.0f},
        {TextAnchor(12), {0, 0, 11, 5}, 0.0f, 0.0f},
        {TextAnchor(-1), {0, 0, 11, 5}, 0.0f, 0.0f},
    };
    for(const Case& testCase : cases)
    {
        Matrix4x4 expected = Matrix4x4::Identity();
        expected.At(3, 0) = testCase.x;
        expected.At(3, 1) = testCase.y;

        EXPECT_EQ(TextAnchorTransform(testCase.anchor, metrics, testCase.box), expected) << int(testCase.anchor);
    }
}

} // namespace
} // namespace orle
