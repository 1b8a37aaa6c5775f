/*
 * Drives the engine's frame loop by hand into a display output on the suite's private X server.
 * The test registers the display output type, takes the first monitor it enumerates and creates
 * one windowed output there. It then acquires, renders and presents three hundred frames with a
 * strategy that builds nothing. Afterwards it compares the screen with a reference image, destroys
 * the output and checks the engine's last log line. The fixture sets $DISPLAY to the private
 * server only for the test's duration.
 */
#include "Core/MainThread.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/Outputs/GfxOutputCreateInfoDisplay.h"
#include "Engine/Outputs/GfxOutputManager.h"
#include "Engine/Outputs/GfxOutputTypeDisplay.h"
#include "Engine/RenderStrategy.h"
#include "Support/TestEngine.h"
#include "Vulkan/VulkanDevice.h"

#include "../Vulkan/VulkanTestLog.h"
#include "../Window/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orle::engine_test
{
namespace
{

// Adds nothing to the builder, so whatever reaches the window comes from the engine's own frame
// graph and the control colour.
class ClearOnlyStrategy final : public RenderStrategy
{
public:
    void BuildFrameGraph(FrameGraphBuilder& /*builder*/, FrameData& /*frameData*/) override {}
};

// The engine's frame loop into a display output on the suite's private X server, as the render thread runs it.
class DisplayFrameStepTest : public window_test::XServerTest
{
protected:
    void SetUp() override
    {
        XServerTest::SetUp();
        // The display outputs list the monitors of $DISPLAY.
        setenv("DISPLAY", DisplayName(), 1);
    }

    void TearDown() override
    {
        unsetenv("DISPLAY");
        XServerTest::TearDown();
    }
};

TEST_F(DisplayFrameStepTest, FramesOfTheClearingGraphShowInTheOutputWindow)
{
    vulkan_test::LogRecorder log;
    TestEngineOptions options;
    options.presentation = true;
    std::unique_ptr<TestEngine> engine = TestEngine::Create(options);
    ASSERT_NE(engine->Get(), nullptr);
    // The screen check below expects 0x0080FF for this colour: 0.0 as 0x00, 0.5 as 0x80 and 1.0 as
    // 0xFF.
    engine->GetControl().colour = {0.0f, 0.5f, 1.0f, 1.0f};

    GfxOutputManager& outputs = *engine->Get()->GetOutputManager();
    const GfxOutputTypeID type = outputs.RegisterOutputType(std::make_unique<GfxOutputTypeDisplay>());
    std::vector<std::unique_ptr<GfxOutputCreateInfo>> createInfos = outputs.EnumerateOutputs(type);
    // Fails at once if the server reports no monitor to build an output on.
    ASSERT_FALSE(createInfos.empty());
    auto* createInfo = dynamic_cast<GfxOutputCreateInfoDisplay*>(createInfos[0].get());
    ASSERT_NE(createInfo, nullptr);
    // The same bounds are passed to the screen check, so the rectangle it looks for is exactly
    // this window's.
    createInfo->bounds = GfxRect{100, 100, 900, 700};
    const GfxOutputID output = outputs.CreateOutput(*createInfo);
    ASSERT_TRUE(output.IsValid());

    ClearOnlyStrategy strategy;
    int renderedFrames = 0;
    // Every frame acquires, then renders, then presents, and presentation is told whether
    // rendering succeeded; all 300 frames must render.
    for(int frame = 0; frame < 300; ++frame)
    {
        GfxOutputManager::AcquiredOutputs acquired = outputs.AcquireOutputs();
        ASSERT_EQ(acquired.images.size(), 1u) << "frame " << frame;
        const bool rendered = engine->Get()->RenderFrame(strategy, acquired.images, acquired.ids, acquired.registered);
        outputs.PresentOutputs(acquired, rendered);
        renderedFrames += rendered ? 1 : 0;
    }
    EXPECT_EQ(renderedFrames, 300);
    // Idles the device so the last presented frames are finished before the screen is read.
    ASSERT_TRUE(engine->Get()->GetDevice()->WaitIdle());
    // The graph's colour over the window, the black root elsewhere.
    ExpectScreenShowsRectangle("DisplayOutputFrames.png", createInfo->bounds, 0x0080FFu);

    EXPECT_TRUE(outputs.DestroyOutput(output));
    engine.reset();
    // The destruction message must be the final line, logged during engine.reset() above.
    ASSERT_FALSE(log.GetLines().empty());
    EXPECT_EQ(log.GetLines().back().text, "Successfully destroyed the GraphicsEngine.");
}

} // namespace
} // namespace orle::engine_test
