/*
 * Exercises Canvas2D on the GPU: rectangle and polygon fills, the four blend modes, lines, plain
 * and rounded outlines, drawing inside a viewport scope, and shapes that must leave no mark. Each
 * test renders one frame through the Draw2DGpuTest fixture and builds a fresh Canvas2D on the pass
 * processor inside the frame callback. It then reads the kSize by kSize target back as packed
 * pixels. Results are judged against a uniform clear colour: ChangedPixels lists every pixel that
 * differs from it, and WarningsAndErrors reduces a LogRecorder that lives across the frame to the
 * warning and error lines that several tests require to be absent.
 */
#include "Draw2DGpuTestSupport.h"
#include "Geometry2DTestSupport.h"

#include "Draw2D/Canvas2D.h"
#include "FrameGraph/ViewportScope.h"

#include "../Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orle::draw2d_test
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using Rectangle = Canvas2D::Rectangle;
using Segment = Canvas2D::Segment;

// 0.2, 0.4, 0.6 and 0.8 of 255 are whole numbers, so the background reads back exactly.
constexpr Colour kBackground{0.2f, 0.4f, 0.6f, 1.0f};

// An arrow pointing right whose tail has a V-shaped notch with its apex at (40, 64), in pixel edges.
const std::vector<Point2D> kArrow{{20, 40}, {60, 40}, {60, 20}, {100, 64}, {60, 108}, {60, 88}, {20, 88}, {40, 64}};

// The pixels that differ from the background.
std::vector<std::pair<uint32_t, uint32_t>> ChangedPixels(const std::vector<uint8_t>& pixels, uint32_t size,
                                                         uint32_t background)
{
    // Scans row by row from the top, so pairs come out ordered by y and then by x; an image that
    // matches the background everywhere gives an empty list.
    std::vector<std::pair<uint32_t, uint32_t>> changed;
    for(uint32_t y = 0; y < size; ++y)
    {
        for(uint32_t x = 0; x < size; ++x)
        {
            // The packed pixel is compared exactly, so a background that did not read back bit for
            // bit would mark every pixel as changed.
            if(OffscreenReadBack::PixelAt(pixels, size, x, y) != background)
            {
                changed.emplace_back(x, y);
            }
        }
    }
    return changed;
}

std::vector<std::string> WarningsAndErrors(const LogRecorder& log)
{
    std::vector<std::string> lines;
    for(const LoggedLine& line : log.GetLines())
    {
        // Only these two level tags are kept; lines of any other level are dropped.
        if(line.level == "WARN" || line.level == "ERRR")
        {
            // The level stays in front of the text so that a failing expectation shows which kind
            // of line it was.
            lines.push_back(line.level + " " + line.text);
        }
    }
    return lines;
}

class Canvas2DTest : public Draw2DGpuTest
{
protected:
    // Renders one frame over kBackground with a canvas on the drawing pass, reads it back and saves it as "<name>".
    std::vector<uint8_t> Draw(const std::string& name, const std::function<void(Canvas2D&)>& draw,
                              DepthStencil depthStencil = DepthStencil::With)
    {
        // A failed render is recorded but not fatal, so the pixels are still read back and saved
        // for inspection.
        const bool rendered = RenderFrame(
            kBackground,
            [&](PassProcessorGfx& processor)
            {
                // The canvas lives only for this callback and draws through the processor of the
                // pass being recorded.
                Canvas2D canvas(processor);
                draw(canvas);
            },
            depthStencil);
        EXPECT_TRUE(rendered);
        std::vector<uint8_t> pixels = ReadPixels();
        SaveTestImage(pixels, name);
        return pixels;
    }
};

// --- Fills --------------------------------------------------------------------------------------------------------

TEST_F(Canvas2DTest, FillRectanglesColoursExactlyThePixelsBetweenTheRectanglesEdges)
{
    constexpr Colour kRed{1.0f, 0.0f, 0.0f, 1.0f};
    // The second rectangle names the same corners in reverse order, so both iterations must fill
    // the same ten by ten block: x from 3 to 12 and y from 4 to 13, 100 pixels, with the far edges
    // excluded.
    for(const Rectangle& rectangle : {Rectangle{3, 4, 13, 14}, Rectangle{13, 14, 3, 4}})
    {
        SCOPED_TRACE(::testing::Message() << "(" << rectangle.x0 << ", " << rectangle.y0 << ")-(" << rectangle.x1
                                          << ", " << rectangle.y1 << ")");
        // Declared inside the loop, so each rectangle is checked against a recorder of its own.
        LogRecorder log;

        const std::vector<uint8_t> pixels = Draw("Canvas2DFillRectangle",
                                                 [&](Canvas2D& canvas)
                                                 {
                                                     canvas.color = kRed;
                                                     canvas.FillRectangles({&rectangle, 1});
                                                 });

        const auto changed = ChangedPixels(pixels, kSize, ToPixel(kBackground));
        EXPECT_EQ(changed.size(), 100u);
        for(const auto& [x, y] : changed)
        {
            EXPECT_TRUE(x >= 3 && x < 13 && y >= 4 && y < 14) << "(" << x << ", " << y << ")";
            EXPECT_EQ(PixelAt(pixels, x, y), ToPixel(kRed));
        }
        EXPECT_TRUE(WarningsAndErrors(log).empty());
    }
}

TEST_F(Canvas2DTest, EachBlendModeCombinesAFillWithTheBackgroundAsItsTableSays)
{
    // Straight alpha: source factors apply to the colour, target factors to the background.
    constexpr Colour kBehind{0.2f, 0.4f, 0.6f, 0.8f};
    // Worked through the rows below. Alpha gives red 0.8 x 0.6 + 0.2 x 0.4 = 0.56. Multiply gives
    // red 0.2 x 0.8 = 0.16 and alpha 0.8 x 0.6 = 0.48.
    constexpr Colour kFill{0.8f, 0.4f, 0.2f, 0.6f};
    struct Case
    {
        Canvas2D::BlendMode mode;
        Colour expected;
    };
    const std::vector<Case> cases = {
        // Replaced.
        {Canvas2D::BlendMode::None, kFill},
        // fill x 0.6 + behind x 0.4; alpha 0.6 x 0.6 + 0.8 x 0.4.
        {Canvas2D::BlendMode::Alpha, {0.56f, 0.40f, 0.36f, 0.68f}},
        // fill x 0.6 + behind; alpha 0.36 + 0.8 saturates.
        {Canvas2D::BlendMode::Additive, {0.68f, 0.64f, 0.72f, 1.0f}},
        // behind x fill.
        {Canvas2D::BlendMode::Multiply, {0.16f, 0.16f, 0.12f, 0.48f}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(::testing::Message() << "mode " << int(test.mode));
        const bool rendered = RenderFrame(kBehind,
                                          [&](PassProcessorGfx& processor)
                                          {
                                              Canvas2D canvas(processor);
                                              canvas.color = kFill;
                                              canvas.blendMode = test.mode;
                                              // The fill covers the whole target, so every pixel
                                              // takes the same blended value and three samples
                                              // stand for all of them.
                                              const Rectangle whole{0, 0, float(kSize), float(kSize)};
                                              canvas.FillRectangles({&whole, 1});
                                          });
        ASSERT_TRUE(rendered);
        const std::vector<uint8_t> pixels = ReadPixels();
        // Samples a corner, the centre and the opposite corner. IsNear absorbs 8-bit rounding,
        // since values such as 0.56 x 255 are not whole.
        for(const auto& [x, y] : {std::pair{0u, 0u}, std::pair{64u, 64u}, std::pair{kSize - 1, kSize - 1}})
        {
            EXPECT_TRUE(IsNear(PixelAt(pixels, x, y), ToPixel(test.expected)))
                << std::hex << PixelAt(pixels, x, y) << " at (" << std::dec << x << ", " << y << ")";
        }
    }
}

TEST_F(Canvas2DTest, AConcaveArrowFillsItsInsideWithoutItsNotch)
{
    constexpr Colour kArrowColour{0.0f, 0.8f, 0.2f, 1.0f};

    const std::vector<uint8_t> pixels = Draw("Canvas2DArrow",
                                             [&](Canvas2D& canvas)
                                             {
                                                 canvas.color = kArrowColour;
                                                 const Canvas2D::Polygon arrow(kArrow);
                                                 canvas.FillPolygons({&arrow, 1});
                                             });

    size_t filled = 0;
    for(uint32_t y = 0; y < kSize; ++y)
    {
        for(uint32_t x = 0; x < kSize; ++x)
        {
            // Pixels whose centre lies on an edge may go either way.
            const double cx = x + 0.5;
            const double cy = y + 0.5;
            if(DistanceToRing(kArrow, cx, cy) < 0.05)
            {
                continue;
            }
            // IsInside derives the expected side from the polygon itself, so the notch between the
            // tail points counts as outside.
            const bool inside = IsInside(kArrow, cx, cy);
            filled += inside ? 1 : 0;
            // ASSERT stops at the first wrong pixel instead of reporting thousands.
            ASSERT_EQ(PixelAt(pixels, x, y), ToPixel(inside ? kArrowColour : kBackground))
                << "(" << x << ", " << y << ")";
        }
    }
    // The arrow's area is 3200 pixels: a 40 by 48 body less a 480-pixel notch, plus a head of base
    // 88 and height 40. This floor therefore only rules out an empty or badly clipped fill.
    EXPECT_GT(filled, 2000u);
}

// --- Lines and outlines -------------------------------------------------------------------------------------------

TEST_F(Canvas2DTest, AWidthOneLineAtIntegerYLightsThatRowOnlyAndIsNotBlendedWhenOpaqueAndHard)
{
    constexpr Colour kLine{0.8f, 0.4f, 0.2f, 1.0f};
    // None is left out. Under Additive and Multiply the blend test's table would give colours
    // other than kLine over this background. An exact kLine pixel in every mode therefore shows
    // that the opaque hard line was written without blending.
    for(const Canvas2D::BlendMode mode :
        {Canvas2D::BlendMode::Alpha, Canvas2D::BlendMode::Additive, Canvas2D::BlendMode::Multiply})
    {
        SCOPED_TRACE(::testing::Message() << "mode " << int(mode));

        const std::vector<uint8_t> pixels = Draw("Canvas2DLine",
                                                 [&](Canvas2D& canvas)
                                                 {
                                                     canvas.color = kLine;
                                                     canvas.blendMode = mode;
                                                     const Segment segment{{10, 20}, {100, 20}};
                                                     canvas.DrawLines({&segment, 1});
                                                 });

        const auto changed = ChangedPixels(pixels, kSize, ToPixel(kBackground));
        // Integer coordinates are pixel centres, so both ends are lit: x from 10 to 100 is 91
        // pixels, all in row 20.
        EXPECT_EQ(changed.size(), 91u);
        for(const auto& [x, y] : changed)
        {
            EXPECT_TRUE(y == 20 && x >= 10 && x <= 100) << "(" << x << ", " << y << ")";
            EXPECT_EQ(PixelAt(pixels, x, y), ToPixel(kLine)) << "(" << x << ", " << y << ")";
        }
    }
}

TEST_F(Canvas2DTest, ATranslucentRectangleOutlineBlendsItsCornersOnceLikeItsEdges)
{
    // Premultiplied red at half alpha over the background: (0.5 + 0.1, 0.2, 0.3, 0.5 + 0.5).
    const uint32_t expected = ToPixel({0.6f, 0.2f, 0.3f, 1.0f});

    const std::vector<uint8_t> pixels = Draw("Canvas2DTranslucentOutline",
                                             [&](Canvas2D& canvas)
                                             {
                                                 canvas.color = {1.0f, 0.0f, 0.0f, 0.5f};
                                                 // With edges 20 and 81 the outline passes through
                                                 // pixel columns 20 and 80 and rows 20 and 60, one
                                                 // less than the far edges.
                                                 const Rectangle rectangle{20, 20, 81, 61};
                                                 canvas.DrawRectangles({&rectangle, 1});
                                             });

    // The outline runs through the first and last pixel rows and columns: 61 x 2 + 39 x 2 pixels.
    const auto changed = ChangedPixels(pixels, kSize, ToPixel(kBackground));
    EXPECT_EQ(changed.size(), 200u);
    // A pixel midway along the top edge, away from any corner, sets the value that every other
    // outline pixel must match.
    const uint32_t edge = PixelAt(pixels, 50, 20);
    EXPECT_TRUE(IsNear(edge, expected)) << std::hex << edge;
    for(const auto& [x, y] : changed)
    {
        EXPECT_TRUE(x == 20 || x == 80 || y == 20 || y == 60) << "(" << x << ", " << y << ")";
        // Equality at the four corners shows they were not blended twice where two sides meet; a
        // second layer of half-alpha red would make them redder than the edges.
        EXPECT_EQ(PixelAt(pixels, x, y), edge) << "(" << x << ", " << y << ")";
    }
}

TEST_F(Canvas2DTest, ARoundedRectangleOutlineOfMoreThan128PointsIsDrawnWholeAndBlendedOnceWithoutSeams)
{
    // Inset to (10, 10)-(110, 110) with radius 40: four arcs of 62 points, 249 with the closing point, drawn in
    // chunks. Half yellow over the background: (0.5 + 0.1, 0.5 + 0.2, 0.3, 0.5 + 0.5).
    const uint32_t expected = ToPixel({0.6f, 0.7f, 0.3f, 1.0f});
    struct Case
    {
        const char* name;
        float lineWidth;
        float feather;
    };
    for(const Case& test :
        {Case{"a hard line 2 pixels wide", 2.0f, 0.0f}, Case{"a soft line 9 pixels wide", 9.0f, 3.0f}})
    {
        SCOPED_TRACE(test.name);

        // The soft case saves its image under a different name from the hard one.
        const std::vector<uint8_t> pixels =
            Draw(std::string("Canvas2DRoundedOutline") + (test.feather > 0 ? "Soft" : ""),
                 [&](Canvas2D& canvas)
                 {
                     canvas.color = {1.0f, 1.0f, 0.0f, 0.5f};
                     canvas.lineWidth = test.lineWidth;
                     canvas.feather = test.feather;
                     canvas.cornerRounding = 0.8f;
                     const Rectangle rectangle{10, 10, 111, 111};
                     canvas.DrawRectangles({&rectangle, 1});
                 });

        // Lines take integer coordinates as pixel centres. Within half the width less the feather a pixel is fully
        // covered, beyond half the width not at all; the bands around both may go either way.
        const double halfWidth = test.lineWidth / 2.0;
        size_t covered = 0;
        for(uint32_t y = 0; y < kSize; ++y)
        {
            for(uint32_t x = 0; x < kSize; ++x)
            {
                const double distance = DistanceToRoundedOutline(x, y, 10, 10, 110, 110, 40);
                const uint32_t pixel = PixelAt(pixels, x, y);
                // Hard case: half width 1 and no feather, so a distance up to 0.9 must be fully
                // covered and one from 1.1 on untouched. Soft case: 4.5 - 3 - 0.1 = 1.4 must be
                // covered, and 4.6 and beyond untouched.
                if(distance <= halfWidth - test.feather - 0.1)
                {
                    ++covered;
                    ASSERT_TRUE(IsNear(pixel, expected))
                        << std::hex << pixel << " at (" << std::dec << x << ", " << y << ")";
                }
                else if(distance >= halfWidth + 0.1)
                {
                    ASSERT_EQ(pixel, ToPixel(kBackground)) << "(" << x << ", " << y << ")";
                }
                // The outline is symmetric about both axes through (60, 60) and its diagonals, wherever the strip
                // begins and is cut into chunks (but for the pixel centres on the edge of a hard line).
                if(x >= 1 && y >= 1 && x <= 119 && y <= 119 && std::fabs(distance - halfWidth) >= 0.1)
                {
                    for(const auto& [mirroredX, mirroredY] :
                        {std::pair{120 - x, y}, std::pair{x, 120 - y}, std::pair{y, x}})
                    {
                        ASSERT_TRUE(IsNear(pixel, PixelAt(pixels, mirroredX, mirroredY)))
                            << std::hex << pixel << " at (" << std::dec << x << ", " << y << ") and "
                            << PixelAt(pixels, mirroredX, mirroredY) << " at (" << mirroredX << ", " << mirroredY
                            << ")";
                    }
                }
            }
        }
        // Guards against passing only because no pixel fell inside the fully covered band.
        EXPECT_GT(covered, 400u);
    }
}

TEST_F(Canvas2DTest, AClosedOutlineInAPassWithoutStencilIsStillDrawnWithoutAnError)
{
    constexpr Colour kWhite{1.0f, 1.0f, 1.0f, 1.0f};
    LogRecorder log;

    // The frame has no depth-stencil attachment. The outline must still come out as the same 200
    // pixels as in the translucent outline test.
    const std::vector<uint8_t> pixels = Draw(
        "Canvas2DOutlineWithoutStencil",
        [&](Canvas2D& canvas)
        {
            canvas.color = kWhite;
            const Rectangle rectangle{20, 20, 81, 61};
            canvas.DrawRectangles({&rectangle, 1});
        },
        DepthStencil::Without);

    EXPECT_EQ(ChangedPixels(pixels, kSize, ToPixel(kBackground)).size(), 200u);
    EXPECT_EQ(PixelAt(pixels, 20, 20), ToPixel(kWhite));
    EXPECT_EQ(PixelAt(pixels, 50, 60), ToPixel(kWhite));
    // Google Test builds the failure message only when the expectation fails, so front() is
    // reached only on a non-empty list.
    EXPECT_TRUE(WarningsAndErrors(log).empty()) << WarningsAndErrors(log).front();
}

TEST_F(Canvas2DTest, DrawingInsideAViewportScopeStartsAtTheViewportsCorner)
{
    constexpr Colour kWhite{1.0f, 1.0f, 1.0f, 1.0f};

    ASSERT_TRUE(RenderFrame(kBackground,
                            [&](PassProcessorGfx& processor)
                            {
                                // Shapes are given relative to the viewport; the checks below
                                // expect them shifted by its corner (32, 16).
                                ViewportScope scope(processor, {32, 16, 96, 80});
                                Canvas2D canvas(processor);
                                canvas.color = kWhite;
                                const Rectangle square{0, 0, 4, 4};
                                canvas.FillRectangles({&square, 1});
                                const Segment segment{{0, 10}, {20, 10}};
                                canvas.DrawLines({&segment, 1});
                            }));

    const std::vector<uint8_t> pixels = ReadPixels();
    SaveTestImage(pixels, "Canvas2DViewport");
    const auto changed = ChangedPixels(pixels, kSize, ToPixel(kBackground));
    // The 4 by 4 square lands on x 32 to 35 and y 16 to 19, 16 pixels. The line from x 0 to 20 at
    // y 10 lands on row 26, x 32 to 52, 21 pixels with both ends lit.
    EXPECT_EQ(changed.size(), 16u + 21u);
    for(const auto& [x, y] : changed)
    {
        const bool square = x >= 32 && x < 36 && y >= 16 && y < 20;
        const bool line = y == 26 && x >= 32 && x <= 52;
        EXPECT_TRUE(square || line) << "(" << x << ", " << y << ")";
    }
}

TEST_F(Canvas2DTest, DegenerateOrInvisibleShapesDrawNothing)
{
    // The first and third edges cross each other, so the outline intersects itself.
    const std::vector<Point2D> bowTie{{10, 10}, {60, 60}, {60, 10}, {10, 60}};
    // The fourth point lies 0.01 from the third, leaving an almost zero-length edge.
    const std::vector<Point2D> nearlyCoincident{{10, 10}, {60, 10}, {60, 60}, {60.01f, 60.01f}, {10, 60}};
    struct Case
    {
        const char* name;
        std::function<void(PassProcessorGfx&, Canvas2D&)> draw;
    };
    const std::vector<Case> cases = {
        {"a polyline of one point",
         [](PassProcessorGfx& processor, Canvas2D& canvas)
         {
             // Fills the canvas's point list directly with a single point and draws it open and
             // then closed at width 4.
             canvas.points.points = {{30, 30}};
             canvas.points.Draw(processor, 4.0f, canvas.color, canvas.blendMode, 0.0f);
             canvas.points.DrawClosed(processor, 4.0f, canvas.color, canvas.blendMode, 0.0f);
         }},
        {"a line between two identical points",
         [](PassProcessorGfx&, Canvas2D& canvas)
         {
             const Segment segment{{30, 30}, {30, 30}};
             canvas.DrawLines({&segment, 1});
         }},
        {"the outline of a one-pixel rectangle",
         [](PassProcessorGfx&, Canvas2D& canvas)
         {
             // By the outline rule above, pixel 30 is both the first and the last row and column
             // here; the test requires that no pixel changes.
             const Rectangle rectangle{30, 30, 31, 31};
             canvas.DrawRectangles({&rectangle, 1});
         }},
        {"a line of alpha 0",
         [](PassProcessorGfx&, Canvas2D& canvas)
         {
             canvas.color[3] = 0.0f;
             const Segment segment{{10, 30}, {100, 30}};
             canvas.DrawLines({&segment, 1});
         }},
        {"a bow tie",
         [&bowTie](PassProcessorGfx&, Canvas2D& canvas)
         {
             const Canvas2D::Polygon polygon(bowTie);
             canvas.FillPolygons({&polygon, 1});
         }},
        {"a polygon with nearly coincident points",
         [&nearlyCoincident](PassProcessorGfx&, Canvas2D& canvas)
         {
             const Canvas2D::Polygon polygon(nearlyCoincident);
             canvas.FillPolygons({&polygon, 1});
         }},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        LogRecorder log;

        ASSERT_TRUE(RenderFrame(kBackground,
                                [&](PassProcessorGfx& processor)
                                {
                                    Canvas2D canvas(processor);
                                    canvas.color = {1.0f, 1.0f, 1.0f, 1.0f};
                                    // The processor is passed on as well, for the case that calls
                                    // the point list's Draw directly.
                                    test.draw(processor, canvas);
                                }));

        // Besides leaving every pixel unchanged, none of these inputs may log a warning or an
        // error.
        EXPECT_TRUE(ChangedPixels(ReadPixels(), kSize, ToPixel(kBackground)).empty());
        EXPECT_TRUE(WarningsAndErrors(log).empty());
    }
}

} // namespace
} // namespace orle::draw2d_test
