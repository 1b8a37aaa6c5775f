/*
 * Checks that a ClearPass fills a frame output with one colour and reports the image it declared.
 * Each test runs a frame through RunFrame, whose callback adds passes to the builder, then
 * inspects the read-back pixels, the frame graph's pass list or the log. A pass can target an
 * output by its index in the frame's OutputSetup or by that output's image. An index past the last
 * output declares nothing.
 */
#include "Draw2DGpuTestSupport.h"

#include "Draw2D/ClearPass.h"
#include "FrameGraph/PassInfoGfx.h"

#include "../Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <variant>
#include <vector>

namespace orle::draw2d_test
{
namespace
{

using files_test::LogRecorder;

// 0.2, 0.4, 0.6 and 0.8 of 255 are whole numbers, so the colour reads back exactly.
constexpr Colour kClearColour{0.2f, 0.4f, 0.6f, 0.8f};

using ClearPassTest = Draw2DGpuTest;

TEST_F(ClearPassTest, TheOutputReadsTheClearColourWhetherTargetedByIndexOrByImage)
{
    // Each case builds the pass's target from the frame's outputs, because the output image is
    // only read from the OutputSetup inside the frame callback.
    struct Case
    {
        const char* name;
        std::function<ClearPass::Target(const OutputSetup&)> target;
    };
    const std::vector<Case> cases = {
        {"output index 0",
         [](const OutputSetup&)
         {
             return ClearPass::Target(uint64_t(0));
         }},
        {"the output's image",
         [](const OutputSetup& outputs)
         {
             return ClearPass::Target(outputs.entries[0].image);
         }},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        FrameGraphImageID declared;
        FrameGraphImageID output;

        ASSERT_TRUE(RunFrame(
            [&](FrameGraphBuilder& builder, FrameData& frameData)
            {
                const OutputSetup& outputs = *frameData.Get<OutputSetup>();
                output = outputs.entries[0].image;
                // AddPass returns the image the pass declared as its output, and that image must
                // be the output whichever way the pass targeted it.
                declared = builder.AddPass(std::make_unique<ClearPass>(test.target(outputs), kClearColour));
            }));

        EXPECT_EQ(declared, output);
        const std::vector<uint8_t> pixels = ReadPixels();
        SaveTestImage(pixels, "ClearPass");
        // Every one of the kSize x kSize pixels must equal the packed clear colour exactly.
        for(uint32_t y = 0; y < kSize; ++y)
        {
            for(uint32_t x = 0; x < kSize; ++x)
            {
                ASSERT_EQ(PixelAt(pixels, x, y), ToPixel(kClearColour)) << "(" << x << ", " << y << ")";
            }
        }
    }
    EXPECT_STREQ(ClearPass(uint64_t(0), kClearColour).GetName(), "Clear Pass");
}

TEST_F(ClearPassTest, AnOutputIndexBeyondTheFramesOutputsDeclaresNothing)
{
    (void)AddOutput(64, 32);
    LogRecorder log;
    FrameGraphImageID second;
    FrameGraphImageID declaredSecond;
    FrameGraphImageID declaredThird;
    // Starts at 1 so that a reading of 0 shows the callback reached the third pass and found it
    // has no attachments.
    size_t thirdAttachments = 1;

    ASSERT_TRUE(RunFrame(
        [&](FrameGraphBuilder& builder, FrameData& frameData)
        {
            second = frameData.Get<OutputSetup>()->entries[1].image;
            declaredSecond = builder.AddPass(std::make_unique<ClearPass>(uint64_t(1), kClearColour));
            declaredThird = builder.AddPass(std::make_unique<ClearPass>(uint64_t(2), kClearColour));
            const auto& graph = static_cast<FrameGraph&>(builder.GetFrameGraph());
            // back() is the pass added just before, the one given index 2; with two outputs the
            // valid indices are 0 and 1.
            thirdAttachments = std::get<PassInfoGfx>(graph.GetPasses().back()).outputAttachments.size();
        }));

    EXPECT_EQ(declaredSecond, second);
    EXPECT_TRUE(declaredThird.IsEmpty());
    EXPECT_EQ(thirdAttachments, 0u);
    // An index past the outputs is dropped silently, so no line at WARN or ERRR level may appear.
    for(const files_test::LoggedLine& line : log.GetLines())
    {
        EXPECT_TRUE(line.level != "WARN" && line.level != "ERRR") << line.text;
    }
}

} // namespace
} // namespace orle::draw2d_test
