#include "../../orle-gfx/Core/FileTestSupport.h"
#include "../../orle-gfx/Draw2D/Draw2DGpuTestSupport.h"
#include "../State/StateStoreSupport.h"
#include "../State/StateTestSupport.h"
#include "ViewsTestSupport.h"

#include "App/EventSink.h"
#include "Draw2D/FontManager.h"
#include "Draw2D/VulkanServiceLocator.h"
#include "Engine/TransferManager.h"
#include "State/Action.h"
#include "Support/VulkanShim.h"
#include "Views/ViewTimeline.h"
#include "Views/WidgetViewPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace orle::views_test
{
namespace
{

using draw2d_test::IsNear;
using draw2d_test::ToPixel;
using framegraph_test::OffscreenReadBack;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 64;
constexpr GfxOutputID kOutput{0, 1};
constexpr int64_t kSecond = 1'000'000'000;
// Layer0 0x33, 0x66, 0x99 darkened: 51 * 10 / 13 = 39, 102 * 10 / 13 = 78, 153 * 10 / 13 = 117.
constexpr uint32_t kLayer0 = 0xFF336699;
constexpr uint32_t kClear = OffscreenReadBack::PackRGBA8(39, 78, 117, 255);
constexpr uint32_t kBand = OffscreenReadBack::PackRGBA8(0x33, 0x66, 0x99, 255);
constexpr uint32_t kLayer1 = 0xFF204060;
constexpr uint32_t kBar = OffscreenReadBack::PackRGBA8(0x20, 0x40, 0x60, 255);
constexpr uint32_t kPrimary = 0xFFFFFF00;
constexpr uint32_t kTick = OffscreenReadBack::PackRGBA8(255, 255, 0, 255);

class NullSink final : public EventSink
{
public:
    void Post(std::unique_ptr<UIEvent> /*event*/) override {}
    void PostAction(std::unique_ptr<Action> /*action*/) override {}
};

// The timeline view made by Create on the software GPU with validation, drawn by the application's widget-view pass
// into a 1920 x 64 offscreen output, with the built-in programs and a font manager for the tick labels.
class ViewTimelineGpuTest : public framegraph_test::FrameGraphGpuTest
{
protected:
    void SetUp() override
    {
        FrameGraphGpuTest::SetUp();
        auto& shaders = static_cast<ShaderManager&>(*Engine().GetShaderManager());
        ASSERT_NE(shaders.AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>()), nullptr);
        m_output = &AddOutput(kWidth, kHeight);
        m_fonts = std::make_unique<FontManager>(Engine().GetTransferManager(), std::vector<String>{});
        VulkanServiceLocator<FontManager>::Set(Engine().GetDevice(), m_fonts.get());
        m_pass.SetOutput(kOutput);
        m_store = std::make_unique<state_test::StateStore>();
    }

    void TearDown() override
    {
        VulkanServiceLocator<FontManager>::Set(Engine().GetDevice(), nullptr);
        m_fonts.reset();
        FrameGraphGpuTest::TearDown();
    }

    // A paused session at 100 s over 10 s with the select tool, laid out as the render thread leaves it for a frame
    // at pixelScale, holding the data of one activity from 93.3 s to 97.71 s.
    [[nodiscard]] StateSnapshot MakeSnapshot(float pixelScale)
    {
        StateSnapshot snapshot;
        snapshot.timeline->paused = true;
        snapshot.timeline->endTime = 100 * kSecond;
        snapshot.timeline->span = 10 * kSecond;
        snapshot.session->timelineWidth = int32_t(float(kWidth) / pixelScale);
        snapshot.session->timelineHeight = int32_t(float(kHeight) / pixelScale);
        snapshot.visibleSpan = {90 * kSecond, 100 * kSecond};
        snapshot.pixelScale = pixelScale;
        snapshot.renderReady = true;
        EXPECT_TRUE(m_store->IsValid());
        if(m_store->IsValid())
        {
            m_store->Activity(1, 93'300'000'000, 97'710'000'000, "work");
            m_store->WriteQueued();
            snapshot.reader = m_store->Read({1}, {90 * kSecond, 100 * kSecond});
        }
        return snapshot;
    }

    // One frame of the view through the pass; its pixels, also saved as "<name>.png" with ORLE_TEST_IMAGE_DIR set.
    std::vector<uint8_t> Draw(ViewTimeline& view, const std::string& name)
    {
        bool added = false;
        EXPECT_TRUE(RunFrame([&](FrameGraphBuilder& builder, FrameData& frameData)
                             { added = m_pass.AddToFrame(builder, frameData, view); }));
        EXPECT_TRUE(added);
        std::vector<uint8_t> pixels =
            OffscreenReadBack::ReadRGBA8(*m_output).value_or(std::vector<uint8_t>(size_t(kWidth) * kHeight * 4));
        EXPECT_TRUE(image_test::SaveTestImage(name, kWidth, kHeight, pixels)) << name;
        return pixels;
    }

    // Compares each probe's red, green and blue with its expected colour.
    struct Probe
    {
        uint32_t x;
        uint32_t y;
        uint32_t expected;
    };
    static void ExpectPixels(const std::vector<uint8_t>& pixels, const std::vector<Probe>& probes)
    {
        for(const Probe& probe : probes)
        {
            const uint32_t pixel = OffscreenReadBack::PixelAt(pixels, kWidth, probe.x, probe.y) & 0xFFFFFFu;
            EXPECT_TRUE(IsNear(pixel, probe.expected & 0xFFFFFFu))
                << "(" << probe.x << ", " << probe.y << "): " << std::hex << pixel << " instead of "
                << (probe.expected & 0xFFFFFFu);
        }
    }

    // Whether any pixel of the rectangle [x0, x1) x [y0, y1) differs from colour.
    [[nodiscard]] static bool HasInk(const std::vector<uint8_t>& pixels, uint32_t x0, uint32_t y0, uint32_t x1,
                                     uint32_t y1, uint32_t colour)
    {
        for(uint32_t y = y0; y < y1; ++y)
        {
            for(uint32_t x = x0; x < x1; ++x)
            {
                if(!IsNear(OffscreenReadBack::PixelAt(pixels, kWidth, x, y) & 0xFFFFFFu, colour & 0xFFFFFFu))
                {
                    return true;
                }
            }
        }
        return false;
    }

    const state_test::ScopedThemeIntegers m_theme{
        {}, {{"Layer0", kLayer0}, {"Layer1", kLayer1}, {"primaryColor", kPrimary}}};
    std::unique_ptr<state_test::StateStore> m_store;
    NullSink m_sink;
    std::unique_ptr<FontManager> m_fonts;
    GfxOutputOffscreen* m_output = nullptr;
    WidgetViewPass m_pass;
};

TEST_F(ViewTimelineGpuTest, CreateUploadsTheLineFadeImageAndTheFlowCurveVertices)
{
    const std::unique_ptr<ViewTimeline> view = ViewTimeline::Create(Engine(), &m_sink);

    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->GetLineFadeImage().IsValid());
    EXPECT_TRUE(view->GetFlowCurveVertices().IsValid());
    EXPECT_EQ(view->GetFlowCurveVertices().GetByteSize(), ViewTimeline::kFlowCurveVertices * sizeof(float));
    EXPECT_EQ(view->GetOwner(), &m_sink);
}

TEST_F(ViewTimelineGpuTest, TheDataBandLiesOnTheClearColourAndTheTimeBarTicksEverySecond)
{
    struct Case
    {
        const char* name;
        float pixelScale;
        uint32_t barHeight; // i32(24 x scale)
        uint32_t tickTop;   // bar height - i32(bar height x 0.7)
        float oddAlpha;     // of the ticks at odd seconds
    };
    // At scale 2 the timeline is 960 logical pixels wide: the major step is 10 s, and the seconds between its fifths
    // are its tenths, faded in to (960 - 800) / 200 = 0.8.
    const std::vector<Case> cases = {
        {"TimelineScale1", 1.0f, 24, 24 - 16, 1.0f},
        {"TimelineScale2", 2.0f, 48, 48 - 33, 0.8f},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const std::unique_ptr<ViewTimeline> view = ViewTimeline::Create(Engine(), &m_sink);
        ASSERT_NE(view, nullptr);
        view->ConsumeState(MakeSnapshot(test.pixelScale));
        EXPECT_EQ(ToPixel(view->GetClearColour()) & 0xFFFFFFu, kClear & 0xFFFFFFu);

        const std::vector<uint8_t> pixels = Draw(*view, test.name);

        // The band: x(93.3 s) = 633.6 floors to 633, x(97.71 s) = 1480.32 ceils to 1481; beside it the clear colour.
        const uint32_t row = kHeight - 1;
        ExpectPixels(pixels, {{0, row, kClear},
                              {632, row, kClear},
                              {633, row, kBand},
                              {1000, test.barHeight, kBand},
                              {1480, row, kBand},
                              {1481, row, kClear},
                              {1919, row, kClear}});
        // The bar over the full width, on top of the band; one-pixel ticks at 192 k over its lower 70 %.
        ExpectPixels(pixels, {{0, 0, kBar}, {1000, 0, kBar}, {1919, test.barHeight - 1, kBar}});
        for(uint32_t k = 1; k <= 9; ++k)
        {
            SCOPED_TRACE(k);
            const uint32_t x = 192 * k;
            const float alpha = k % 2 == 1 ? test.oddAlpha : 1.0f;
            const uint32_t tick =
                ToPixel({alpha + (1.0f - alpha) * 0x20 / 255.0f, alpha + (1.0f - alpha) * 0x40 / 255.0f,
                         (1.0f - alpha) * 0x60 / 255.0f, 1.0f});
            ExpectPixels(pixels, {{x, test.tickTop, tick},
                                  {x, test.barHeight - 1, tick},
                                  {x, test.tickTop - 1, kBar},
                                  {x - 1, test.barHeight - 1, kBar},
                                  {x + 1, test.barHeight - 1, kBar},
                                  {x, test.barHeight, x >= 633 && x < 1481 ? kBand : kClear}});
            // Its label ends 5 pixels left of it, above the bar's bottom 2 pixels.
            EXPECT_TRUE(HasInk(pixels, x - 60, 0, x - 5, test.barHeight - 2, kBar));
            EXPECT_FALSE(HasInk(pixels, x - 4, 0, x, test.barHeight, kBar));
        }
    }
}

TEST_F(ViewTimelineGpuTest, AnEmptyVisibleSpanDrawsNothingMappedByTime)
{
    const std::unique_ptr<ViewTimeline> view = ViewTimeline::Create(Engine(), &m_sink);
    ASSERT_NE(view, nullptr);
    StateSnapshot snapshot = MakeSnapshot(1.0f);
    snapshot.visibleSpan = {100 * kSecond, 100 * kSecond};
    view->ConsumeState(snapshot);

    const std::vector<uint8_t> pixels = Draw(*view, "TimelineEmptySpan");

    EXPECT_FALSE(HasInk(pixels, 0, 0, kWidth, 24, kBar));
    EXPECT_FALSE(HasInk(pixels, 0, 24, kWidth, kHeight, kClear));
}

TEST_F(ViewTimelineGpuTest, TheWidgetsDrawOverTheTimeBar)
{
    const std::unique_ptr<ViewTimeline> view = ViewTimeline::Create(Engine(), &m_sink);
    ASSERT_NE(view, nullptr);
    view->ConsumeState(MakeSnapshot(1.0f));
    // A box being drawn with the select tool, from inside the bar down into the rows.
    view->SetSize(int32_t(kWidth), int32_t(kHeight));
    InputPlayer(*view).MoveTo(100, 5).Press(InputState::kButtonLeft).MoveTo(301, 50);

    const std::vector<uint8_t> pixels = Draw(*view, "TimelineWidgets");

    // Its outline in the primary colour over the bar and over the rows beside the band.
    ExpectPixels(pixels, {{100, 10, kTick}, {300, 10, kTick}, {200, 5, kTick}, {100, 40, kTick}, {50, 10, kBar}});
    EXPECT_FALSE(IsNear(OffscreenReadBack::PixelAt(pixels, kWidth, 200, 10) & 0xFFFFFFu, kBar & 0xFFFFFFu));
}

// Create on an engine whose driver refuses, while the test asks it to, the line-fade image (the only R8_UNORM image
// made) or every vertex buffer; refused calls never reach the driver or the validation layer.
class ViewTimelineCreateTest : public framegraph_test::FrameGraphGpuTest
{
protected:
    void SetUp() override
    {
        s_failLineFade = false;
        s_failVertexBuffers = false;
        m_shim = std::make_unique<vulkan_test::VulkanShim>();
        m_shim->Override("vkCreateImage", reinterpret_cast<PFN_vkVoidFunction>(&CreateImage));
        m_shim->Override("vkCreateBuffer", reinterpret_cast<PFN_vkVoidFunction>(&CreateBuffer));
        engine_test::TestEngineOptions options;
        options.shim = m_shim.get();
        CreateEngine(options);
    }

    void TearDown() override
    {
        FrameGraphGpuTest::TearDown();
        m_shim.reset();
    }

    static VKAPI_ATTR VkResult VKAPI_CALL CreateImage(VkDevice device, const VkImageCreateInfo* info,
                                                      const VkAllocationCallbacks* allocator, VkImage* image)
    {
        if(s_failLineFade && info->format == VK_FORMAT_R8_UNORM)
        {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        return vulkan_test::VulkanShim::Current().Next<PFN_vkCreateImage>("vkCreateImage")(device, info, allocator,
                                                                                           image);
    }

    static VKAPI_ATTR VkResult VKAPI_CALL CreateBuffer(VkDevice device, const VkBufferCreateInfo* info,
                                                       const VkAllocationCallbacks* allocator, VkBuffer* buffer)
    {
        if(s_failVertexBuffers && (info->usage & VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) != 0)
        {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        return vulkan_test::VulkanShim::Current().Next<PFN_vkCreateBuffer>("vkCreateBuffer")(device, info, allocator,
                                                                                             buffer);
    }

    inline static std::atomic<bool> s_failLineFade{false};
    inline static std::atomic<bool> s_failVertexBuffers{false};
    std::unique_ptr<vulkan_test::VulkanShim> m_shim;
};

TEST_F(ViewTimelineCreateTest, AFailedUploadLogsWhichAndGivesNoView)
{
    struct Case
    {
        const char* name;
        bool failLineFade;
        bool failVertexBuffers;
        const char* error;
        const char* absent;
    };
    const std::vector<Case> cases = {
        {"the line fade fails: the flow vertices are not attempted", true, true,
         "Cannot create timeline view, failed loading line fade.",
         "Cannot create timeline view, failed loading flow vertices."},
        {"the flow vertices fail", false, true, "Cannot create timeline view, failed loading flow vertices.",
         "Cannot create timeline view, failed loading line fade."},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        NullSink sink;
        files_test::LogRecorder log;
        s_failLineFade = test.failLineFade;
        s_failVertexBuffers = test.failVertexBuffers;

        const std::unique_ptr<ViewTimeline> view = ViewTimeline::Create(Engine(), &sink);
        s_failLineFade = false;
        s_failVertexBuffers = false;

        EXPECT_EQ(view, nullptr);
        std::vector<std::string> errors;
        for(const files_test::LoggedLine& line : log.GetLines())
        {
            if(line.level == "ERRR")
            {
                errors.push_back(line.text);
            }
        }
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), test.error);
        EXPECT_EQ(std::count(errors.begin(), errors.end(), std::string(test.absent)), 0);
    }
}

} // namespace
} // namespace orle::views_test
