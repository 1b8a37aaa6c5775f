/*
 * Draws FlowInstance records with the flows program and checks the pixels that come back.
 * DrawFlows sets up a line-strip pipeline with two vertex streams: the shared curve parameters,
 * and one FlowInstance per instance. It then pushes the pass size and colour and draws
 * kFlowCurveVertexCount vertices for each flow. The first test checks how much colour a horizontal
 * flow puts in the pixels it covers, for various widths, offsets and intensities. The second
 * samples the expected smoothstep curve densely and checks that lit pixels lie on it and that it
 * is lit along its whole length.
 */
#include "ViewProgramsGpuTestSupport.h"

#include "FrameGraph/VertexStream.h"
#include "Views/Programs/FlowPushConstants.h"
#include "Views/Programs/FlowVertexStreams.h"
#include "Views/Rows/FlowInstance.h"
#include "Vulkan/RenderState.h"
#include "Vulkan/SpecializationConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace orle::view_programs_test
{
namespace
{

// A black background, so any pixel a flow touches reads as different from it.
constexpr Colour kBackground{0.0f, 0.0f, 0.0f, 1.0f};
constexpr std::array<float, 3> kFlowColour{0.6f, 0.4f, 0.8f};

// The curve the program draws: x linear in t, y along the smoothstep.
std::array<float, 2> CurvePoint(const FlowInstance& flow, float t)
{
    // Smoothstep has zero slope at t = 0 and t = 1, so a flow leaves and reaches its rows level;
    // at t = 0.5 the bend is 0.5, halfway down dy.
    const float bend = t * t * (3.0f - 2.0f * t);
    return {flow.x + flow.dx * t, flow.y + flow.dy * bend};
}

class FlowsTest : public ViewProgramsGpuTest
{
protected:
    std::vector<uint8_t> DrawFlows(const std::vector<FlowInstance>& flows)
    {
        const std::array<float, kFlowCurveVertexCount> parameters = MakeFlowCurveParameters();
        const std::array<VertexStreamFormat, 2> formats = MakeFlowVertexStreamFormats();
        RenderState state;
        // The curve is drawn as connected segments between its vertices, not as triangles.
        state.primitiveTopology = PrimitiveTopology::LINE_STRIP;
        const bool rendered = RenderFrame(
            kBackground,
            [&](PassProcessorGfx& processor)
            {
                // ASSERT inside the lambda only returns from the lambda, so RenderFrame's result
                // is checked on its own below.
                ASSERT_TRUE(processor.SetupPipeline(kFlowsProgram, SpecializationConstants{}, formats, state));
                const std::array<VertexStream, 2> streams = {
                    VertexStream{Stream(processor, std::span<const float>(parameters))},
                    VertexStream{Stream(processor, std::span<const FlowInstance>(flows))},
                };
                ASSERT_TRUE(processor.BindVertexBuffers(streams));
                Push(processor, FlowPushConstants::Make(float(kSize), float(kSize), kFlowColour));
                // Vertex count per instance, and one instance per flow.
                Draw(processor, kFlowCurveVertexCount, uint32_t(flows.size()));
            });
        EXPECT_TRUE(rendered);
        return ReadPixels();
    }
};

TEST_F(FlowsTest, AFlowLightsItsPixelsByTheShareOfItsWidthCoveringThemTimesItsIntensity)
{
    // Horizontal flows along row 40: on its centre line (y = 40.5) or between rows 39 and 40 (y = 40).
    struct Case
    {
        const char* name;
        float y;
        float width;
        float intensity;
        float expected; // share of the colour in the lit pixel of column 60
    };
    // On the boundary between rows 39 and 40, a thin line puts half its width in the lit pixel:
    // 1.1 / 2 = 0.55, and 1.5 / 2 = 0.75. Width 3 covers the pixel fully wherever it is. On pixel
    // centres, even 1.1 covers the whole pixel.
    const std::vector<Case> cases = {
        {"thin, through the pixel centres", 40.5f, 1.1f, 1.0f, 1.0f},
        {"wide, through the pixel centres", 40.5f, 3.0f, 1.0f, 1.0f},
        {"thin, between two rows", 40.0f, 1.1f, 1.0f, 0.55f},
        {"1.5 px, between two rows", 40.0f, 1.5f, 1.0f, 0.75f},
        {"wide, between two rows", 40.0f, 3.0f, 1.0f, 1.0f},
        {"dimmed by a selection", 40.5f, 3.0f, FlowInstance::kDimmedIntensity, 0.8f},
        {"selected", 40.5f, 3.0f, FlowInstance::kSelectedIntensity, 1.3f},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const std::vector<uint8_t> pixels =
            DrawFlows({FlowInstance{test.width, 10.0f, test.y, 100.0f, 0.0f, test.intensity}});
        // The case's index in the table names the saved image.
        SaveTestImage(pixels, std::string("FlowsProfile") + std::to_string(&test - cases.data()));

        const Colour colour{kFlowColour[0], kFlowColour[1], kFlowColour[2], 1.0f};
        // One pixel per column is lit, in the row the line's rasterisation picks (40, or 39 or 40 for a line on the
        // edge between them); the rows around it stay dark.
        for(uint32_t x = 12; x < 108; x += 8)
        {
            int litRows = 0;
            for(uint32_t y = 36; y < 45; ++y)
            {
                const std::array<int, 3> pixel = Rgb(PixelAt(pixels, x, y));
                if(pixel == Rgb(kBackground))
                {
                    continue;
                }
                ++litRows;
                // Row 39 is accepted only when the line lies on the edge between rows 39 and 40.
                EXPECT_TRUE(y == 40 || (test.y == 40.0f && y == 39)) << "column " << x << ", row " << y;
                EXPECT_TRUE(IsNear(pixel, Rgb(colour, test.expected)))
                    << "column " << x << ": " << Describe(pixel) << " instead of "
                    << Describe(Rgb(colour, test.expected));
            }
            EXPECT_EQ(litRows, 1) << "column " << x;
        }
        // Columns 5 and 115 lie outside the span 10 to 110, so they must stay dark.
        EXPECT_EQ(Rgb(PixelAt(pixels, 5, 40)), Rgb(kBackground)) << "before the source";
        EXPECT_EQ(Rgb(PixelAt(pixels, 115, 40)), Rgb(kBackground)) << "after the target";
    }
}

TEST_F(FlowsTest, AFlowFollowsItsCurveFromTheSourceToTheTarget)
{
    struct Case
    {
        const char* name;
        FlowInstance flow;
    };
    const std::vector<Case> cases = {
        {"downwards to the right", {3.0f, 10.5f, 10.5f, 100.0f, 100.0f, 1.0f}},
        {"upwards to the right", {2.0f, 20.5f, 110.5f, 80.0f, -60.0f, 1.0f}},
        {"backwards", {3.0f, 110.5f, 20.5f, -90.0f, 70.0f, 1.0f}},
        {"at one instant, straight down", {3.0f, 64.5f, 10.5f, 0.0f, 100.0f, 1.0f}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const std::vector<uint8_t> pixels = DrawFlows({test.flow});
        SaveTestImage(pixels, std::string("FlowsCurve") + std::to_string(&test - cases.data()));

        std::vector<std::array<float, 2>> curve;
        // 2,001 samples from t = 0 to t = 1 inclusive, dense enough for the nearest-distance
        // search below.
        for(int step = 0; step <= 2000; ++step)
        {
            curve.push_back(CurvePoint(test.flow, float(step) / 2000.0f));
        }
        const auto distanceToCurve = [&curve](float x, float y)
        {
            // A start value larger than any distance within the image.
            float nearest = 1e9f;
            for(const std::array<float, 2>& point : curve)
            {
                nearest = std::min(nearest, std::hypot(point[0] - x, point[1] - y));
            }
            return nearest;
        };
        // Every lit pixel lies on the curve (its centre within a pixel of it)...
        int lit = 0;
        for(uint32_t y = 0; y < kSize; ++y)
        {
            for(uint32_t x = 0; x < kSize; ++x)
            {
                if(Rgb(PixelAt(pixels, x, y)) != Rgb(kBackground))
                {
                    ++lit;
                    // Measured from the pixel's centre, hence the half-pixel offset.
                    EXPECT_LE(distanceToCurve(float(x) + 0.5f, float(y) + 0.5f), 1.0f) << "(" << x << ", " << y << ")";
                }
            }
        }
        // ... and the curve is lit all along: near each of its points (ends aside) some pixel is.
        for(size_t index = 40; index + 40 < curve.size(); index += 40)
        {
            bool found = false;
            const auto cx = int32_t(std::floor(curve[index][0]));
            const auto cy = int32_t(std::floor(curve[index][1]));
            for(int32_t y = cy - 1; y <= cy + 1 && !found; ++y)
            {
                for(int32_t x = cx - 1; x <= cx + 1 && !found; ++x)
                {
                    found = Rgb(PixelAt(pixels, uint32_t(x), uint32_t(y))) != Rgb(kBackground);
                }
            }
            EXPECT_TRUE(found) << "no pixel near (" << curve[index][0] << ", " << curve[index][1] << ")";
        }
        // The shortest curves here span about 100 pixels, so fewer than 91 lit pixels would mean
        // the curve was left largely undrawn.
        EXPECT_GT(lit, 90);
    }
}

} // namespace
} // namespace orle::view_programs_test
