/*
 * Checks several parts of the viewer's graphics start-up: the Vulkan instance and device
 * requirements it asks for, the hot path background derived from a layer colour, how
 * FontManagerSlot keeps the font manager registered per device, and what InitGraphics makes or
 * leaves unmade on success and at each failure. The fixture's Init runs InitGraphics on a headless
 * device with validation added and receives every result through the GraphicsMembers references.
 * It attaches the validation messenger whenever an engine exists, even after a failure. TearDown
 * releases everything and fails on any validation error. The last test drives
 * RunGraphicsHousekeeping with a recording bin and lock.
 */
#include "App/FontManagerSlot.h"
#include "App/GraphicsStartup.h"
#include "App/RenderThread.h"
#include "Core/MainThread.h"
#include "Draw2D/EngineStatsOverlay.h"
#include "Draw2D/FontManager.h"
#include "Draw2D/VulkanServiceLocator.h"
#include "Engine/GarbageBin.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/Outputs/GfxOutputManager.h"
#include "Engine/RenderStrategy.h"
#include "Shaders/ShaderManager.h"
#include "Views/VtView.h"

#include "../../orle-gfx/Core/FileTestSupport.h"
#include "../../orle-gfx/Vulkan/VulkanTestLog.h"
#include "Support/HeadlessVulkanContext.h"
#include "Support/ValidationMessenger.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using vulkan_test::HasLine;

// A strategy whose frame graph is empty, so start-up runs without drawing anything.
class NullStrategy final : public RenderStrategy
{
public:
    void BuildFrameGraph(FrameGraphBuilder& /*builder*/, FrameData& /*frameData*/) override {}
};

// What the viewer asks of Vulkan, no more: two surface extensions, the swapchain and 64-bit shader integers only.
TEST(GraphicsStartupTest, TheViewerAsksForTheX11SurfaceTheSwapchainAndShaderInt64Only)
{
    const VulkanInstanceRequirements instance = MakeViewerInstanceRequirements();
    EXPECT_EQ(instance.GetRequiredExtensions(), (std::vector<std::string>{"VK_KHR_surface", "VK_KHR_xlib_surface"}));
    EXPECT_TRUE(instance.GetRequiredLayers().empty());
    EXPECT_TRUE(instance.GetOptionalExtensions().empty());

    const VulkanDeviceRequirements device = MakeViewerDeviceRequirements();
    EXPECT_EQ(device.GetRequiredExtensions(), std::vector<std::string>{"VK_KHR_swapchain"});
    EXPECT_TRUE(device.GetRequiredLayers().empty());
    EXPECT_TRUE(device.GetOptionalExtensions().empty());
    vk::PhysicalDeviceFeatures expected;
    expected.shaderInt64 = VK_TRUE;
    // The required chain holds one struct with only shaderInt64 set; the optional chain also holds
    // one struct, with no feature set.
    EXPECT_EQ(device.GetRequiredFeatures().GetHead().features, expected);
    EXPECT_EQ(device.GetRequiredFeatures().GetStructCount(), 1u);
    EXPECT_EQ(device.GetOptionalFeatures().GetStructCount(), 1u);
    EXPECT_EQ(device.GetOptionalFeatures().GetHead().features, vk::PhysicalDeviceFeatures());
}

// The hot path's background is the darkest layer darkened as JUCE darkens: each channel times 1 / 1.3, truncated.
TEST(GraphicsStartupTest, TheHotPathBackgroundIsLayer0DarkenedAsJuceDoes)
{
    for(const uint32_t layer0 : {0xFF336699u, 0x80FF0D01u})
    {
        SCOPED_TRACE(layer0);
        const juce::Colour darker = juce::Colour(layer0).darker(0.3f);
        // The expected channels come from JUCE's own darker(0.3), so rounding matches exactly;
        // alpha is expected as 1 for every input.
        const std::array<float, 4> expected = {darker.getFloatRed(), darker.getFloatGreen(), darker.getFloatBlue(),
                                               1.0f};
        EXPECT_EQ(MakeHotPathBackground(layer0), expected);
    }
}

TEST(FontManagerSlotTest, ReplacingKeepsOneRegisteredManagerAndResettingNone)
{
    // Only the device's address is used as the registry's key.
    const auto* device = reinterpret_cast<const VulkanDevice*>(uintptr_t(0x1000));
    const size_t before = VulkanServiceLocator<FontManager>::GetCount();
    FontManagerSlot slot;

    for(int round = 0; round < 2; ++round)
    {
        auto manager = std::make_unique<FontManager>(nullptr, std::vector<String>{});
        FontManager* raw = manager.get();
        // Resetting with a new manager replaces the device's registration, so the count stays one
        // above the starting value in both rounds.
        slot.Reset(std::move(manager), device);
        EXPECT_EQ(slot.Get(), raw);
        EXPECT_EQ(VulkanServiceLocator<FontManager>::Get(device), raw);
        EXPECT_EQ(VulkanServiceLocator<FontManager>::GetCount(), before + 1);
    }
    // With no argument the slot releases its manager and removes the registration, restoring the
    // starting count.
    slot.Reset();
    EXPECT_EQ(slot.Get(), nullptr);
    EXPECT_EQ(VulkanServiceLocator<FontManager>::Get(device), nullptr);
    EXPECT_EQ(VulkanServiceLocator<FontManager>::GetCount(), before);
}

// A bin that records what the timer asks of it and whether the render thread was held meanwhile.
class RecordingBin final : public GarbageBin
{
public:
    // The bin and the lock append to one shared vector, so lock, collect, reclaim and unlock show
    // up as a single ordered sequence.
    explicit RecordingBin(std::vector<std::string>& calls)
        : m_calls(calls)
    {
    }
    void Collect() override { m_calls.push_back("collect"); }
    void Reclaim() override { m_calls.push_back("reclaim"); }

private:
    std::vector<std::string>& m_calls;
};

class RecordingLock final : public VulkanView::PriorityLock
{
public:
    explicit RecordingLock(std::vector<std::string>& calls)
        : m_calls(calls)
    {
    }
    void Lock() override { m_calls.push_back("lock"); }
    void Unlock() override { m_calls.push_back("unlock"); }

private:
    std::vector<std::string>& m_calls;
};

// The viewer's graphics start-up on the software GPU with the validation layer; every member it made is destroyed
// again in the order of the application's shutdown.
class GraphicsStartupGpuTest : public ::testing::Test
{
protected:
    // Creates the MainThread instance once, before any test of the suite runs.
    static void SetUpTestSuite() { (void)MainThread::GetInstance(); }

    void TearDown() override
    {
        renderThread.reset();
        hotPathView.reset();
        timelineView.reset();
        statsOverlay.reset();
        fontManager.Reset();
        engine.reset();
        // Checked after the engine is gone, so messages raised during destruction are counted too.
        EXPECT_TRUE(m_messenger.GetErrors().empty());
    }

    // InitGraphics with the validation layer, the shipped shaders or the given folder, and no font folder.
    bool Init(GraphicsStartupOptions options = {})
    {
        options.application = &vulkan_test::HeadlessVulkanContext::GetApplicationInfo();
        // Adds the layers and extensions the headless context needs for validation, keeping those
        // the viewer already asks for.
        options.adjustInstanceRequirements = [](VulkanInstanceRequirements& requirements)
        {
            const VulkanInstanceRequirements validation =
                vulkan_test::HeadlessVulkanContext::MakeInstanceRequirements(true);
            for(const std::string& layer : validation.GetRequiredLayers())
            {
                requirements.AddRequiredLayer(layer);
            }
            for(const std::string& extension : validation.GetRequiredExtensions())
            {
                requirements.AddRequiredExtension(extension);
            }
        };
        // Chains the messenger's create info into instance creation, so messages from creating the
        // instance are caught as well.
        options.instanceOptions.createInfoNext = m_messenger.GetCreateInfo();
        vulkan_test::ValidationMessenger* messenger = &m_messenger;
        // Detaches the messenger before the instance is destroyed, so it no longer refers to that
        // instance when it goes.
        options.instanceOptions.beforeDestroy = [messenger](const VulkanInstance&)
        {
            messenger->Detach();
        };
        // An empty path means the caller gave no folder, and the shipped shaders are used.
        if(options.shaderFolder.GetPath().empty())
        {
            options.shaderFolder = File(VANTREL_SHIPPED_SHADER_FOLDER);
        }
        options.strategy = &m_strategy;
        const bool result = InitGraphics(
            GraphicsMembers{engine, fontManager, statsOverlay, timelineView, hotPathView, renderThread}, options);
        // An engine can exist after a failed start-up, as the format and shader tests show, so
        // attaching depends on the engine, not on the result.
        if(engine != nullptr)
        {
            EXPECT_TRUE(m_messenger.Attach(*engine->GetInstance()));
        }
        return result;
    }

    // n of the line "Preloading <n> shader programs from 2 ShaderBins.".
    [[nodiscard]] std::optional<uint64_t> FindPreloadCount() const
    {
        const std::string head = "Preloading ";
        const std::string tail = " shader programs from 2 ShaderBins.";
        for(const files_test::LoggedLine& line : m_log.GetLines())
        {
            const std::string& text = line.text;
            // Requiring more characters than head and tail together leaves at least one between
            // them; e.g. "Preloading 37 shader programs from 2 ShaderBins." yields the middle "37"
            // and returns 37.
            if(line.level != "INFO" || text.size() <= head.size() + tail.size() || !text.starts_with(head) ||
               !text.ends_with(tail))
            {
                continue;
            }
            const std::string number = text.substr(head.size(), text.size() - head.size() - tail.size());
            // A matching line whose middle is not all digits is skipped, and the search goes on to
            // later lines.
            if(!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
            {
                return std::stoull(number);
            }
        }
        return std::nullopt;
    }

    files_test::LogRecorder m_log;
    vulkan_test::ValidationMessenger m_messenger;
    NullStrategy m_strategy;
    std::unique_ptr<GraphicsEngine> engine;
    FontManagerSlot fontManager;
    std::unique_ptr<EngineStatsOverlay> statsOverlay;
    std::unique_ptr<VtView> timelineView;
    std::unique_ptr<VtView> hotPathView;
    std::unique_ptr<RenderThread> renderThread;
};

TEST_F(GraphicsStartupGpuTest, StartUpMakesEverythingAndPreloadsBothBins)
{
    GraphicsStartupOptions options;
    options.hotPathBackground = {0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_TRUE(Init(options));

    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(VulkanServiceLocator<FontManager>::Get(engine->GetDevice()), fontManager.Get());
    ASSERT_NE(statsOverlay, nullptr);
    EXPECT_EQ(statsOverlay->fontSize, 11u);
    ASSERT_NE(timelineView, nullptr);
    ASSERT_NE(hotPathView, nullptr);
    EXPECT_EQ(hotPathView->GetClearColour(), options.hotPathBackground);
    ASSERT_NE(renderThread, nullptr);
    EXPECT_FALSE(renderThread->IsRunning());
    // One display description per monitor: none without an X display, but the kind is registered.
    EXPECT_TRUE(engine->GetOutputManager()->EnumerateOutputs().empty());

    // The four programs of the views' folder and those of the 2D layer.
    const std::optional<uint64_t> programs = FindPreloadCount();
    ASSERT_TRUE(programs.has_value());
    // More than four, because the views' four programs are joined by those of the 2D layer.
    EXPECT_GT(*programs, 4u);
    // The summary must report exactly as many successes as programs announced, and no failures.
    EXPECT_TRUE(HasLine(m_log, "INFO", std::to_string(*programs) + " preloads succeeded, 0 failed."));
}

TEST_F(GraphicsStartupGpuTest, AGpuThatCannotFeedAnActivityAttributeFailsAfterTheEngineExists)
{
    GraphicsStartupOptions options;
    // Everything but the colours of the bars.
    options.formatFeatures = [](vk::Format format)
    {
        // Only R8G8B8A8Unorm reports no features; every other format reports vertex-buffer use, so
        // start-up fails on that one format.
        return format == vk::Format::eR8G8B8A8Unorm ? vk::FormatFeatureFlags()
                                                    : vk::FormatFeatureFlags(vk::FormatFeatureFlagBits::eVertexBuffer);
    };
    EXPECT_FALSE(Init(options));

    // The engine remains while the fonts and render thread were never made, which places the
    // failure after engine creation.
    EXPECT_NE(engine, nullptr);
    EXPECT_EQ(fontManager.Get(), nullptr);
    EXPECT_EQ(renderThread, nullptr);
    EXPECT_TRUE(HasLine(m_log, "ERRR", "Incapable vertex attribute hardware encountered."));
}

TEST_F(GraphicsStartupGpuTest, ABrokenProgramFailsThePreloadAfterEngineFontsAndShaderSourcesExist)
{
    files_test::TemporaryFolder folder;
    std::filesystem::copy(VANTREL_SHIPPED_SHADER_FOLDER, folder.GetPath(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    // Overwrites one copied fragment shader with invalid source, so exactly one program of the
    // preload fails.
    std::ofstream(folder.GetPath() + "Flows.frag", std::ios::trunc) << "void main() { this is not GLSL }\n";
    GraphicsStartupOptions options;
    options.shaderFolder = File(folder.GetPath());

    EXPECT_FALSE(Init(options));

    ASSERT_NE(engine, nullptr);
    EXPECT_NE(fontManager.Get(), nullptr);
    // The preload count line was logged, so the preload started before the broken program made it
    // fail.
    EXPECT_TRUE(FindPreloadCount().has_value());
    EXPECT_EQ(timelineView, nullptr);
    EXPECT_EQ(renderThread, nullptr);
    bool summary = false;
    for(const files_test::LoggedLine& line : m_log.GetLines())
    {
        // Matched by substring because the success count in the line depends on how many programs
        // were found.
        summary = summary || line.text.find(" preloads succeeded, 1 failed.") != std::string::npos;
    }
    EXPECT_TRUE(summary);
}

// The timer collects and reclaims the engine's garbage only for a live client on this computer, and only with the
// render thread held.
TEST_F(GraphicsStartupGpuTest, TheTimerCollectsOnlyForALocalLiveClientWithTheRenderThreadHeld)
{
    ASSERT_TRUE(Init());
    struct Case
    {
        const char* name;
        const char* address; // null: no live client
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"NoClient", nullptr, {}},
        {"RemoteClient", "10.0.0.7", {}},
        {"LocalClient", "127.0.0.1", {"lock", "collect", "reclaim", "unlock"}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        std::vector<std::string> calls;
        RecordingBin bin(calls);
        // A new bin is registered in each case and unregistered at its end, so the engine never
        // keeps a bin whose local has gone.
        ASSERT_TRUE(engine->RegisterGarbageBin(bin));
        RecordingLock lock(calls);
        // The string outlives the call; with no client a null pointer is passed and the empty
        // string goes unused.
        const std::string address = test.address != nullptr ? test.address : "";
        RunGraphicsHousekeeping(engine.get(), &lock, test.address != nullptr ? &address : nullptr);
        // The engine's own bins come first in the list; only this bin's calls and the lock are recorded.
        EXPECT_EQ(calls, test.calls);
        engine->GetGarbageBins().Unregister(bin);
    }
}

} // namespace
} // namespace orle
