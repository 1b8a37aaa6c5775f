#include "ViewProgramsGpuTestSupport.h"

#include "Views/Programs/ProgressPushConstants.h"
#include "Vulkan/RenderState.h"
#include "Vulkan/SpecializationConstants.h"
#include "Vulkan/VertexStreamFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace orle::view_programs_test
{
namespace
{

constexpr Colour kBackground{0.2f, 0.3f, 0.4f, 1.0f};
// The spinner's square {24, 24, 104, 104}: centre (64, 64), circle radius 40.
constexpr float kCentre = 64.0f;
constexpr float kRadius = 40.0f;
// The ring as the program draws it: from 0.55 R to R - 1, opacity 0.15 just ahead of the head.
constexpr float kInner = 0.55f * kRadius;
constexpr float kOuter = kRadius - 1.0f;
constexpr float kTrail = 0.15f;

class ProgressTest : public ViewProgramsGpuTest
{
protected:
    std::vector<uint8_t> DrawSpinner(float angle)
    {
        const RenderState state = MakeProgressRenderState();
        const bool rendered =
            RenderFrame(kBackground,
                        [&](PassProcessorGfx& processor)
                        {
                            ASSERT_TRUE(processor.SetupPipeline(kProgressProgram, SpecializationConstants{},
                                                                std::span<const VertexStreamFormat>(), state));
                            Push(processor, ProgressPushConstants::Make(float(kSize), float(kSize), 24.0f, 24.0f,
                                                                        104.0f, 104.0f, angle));
                            Draw(processor, kProgressVertexCount, 1);
                        });
        EXPECT_TRUE(rendered);
        return ReadPixels();
    }

    // The white of the given opacity over the background (premultiplied: colour + background x (1 - opacity)).
    static std::array<int, 3> Over(float opacity)
    {
        return Rgb({opacity + kBackground[0] * (1.0f - opacity), opacity + kBackground[1] * (1.0f - opacity),
                    opacity + kBackground[2] * (1.0f - opacity), 1.0f});
    }
};

TEST_F(ProgressTest, TheSpinnerDrawsARingWithinItsCircleWhoseHeadIsAtTheAngle)
{
    for(const float angle : {0.0f, 1.0f, float(std::numbers::pi), 5.5f, 7.0f})
    {
        SCOPED_TRACE(angle);
        const std::vector<uint8_t> pixels = DrawSpinner(angle);
        SaveTestImage(pixels, "Progress" + std::to_string(int(angle * 10)));

        // Nothing at or beyond the circle, nothing in the hole; the ring's inside fully covered. The background is
        // read in a corner, as the clear stored it.
        const std::array<int, 3> background = Rgb(PixelAt(pixels, 0, 0));
        EXPECT_TRUE(IsNear(background, Rgb(kBackground)));
        int changedOutside = 0;
        int ringPixels = 0;
        for(uint32_t y = 0; y < kSize; ++y)
        {
            for(uint32_t x = 0; x < kSize; ++x)
            {
                const float r = std::hypot(float(x) + 0.5f - kCentre, float(y) + 0.5f - kCentre);
                const bool changed = Rgb(PixelAt(pixels, x, y)) != background;
                if(r >= kRadius - 0.5f || r <= kInner - 0.5f)
                {
                    changedOutside += changed ? 1 : 0;
                }
                else if(r > kInner + 0.5f && r < kOuter - 0.5f)
                {
                    ++ringPixels;
                    EXPECT_TRUE(changed) << "(" << x << ", " << y << ") in the ring";
                }
            }
        }
        EXPECT_EQ(changedOutside, 0);
        EXPECT_GT(ringPixels, 3000);

        // Along the ring's middle: opaque at the head, fading with the square of the distance behind it.
        const float middle = 0.5f * (kInner + kOuter);
        for(const float behind : {0.02f, 0.25f, 0.5f, 0.75f, 0.97f})
        {
            const float at = angle - behind * 2.0f * float(std::numbers::pi);
            const auto x = uint32_t(std::floor(kCentre + middle * std::cos(at)));
            const auto y = uint32_t(std::floor(kCentre + middle * std::sin(at)));
            // The pixel's own centre is a little off the probe's angle.
            const float pixelAngle = std::atan2(float(y) + 0.5f - kCentre, float(x) + 0.5f - kCentre);
            const float pixelBehind = std::fmod(std::fmod(angle - pixelAngle, 2.0f * float(std::numbers::pi)) +
                                                    2.0f * float(std::numbers::pi),
                                                2.0f * float(std::numbers::pi)) /
                                      (2.0f * float(std::numbers::pi));
            const float tail = 1.0f - pixelBehind;
            const float opacity = kTrail + (1.0f - kTrail) * tail * tail;
            const std::array<int, 3> pixel = Rgb(PixelAt(pixels, x, y));
            EXPECT_TRUE(IsNear(pixel, Over(opacity), 3))
                << behind << " of a turn behind, (" << x << ", " << y << "): " << Describe(pixel) << " instead of "
                << Describe(Over(opacity));
        }
    }
}

} // namespace
} // namespace orle::view_programs_test
