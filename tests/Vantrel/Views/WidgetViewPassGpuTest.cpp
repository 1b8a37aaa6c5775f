#include "ViewsTestSupport.h"

#include "../../orle-gfx/Core/FileTestSupport.h"
#include "../../orle-gfx/Draw2D/Draw2DGpuTestSupport.h"
#include "../State/StateTestSupport.h"

#include "FrameGraph/PassInfoGfx.h"
#include "Views/VtView.h"
#include "Views/WidgetViewPass.h"
#include "Views/Widgets/WidgetBoxSelect.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace orle::views_test
{
namespace
{

using draw2d_test::Colour;
using draw2d_test::IsNear;
using draw2d_test::ToPixel;
using files_test::LogRecorder;

// The offscreen outputs of the test engine are numbered {index, 1} in the order they were added.
constexpr GfxOutputID kFirstOutput{0, 1};
// Layer0 of the test theme: 0x33, 0x66, 0x99 are 0.2, 0.4 and 0.6 of 255, so the clear colour reads back exactly.
constexpr uint32_t kLayer0 = 0x80336699;
constexpr Colour kClearColour{0.2f, 0.4f, 0.6f, 1.0f};
constexpr std::array<float, 4> kBoxColour{1.0f, 0.0f, 0.0f, 1.0f};

// A session view that counts its renders and draws its widgets as the base does.
class CountingView final : public VtView
{
public:
    CountingView()
        : VtView(nullptr)
    {
    }

    void Render(PassProcessorGfx& processor, FrameData& frameData) override
    {
        ++renders;
        VtView::Render(processor, frameData);
    }

    int renders = 0;
};

// The widget-view pass on the software GPU with validation: a VtView with the test theme's Layer0 as its clear
// colour over the first offscreen output.
class WidgetViewPassTest : public draw2d_test::Draw2DGpuTest
{
protected:
    // One frame in which the pass is offered the view; whether AddToFrame added it, and how many output
    // attachments the pass declared then (none when it was not added).
    struct Frame
    {
        bool rendered = false;
        bool added = false;
        size_t attachments = 0;
    };

    Frame RunViewFrame(CountingView& view, bool withOutputSetup = true)
    {
        Frame frame;
        frame.rendered = RunFrame(
            [&](FrameGraphBuilder& builder, FrameData& frameData)
            {
                FrameData empty;
                frame.added = m_pass.AddToFrame(builder, withOutputSetup ? frameData : empty, view);
                const auto& graph = static_cast<FrameGraph&>(builder.GetFrameGraph());
                if(frame.added && !graph.GetPasses().empty())
                {
                    frame.attachments = std::get<PassInfoGfx>(graph.GetPasses().back()).outputAttachments.size();
                }
                EXPECT_EQ(graph.GetPasses().size(), frame.added ? 1u : 0u);
            });
        return frame;
    }

    // Only red, green and blue: the alpha the blending leaves is the 2D layer's business.
    [[nodiscard]] static uint32_t Rgb(uint32_t pixel) { return pixel & 0x00FFFFFFu; }

    const state_test::ScopedThemeIntegers m_theme{{}, {{"Layer0", kLayer0}}};
    WidgetViewPass m_pass;
};

TEST_F(WidgetViewPassTest, WithoutTheOutputInTheFrameThePassIsNotAdded)
{
    struct Case
    {
        const char* name;
        GfxOutputID output;
        bool withOutputSetup;
    };
    const std::vector<Case> cases = {
        {"no output set", GfxOutputID{}, true},
        {"an output the frame does not render", GfxOutputID{7, 1}, true},
        {"a frame without an output record", kFirstOutput, false},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        CountingView view;
        m_pass.SetOutput(test.output);
        EXPECT_EQ(m_pass.GetOutput(), test.output);

        const Frame frame = RunViewFrame(view, test.withOutputSetup);

        EXPECT_FALSE(frame.added);
        EXPECT_EQ(view.renders, 0);
        EXPECT_EQ(view.GetWidth(), 0);
    }
}

TEST_F(WidgetViewPassTest, ThePassClearsToTheViewsColourAndDrawsTheBoxBeingSelected)
{
    struct Case
    {
        const char* name;
        std::array<float, 4> drag; // from (x0, y0) to (x1, y1)
        bool boxDrawn;
    };
    const std::vector<Case> cases = {
        {"a drag draws a filled and outlined box", {20, 30, 81, 91}, true},
        {"a box of zero width is not drawn", {20, 30, 20, 91}, false},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        CountingView view;
        EXPECT_EQ(view.GetClearColour(), kClearColour);
        view.AddWidget(std::make_unique<WidgetBoxSelect>(view, kBoxColour, WidgetBoxSelect::Mode::Drag));
        InputPlayer(view)
            .MoveTo(test.drag[0], test.drag[1])
            .Press(InputState::kButtonLeft)
            .MoveTo(test.drag[2], test.drag[3]);
        m_pass.SetOutput(kFirstOutput);

        const Frame frame = RunViewFrame(view);

        ASSERT_TRUE(frame.rendered);
        EXPECT_TRUE(frame.added);
        EXPECT_EQ(frame.attachments, 2u); // the output and the depth-stencil image
        EXPECT_EQ(view.renders, 1);
        EXPECT_EQ(view.GetWidth(), int32_t(kSize));
        EXPECT_EQ(view.GetHeight(), int32_t(kSize));
        const std::vector<uint8_t> pixels = ReadPixels();
        SaveTestImage(pixels, std::string("WidgetViewPass") + (test.boxDrawn ? "Box" : "NoBox"));

        const uint32_t clear = ToPixel(kClearColour);
        // The fill: the colour lightened (R, G, B x 0.8 + 0.2) at alpha 0.2 over the clear colour.
        const uint32_t fill =
            ToPixel({0.2f * 1.0f + 0.8f * 0.2f, 0.2f * 0.2f + 0.8f * 0.4f, 0.2f * 0.2f + 0.8f * 0.6f, 1.0f});
        // The outline runs through the box's first and last pixel rows and columns in the opaque colour.
        const uint32_t outline = ToPixel({1.0f, 0.0f, 0.0f, 1.0f});
        struct Probe
        {
            uint32_t x;
            uint32_t y;
            uint32_t expected;
        };
        const std::vector<Probe> probes = {
            {5, 5, clear},
            {120, 120, clear},
            {19, 60, clear},
            {82, 60, clear},
            {50, 60, test.boxDrawn ? fill : clear},
            {21, 31, test.boxDrawn ? fill : clear},
            {20, 60, test.boxDrawn ? outline : clear},
            {80, 60, test.boxDrawn ? outline : clear},
            {50, 30, test.boxDrawn ? outline : clear},
            {50, 90, test.boxDrawn ? outline : clear},
        };
        for(const Probe& probe : probes)
        {
            const uint32_t pixel = PixelAt(pixels, probe.x, probe.y);
            EXPECT_TRUE(IsNear(Rgb(pixel), Rgb(probe.expected)))
                << "(" << probe.x << ", " << probe.y << "): " << std::hex << pixel << " instead of " << probe.expected;
        }
    }
}

TEST_F(WidgetViewPassTest, WithoutAMatchingDepthStencilFormatThePassDeclaresNothingAndLogsOneError)
{
    int choices = 0;
    // A depth-stencil format one pixel narrower than the output, as a device without a fitting format would leave.
    m_pass.SetDepthFormatChooser(
        [&](const ImageFormat& colour)
        {
            ++choices;
            ImageFormat depth = colour;
            depth.format = vk::Format::eD32SfloatS8Uint;
            depth.width = colour.width - 1;
            return depth;
        });
    m_pass.SetOutput(kFirstOutput);
    CountingView view;
    LogRecorder log;

    for(int frameIndex = 0; frameIndex < 3; ++frameIndex)
    {
        const Frame frame = RunViewFrame(view);
        EXPECT_TRUE(frame.added);
        EXPECT_EQ(frame.attachments, 0u);
    }

    EXPECT_EQ(view.renders, 0);
    EXPECT_EQ(choices, 1);
    std::vector<std::string> errors;
    for(const files_test::LoggedLine& line : log.GetLines())
    {
        if(line.level == "ERRR")
        {
            errors.push_back(line.text);
        }
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("orle::WidgetViewPass::Setup: no depth-stencil format matches ", 0), 0u) << errors[0];
}

} // namespace
} // namespace orle::views_test
