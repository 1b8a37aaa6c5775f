/*
 * Integration tests for PipelineManager on one engine shared by the suite, with
 * vkCreatePipelineCache and vkCreateGraphicsPipelines intercepted through the Vulkan shim. The
 * hooks record each cache's initial data and the cache each pipeline was created with into
 * g_driver, and can make pipeline creation fail. SetUp clears g_driver and gives each test a fresh
 * temporary folder and its own manager. Tests build GraphicsPipelineKeys from a FillDraw and check
 * pointer identity of results, statistics, the lines a LogRecorder captures, and the cache and
 * preload files the manager writes when destroyed; preload XML is compared with golden files after
 * the device's UUIDs are swapped for the golden ones. The last tests cover the engine factory.
 */
#include "FrameGraph/PipelineManager.h"

#include "Core/ApplicationInfo.h"
#include "Core/DateTime.h"
#include "Core/ToString.h"
#include "Engine/EngineComponentFactories.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/InlineGfxTaskProcessor.h"
#include "FrameGraph/GraphicsPipelineKey.h"
#include "Shaders/ShaderBin.h"
#include "Shaders/ShaderBinEmbeddedGfx.h"
#include "Shaders/ShaderManager.h"
#include "Support/TestEngine.h"
#include "Support/VulkanShim.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanPhysicalDevice.h"
#include "Vulkan/VulkanPipeline.h"
#include "Vulkan/VulkanPipelineCache.h"
#include "Vulkan/VulkanRenderPass.h"

#include "../Core/FileTestSupport.h"
#include "GoldenFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

using engine_test::TestEngine;
using engine_test::TestEngineOptions;
using files_test::LoggedLine;
using files_test::LogRecorder;
using files_test::TemporaryFolder;

// The built-in program that MakeKey asks the shader manager for by default.
const char* const kFillProgram = "ORLE_FILL_TRIANGLES";
// Logged verbatim each time a key names a program the shader manager does not hold.
const char* const kMissingProgramMessage =
    "Cannot create graphics pipeline, shader program is not present in ShaderManager.";

// The one stream ORLE_FILL_TRIANGLES reads: positions of two floats.
const VertexStreamFormat kPositions{false, {{0, VertexAttributeType::FLOAT2, 8}}, 8};

// One colour target, cleared, as a 2D pass draws into.
RenderPassLayout MakeColorLayout()
{
    RenderPassLayout layout;
    layout.colorAttachments = {
        {vk::Format::eR8G8B8A8Unorm, vk::ImageLayout::eColorAttachmentOptimal, vk::AttachmentLoadOp::eClear}};
    return layout;
}

// What a draw of filled triangles asks the manager for, with the parts a test varies.
struct FillDraw
{
    // Defaults give the baseline key; each test changes only the member it is about, so any
    // difference in the result comes from that change.
    RenderPassLayout layout = MakeColorLayout();
    SpecializationConstants constants;
    VertexStreamFormat stream = kPositions;
    RenderState state;
};

// The lines of one level, in order.
std::vector<std::string> LinesOfLevel(const LogRecorder& log, const std::string& level)
{
    std::vector<std::string> lines;
    for(const LoggedLine& line : log.GetLines())
    {
        // Levels are the short tags seen in the expectations, such as "WARN" and "ERRR".
        if(line.level == level)
        {
            lines.push_back(line.text);
        }
    }
    return lines;
}

// Matches level and text exactly, anywhere in the recorded lines, for tests that care about one
// line among many.
bool HasLine(const LogRecorder& log, const LoggedLine& wanted)
{
    const std::vector<LoggedLine>& lines = log.GetLines();
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// The file as the golden files spell the GPU: the device's own UUID texts, which must be there, replaced by the
// golden ones.
std::string WithGoldenUUIDs(std::string text, const VulkanDevice& device)
{
    const vk::PhysicalDeviceIDProperties& ids = device.GetPhysicalDevice().GetIDProperties();
    uint8_t deviceUUID[16];
    uint8_t driverUUID[16];
    // The IDs are copied into plain 16-byte arrays, the form UUIDToHexString takes.
    std::copy(ids.deviceUUID.begin(), ids.deviceUUID.end(), deviceUUID);
    std::copy(ids.driverUUID.begin(), ids.driverUUID.end(), driverUUID);
    // Each search text includes the attribute name and quotes, so only that attribute's value is
    // replaced.
    const std::pair<std::string, std::string> replacements[] = {
        {"deviceID=\"" + UUIDToHexString(deviceUUID) + "\"",
         "deviceID=\"" + std::string(framegraph_test::kGoldenDeviceID) + "\""},
        {"driverID=\"" + UUIDToHexString(driverUUID) + "\"",
         "driverID=\"" + std::string(framegraph_test::kGoldenDriverID) + "\""},
    };
    for(const auto& [present, golden] : replacements)
    {
        const size_t at = text.find(present);
        if(at == std::string::npos)
        {
            // Reports the missing ID and carries on, so the other replacement is still tried and
            // the comparison still runs.
            ADD_FAILURE() << "the file does not name the device with " << present;
            continue;
        }
        // Only the first occurrence is replaced.
        text.replace(at, present.size(), golden);
    }
    return text;
}

// Publishes an application record for one test and restores whatever was published before.
class PublishedApplication
{
public:
    explicit PublishedApplication(const Version& version)
    {
        // Copies any record already published so the destructor can put it back.
        if(const ApplicationInfo* current = ApplicationInfo::GetCurrent())
        {
            m_previous = *current;
        }
        ApplicationInfo::Publish(
            std::make_unique<ApplicationInfo>(ApplicationInfo{String("Vantrel"), String("PipelineTests"), version}));
    }

    ~PublishedApplication()
    {
        // Publishes nullptr when nothing was published before, restoring the empty state.
        ApplicationInfo::Publish(m_previous ? std::make_unique<ApplicationInfo>(*m_previous) : nullptr);
    }

    // Not copyable: two copies would each restore the previous record on destruction.
    PublishedApplication(const PublishedApplication&) = delete;
    PublishedApplication& operator=(const PublishedApplication&) = delete;

private:
    std::optional<ApplicationInfo> m_previous;
};

// A bin with one program, "Tinted", whose fragment module a test can edit, so that a reload supersedes the program.
class EditableShaderBin final : public ShaderBin
{
public:
    // A new body and a timestamp five seconds later make HasModuleChanged report the fragment as
    // changed, so a reload builds a new program.
    void EditFragment()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_fragment = "void main() { float edited = 1.0; }\n";
        m_fragmentTime = DateTime(2024, 1, 1, 0, 0, 5, 0);
    }

    [[nodiscard]] std::vector<std::string> ListModules() const override { return {kVertex, kFragment}; }

    [[nodiscard]] std::optional<ShaderModuleInfo> LoadModule(std::string_view name) const override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if(name == kVertex)
        {
            return ShaderModuleInfo{kVertex, VK_SHADER_STAGE_VERTEX_BIT,
                                    std::string("void main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n"),
                                    kOriginalTime};
        }
        if(name == kFragment)
        {
            return ShaderModuleInfo{kFragment, VK_SHADER_STAGE_FRAGMENT_BIT, m_fragment, m_fragmentTime};
        }
        // Any other module name is unknown to this bin.
        return std::nullopt;
    }

    [[nodiscard]] std::optional<bool> HasModuleChanged(std::string_view name, const DateTime& since) const override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if(name == kVertex)
        {
            // Any difference from the module's own time counts as changed, earlier or later.
            return kOriginalTime.MillisecondsTo(since) != 0;
        }
        if(name == kFragment)
        {
            return m_fragmentTime.MillisecondsTo(since) != 0;
        }
        return std::nullopt;
    }

    [[nodiscard]] std::vector<std::string> ListPrograms() const override { return {"Tinted"}; }

    [[nodiscard]] std::optional<ShaderProgramInfo> GetProgramInfo(std::string_view name) const override
    {
        if(name != "Tinted")
        {
            return std::nullopt;
        }
        ShaderProgramInfo program;
        program.name = "Tinted";
        program.modules = {kVertex, kFragment};
        return program;
    }

private:
    static constexpr const char* kVertex = "Point.vert";
    static constexpr const char* kFragment = "Tint.frag";
    inline static const DateTime kOriginalTime{2024, 1, 1, 0, 0, 0, 0};

    // Guards m_fragment and m_fragmentTime, which EditFragment changes while the bin is registered
    // with a shader manager that reads them.
    mutable std::mutex m_lock;
    // Without outputs, as the pipelines are made for a render pass without attachments.
    std::string m_fragment = "void main() {}\n";
    // Starts equal to the vertex module's time, so before an edit neither module reports a change
    // against that time.
    DateTime m_fragmentTime = kOriginalTime;
};

// What the driver was asked for, seen through the suite's shim: the initial data of every pipeline cache and the
// cache every graphics pipeline was created with. Pipeline creations can be made to fail before they reach the
// driver (and the validation layer).
struct DriverCalls
{
    std::mutex lock;
    // One entry per vkCreatePipelineCache call, holding that call's initial data bytes.
    std::vector<std::string> cacheInitialData;
    // One entry per vkCreateGraphicsPipelines call, including calls made to fail.
    std::vector<VkPipelineCache> pipelineCaches;
    // How many of the next vkCreateGraphicsPipelines calls fail; atomic, so the hook can take one
    // without holding the lock.
    std::atomic<uint32_t> failingPipelines{0};

    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        cacheInitialData.clear();
        pipelineCaches.clear();
        failingPipelines = 0;
    }
};
// Global because the shim overrides are plain function pointers with no way to carry a context.
DriverCalls g_driver;

VKAPI_ATTR VkResult VKAPI_CALL CreatePipelineCache(VkDevice device, const VkPipelineCacheCreateInfo* info,
                                                   const VkAllocationCallbacks* allocator, VkPipelineCache* cache)
{
    {
        std::lock_guard<std::mutex> guard(g_driver.lock);
        // Held as a string of initialDataSize bytes, so it compares directly with the contents of
        // the file that was read.
        g_driver.cacheInitialData.emplace_back(static_cast<const char*>(info->pInitialData), info->initialDataSize);
    }
    // Forwards to the next implementation so a real cache is still created.
    return vulkan_test::VulkanShim::Current().Next<PFN_vkCreatePipelineCache>("vkCreatePipelineCache")(
        device, info, allocator, cache);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateGraphicsPipelines(VkDevice device, VkPipelineCache cache, uint32_t count,
                                                       const VkGraphicsPipelineCreateInfo* infos,
                                                       const VkAllocationCallbacks* allocator, VkPipeline* pipelines)
{
    {
        std::lock_guard<std::mutex> guard(g_driver.lock);
        // Recorded before the failure check, so a failed creation still shows which cache it was
        // given.
        g_driver.pipelineCaches.push_back(cache);
    }
    // Takes one failure only while the counter is above zero: with failingPipelines at 1 and two
    // threads calling at once, one swaps 1 for 0 and fails, and the other reloads 0 and leaves the
    // loop.
    uint32_t failing = g_driver.failingPipelines.load();
    while(failing > 0 && !g_driver.failingPipelines.compare_exchange_weak(failing, failing - 1))
    {
    }
    if(failing > 0)
    {
        // Every output handle is nulled and an error returned without calling the driver or the
        // validation layer.
        std::fill(pipelines, pipelines + count, VK_NULL_HANDLE);
        return VK_ERROR_OUT_OF_HOST_MEMORY;
    }
    return vulkan_test::VulkanShim::Current().Next<PFN_vkCreateGraphicsPipelines>("vkCreateGraphicsPipelines")(
        device, cache, count, infos, allocator, pipelines);
}

// The suite shares one engine made the way the application makes it, with the real shader manager (holding the
// built-in bin) and this layer's pipeline manager, on the software GPU with validation, so any validation error
// fails the running test. Each test gets a pipeline manager of its own on that engine's device and shader manager.
class PipelineManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The overrides are installed before the engine exists, so the engine's device is created
        // with them in place.
        s_shim = std::make_unique<vulkan_test::VulkanShim>();
        s_shim->Override("vkCreatePipelineCache", reinterpret_cast<PFN_vkVoidFunction>(&CreatePipelineCache));
        s_shim->Override("vkCreateGraphicsPipelines", reinterpret_cast<PFN_vkVoidFunction>(&CreateGraphicsPipelines));
        TestEngineOptions options;
        options.shim = s_shim.get();
        options.adjustFactories = [](EngineComponentFactories& factories)
        {
            // These factories give the engine the real ShaderManager and this layer's
            // PipelineManager, which the static_cast in Shaders() and the factory test depend on.
            factories.createShaderManager = &ShaderManager::CreateForEngine;
            factories.createPipelineManager = &PipelineManager::CreateForEngine;
        };
        s_engine = TestEngine::Create(options);
        // A failed engine does not stop the suite here; SetUp then fails every test with a
        // message.
        if(s_engine->Get() != nullptr)
        {
            (void)Shaders().AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>());
        }
    }

    static void TearDownTestSuite()
    {
        // The engine goes first, while the shim it was created with still exists.
        s_engine.reset();
        s_shim.reset();
    }

    void SetUp() override
    {
        ASSERT_NE(s_engine->Get(), nullptr) << "the suite's engine could not be created";
        // Each test starts with no recorded calls and no pending failures.
        g_driver.Clear();
        m_folder = std::make_unique<TemporaryFolder>();
        ASSERT_FALSE(m_folder->GetPath().empty());
        // The test's manager is separate from the engine's own pipeline manager, so statistics and
        // files belong to this test alone.
        m_manager = std::make_unique<PipelineManager>(Device(), Shaders());
    }

    // Destroying the manager writes its cache and preload files, so it is destroyed here while the
    // temporary folder still exists.
    void TearDown() override { m_manager.reset(); }

    [[nodiscard]] static GraphicsEngine& Engine() { return *s_engine->Get(); }
    [[nodiscard]] static VulkanDevice& Device() { return *s_engine->Get()->GetDevice(); }
    [[nodiscard]] static ShaderManager& Shaders()
    {
        // Only valid because SetUpTestSuite made the engine's shader manager with
        // ShaderManager::CreateForEngine.
        return static_cast<ShaderManager&>(*s_engine->Get()->GetShaderManager());
    }

    [[nodiscard]] PipelineManager& Manager() { return *m_manager; }
    // A fresh manager in place of the test's current one, which is destroyed first.
    void ReplaceManager()
    {
        // The old manager is fully destroyed, writing any files, before the new one is created.
        m_manager.reset();
        m_manager = std::make_unique<PipelineManager>(Device(), Shaders());
    }
    void DestroyManager() { m_manager.reset(); }

    [[nodiscard]] static GraphicsPipelineKey MakeKey(const FillDraw& draw, const ProgramHandle& program)
    {
        // Passes a single vertex stream, the draw's own.
        return GraphicsPipelineKey(draw.layout, program, draw.constants, {&draw.stream, 1}, draw.state);
    }

    [[nodiscard]] static GraphicsPipelineKey MakeKey(const FillDraw& draw = FillDraw())
    {
        // The program is looked up by name on each call, so equal draws give equal keys.
        return MakeKey(draw, Shaders().GetProgram(kFillProgram));
    }

    [[nodiscard]] const TemporaryFolder& Folder() const { return *m_folder; }

private:
    static std::unique_ptr<vulkan_test::VulkanShim> s_shim;
    static std::unique_ptr<TestEngine> s_engine;
    std::unique_ptr<TemporaryFolder> m_folder;
    std::unique_ptr<PipelineManager> m_manager;
};

std::unique_ptr<vulkan_test::VulkanShim> PipelineManagerTest::s_shim;
std::unique_ptr<TestEngine> PipelineManagerTest::s_engine;

// ---- Pipelines and render passes ----

TEST_F(PipelineManagerTest, EqualKeysGetTheSamePipelineWhichIsCountedOnce)
{
    // Two separately built, equal keys.
    const VulkanPipeline* first = Manager().CreateGraphicsPipeline(MakeKey());
    const VulkanPipeline* second = Manager().CreateGraphicsPipeline(MakeKey());

    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->GetHandle(), VK_NULL_HANDLE);
    EXPECT_NE(first->GetLayout(), VK_NULL_HANDLE);
    EXPECT_EQ(second, first);
    // A count of 1 shows the second request was served from the stored pipeline, not created
    // again.
    EXPECT_EQ(Manager().GetStatistics().graphics.count, 1u);
}

TEST_F(PipelineManagerTest, KeysThatDifferInOneDetailGetPipelinesOfTheirOwn)
{
    struct Case
    {
        const char* description;
        std::function<void(FillDraw&)> changeFirst;
        std::function<void(FillDraw&)> changeSecond;
    };
    const Case cases[] = {
        {"integer 1 against float 1.0",
         [](FillDraw& d) {
             // A 32-bit integer 1 against a float 1.0: the key tells constants apart by type, not
             // only by numeric value.
             d.constants.constants = {{0, int32_t(1)}};
         },
         [](FillDraw& d)
         {
             d.constants.constants = {{0, 1.0f}};
         }},
        {"per vertex against per instance", [](FillDraw&) {},
         [](FillDraw& d)
         {
             d.stream.isPerInstance = true;
         }},
        {"another load operation", [](FillDraw&) {},
         [](FillDraw& d)
         {
             d.layout.colorAttachments[0].loadOp = vk::AttachmentLoadOp::eLoad;
         }},
    };

    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.description);
        // Each case starts with a fresh manager so the count of 2 belongs to that case alone.
        ReplaceManager();
        FillDraw firstDraw;
        FillDraw secondDraw;
        c.changeFirst(firstDraw);
        c.changeSecond(secondDraw);

        const VulkanPipeline* first = Manager().CreateGraphicsPipeline(MakeKey(firstDraw));
        const VulkanPipeline* second = Manager().CreateGraphicsPipeline(MakeKey(secondDraw));

        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(second, first);
        // Asking again for the first key returns the stored pipeline and adds none.
        EXPECT_EQ(Manager().CreateGraphicsPipeline(MakeKey(firstDraw)), first);
        EXPECT_EQ(Manager().GetStatistics().graphics.count, 2u);
    }
}

// 0.0f and -0.0f differ in their bits, yet the two keys are treated as equal here.
TEST_F(PipelineManagerTest, ZeroAndNegativeZeroShareOnePipeline)
{
    struct Case
    {
        const char* description;
        std::function<void(FillDraw&, float)> set;
    };
    const Case cases[] = {
        {"a float constant",
         [](FillDraw& d, float zero)
         {
             d.constants.constants = {{0, zero}};
         }},
        {"the constant depth bias",
         [](FillDraw& d, float zero)
         {
             d.state.constantDepthBias = zero;
         }},
    };

    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.description);
        ReplaceManager();
        FillDraw positive;
        FillDraw negative;
        c.set(positive, 0.0f);
        c.set(negative, -0.0f);

        const VulkanPipeline* first = Manager().CreateGraphicsPipeline(MakeKey(positive));

        ASSERT_NE(first, nullptr);
        EXPECT_EQ(Manager().CreateGraphicsPipeline(MakeKey(negative)), first);
        EXPECT_EQ(Manager().GetStatistics().graphics.count, 1u);
    }
}

TEST_F(PipelineManagerTest, AProgramTheShaderManagerDoesNotHoldFailsWithItsMessageEveryTime)
{
    // A default handle and one with a large ID that the shader manager does not hold.
    const ProgramHandle programs[] = {ProgramHandle(), ProgramHandle(uint64_t(1) << 40)};
    for(const ProgramHandle& program : programs)
    {
        SCOPED_TRACE(program.GetID());
        LogRecorder log;

        EXPECT_EQ(Manager().CreateGraphicsPipeline(MakeKey(FillDraw(), program)), nullptr);
        // The second request fails and logs again, so a failure is not remembered.
        EXPECT_EQ(Manager().CreateGraphicsPipeline(MakeKey(FillDraw(), program)), nullptr);

        EXPECT_EQ(log.GetLines(),
                  (std::vector<LoggedLine>{{"ERRR", kMissingProgramMessage}, {"ERRR", kMissingProgramMessage}}));
        // Neither failure is counted as a pipeline.
        EXPECT_EQ(Manager().GetStatistics().graphics.count, 0u);
    }
}

TEST_F(PipelineManagerTest, ARenderPassTheDeviceLayerRefusesGivesNoPipelineAndIsTriedAgainNextTime)
{
    FillDraw draw;
    // A load op the device layer's render-pass creation refuses, as the expected message states.
    draw.layout.colorAttachments[0].loadOp = vk::AttachmentLoadOp::eNoneEXT;
    LogRecorder log;

    EXPECT_EQ(Manager().CreateGraphicsPipeline(MakeKey(draw)), nullptr);
    EXPECT_EQ(Manager().CreateGraphicsPipeline(MakeKey(draw)), nullptr);

    // Only the device layer's reason, once per request: the manager adds nothing of its own.
    const std::string reason = "Cannot create render pass, LoadOp NoneEXT is not supported.";
    EXPECT_EQ(log.GetLines(), (std::vector<LoggedLine>{{"ERRR", reason}, {"ERRR", reason}}));
    EXPECT_EQ(Manager().GetStatistics().graphics.count, 0u);
}

TEST_F(PipelineManagerTest, EqualLayoutsShareOneRenderPassWhichPipelinesAreMadeFor)
{
    RenderPassLayout other = MakeColorLayout();
    // Differs from MakeColorLayout only in the format.
    other.colorAttachments[0].format = vk::Format::eB8G8R8A8Unorm;

    const VulkanRenderPass* first = Manager().GetOrCreateRenderPass(MakeColorLayout());
    ASSERT_NE(first, nullptr);
    // A pipeline created for the same layout must not replace the render pass already made for it.
    ASSERT_NE(Manager().CreateGraphicsPipeline(MakeKey()), nullptr);

    EXPECT_EQ(Manager().GetOrCreateRenderPass(MakeColorLayout()), first);
    // The render pass keeps the layout it was made for, equal to a freshly built one.
    EXPECT_EQ(first->GetLayout(), MakeColorLayout());
    const VulkanRenderPass* second = Manager().GetOrCreateRenderPass(other);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
}

TEST_F(PipelineManagerTest, ThreadsAskingForTheSameNewKeyAtOnceGetOnePipeline)
{
    constexpr size_t kThreads = 4;
    std::vector<const VulkanPipeline*> pipelines(kThreads, nullptr);
    std::vector<std::thread> threads;
    for(size_t index = 0; index < kThreads; ++index)
    {
        // Four threads ask for the same new key at once.
        threads.emplace_back([this, &pipelines, index]
                             { pipelines[index] = Manager().CreateGraphicsPipeline(MakeKey()); });
    }
    for(std::thread& thread : threads)
    {
        thread.join();
    }

    ASSERT_NE(pipelines[0], nullptr);
    // Every thread got the same pointer, and the count below shows only one creation.
    EXPECT_EQ(std::count(pipelines.begin(), pipelines.end(), pipelines[0]), ptrdiff_t(kThreads));
    EXPECT_EQ(Manager().GetStatistics().graphics.count, 1u);
}

// ---- Statistics ----

TEST_F(PipelineManagerTest, TheStatisticsTextCountsThePipelinesAndReportsTheirCreationTimes)
{
    // With no pipelines the min/avg/max line is left out entirely.
    EXPECT_EQ(Manager().GetStatisticsText(),
              "Graphic Pipeline Count: 0\nCompute Pipeline Count: 0\nRTX Pipeline Count: 0");
    FillDraw perInstance;
    perInstance.stream.isPerInstance = true;
    ASSERT_NE(Manager().CreateGraphicsPipeline(MakeKey()), nullptr);
    ASSERT_NE(Manager().CreateGraphicsPipeline(MakeKey(perInstance)), nullptr);

    const PipelineStatistics statistics = Manager().GetStatistics();
    EXPECT_EQ(statistics.graphics.count, 2u);
    // Creation times are measured, so the maximum of two real creations is above zero.
    EXPECT_GT(statistics.graphics.maximumMilliseconds, 0.0f);
    EXPECT_LE(statistics.graphics.minimumMilliseconds, statistics.graphics.averageMilliseconds);
    EXPECT_LE(statistics.graphics.averageMilliseconds, statistics.graphics.maximumMilliseconds);
    EXPECT_EQ(statistics.compute.count, 0u);
    EXPECT_EQ(statistics.rayTracing.count, 0u);
    // Times appear with one decimal digit, and the timing line comes between the graphics and
    // compute counts.
    EXPECT_THAT(
        std::string(Manager().GetStatisticsText()),
        testing::MatchesRegex("Graphic Pipeline Count: 2\n"
                              "Graphics Create Min/Avg/Max \\(mS\\): [0-9]+\\.[0-9]/[0-9]+\\.[0-9]/[0-9]+\\.[0-9]\n"
                              "Compute Pipeline Count: 0\nRTX Pipeline Count: 0"));
}

// ---- Caching ----

TEST_F(PipelineManagerTest, SetupCachingRefusesADirectory)
{
    // A path ending in a slash, and the empty path, are both refused with the same message.
    const std::string paths[] = {Folder() / "Cache/", ""};
    for(const std::string& path : paths)
    {
        SCOPED_TRACE(path);
        LogRecorder log;

        EXPECT_FALSE(Manager().SetupCaching(path));

        EXPECT_EQ(log.GetLines(),
                  (std::vector<LoggedLine>{
                      {"INFO", "Setting up PipelineManager caching."},
                      {"ERRR", "Failed setting up PipelineManager caching, cacheFile must not be a directory."}}));
        // A refused setup leaves the manager without a cache.
        EXPECT_EQ(Manager().GetPipelineCache(), nullptr);
    }
}

TEST_F(PipelineManagerTest, SetupCachingOnAFileThatDoesNotExistYetGivesAWorkingCache)
{
    const std::string path = Folder() / "PipelineCache.bin";
    LogRecorder log;

    // A missing file is not an error: setup succeeds after a warning.
    EXPECT_TRUE(Manager().SetupCaching(path));

    EXPECT_EQ(log.GetLines(),
              (std::vector<LoggedLine>{
                  {"INFO", "Setting up PipelineManager caching."},
                  {"INFO", "Creating VulkanPipelineCache for file '" + path + "'."},
                  {"WARN", "Cache file doesn't exist, no information will be loaded. (This is expected on first run "
                           "or driver/gpu change)"},
                  {"INFO", "VulkanPipelineCache creation successful."},
                  {"INFO", "Successfully set up PipelineManager caching."}}));
    ASSERT_NE(Manager().GetPipelineCache(), nullptr);
    // Pipelines can be created with the new cache in place.
    EXPECT_NE(Manager().CreateGraphicsPipeline(MakeKey()), nullptr);
}

TEST_F(PipelineManagerTest, ASecondSetupCachingIsRefusedAndKeepsTheFirstCache)
{
    ASSERT_TRUE(Manager().SetupCaching(Folder() / "First.bin"));
    const VulkanPipelineCache* first = Manager().GetPipelineCache();
    LogRecorder log;

    // The second call is refused before it looks at its own path.
    EXPECT_FALSE(Manager().SetupCaching(Folder() / "Second.bin"));

    EXPECT_EQ(log.GetLines(), (std::vector<LoggedLine>{
                                  {"INFO", "Setting up PipelineManager caching."},
                                  {"ERRR", "Failed setting up PipelineManager caching, caching was already set up."}}));
    EXPECT_EQ(Manager().GetPipelineCache(), first);
    // The first cache still points at its own file.
    EXPECT_EQ(first->GetPath(), Folder() / "First.bin");
}

TEST_F(PipelineManagerTest, TheCacheIsWrittenToItsFileAtDestructionAndLoadedAtTheNextStart)
{
    const std::string path = Folder() / "PipelineCache.bin";
    ASSERT_TRUE(Manager().SetupCaching(path));
    ASSERT_NE(Manager().CreateGraphicsPipeline(MakeKey()), nullptr);
    std::string written;
    {
        LogRecorder log;
        // Destruction writes the cache; the saved-bytes line must give exactly the file's size.
        DestroyManager();
        written = TemporaryFolder::ReadFile(path);
        ASSERT_FALSE(written.empty());
        EXPECT_TRUE(
            HasLine(log, {"INFO", "Successfully saved " + std::to_string(written.size()) + " bytes of cached data."}));
    }

    ReplaceManager();
    // Cleared after the new manager exists, so only the cache made by the next SetupCaching is
    // recorded.
    g_driver.Clear();
    LogRecorder log;
    ASSERT_TRUE(Manager().SetupCaching(path));

    // No warning, since the file now exists and is read.
    EXPECT_TRUE(LinesOfLevel(log, "WARN").empty());
    std::lock_guard<std::mutex> guard(g_driver.lock);
    // The new cache's initial data is exactly the bytes written by the previous manager.
    EXPECT_EQ(g_driver.cacheInitialData, std::vector<std::string>{written});
}

TEST_F(PipelineManagerTest, PipelinesAreCreatedWithTheCacheOnceThereIsOne)
{
    FillDraw perInstance;
    perInstance.stream.isPerInstance = true;
    // Made before any cache exists, so the driver sees VK_NULL_HANDLE.
    ASSERT_NE(Manager().CreateGraphicsPipeline(MakeKey()), nullptr);
    ASSERT_TRUE(Manager().SetupCaching(Folder() / "PipelineCache.bin"));
    // A per-instance key differs from the first, so this pipeline is newly created, with the
    // cache.
    ASSERT_NE(Manager().CreateGraphicsPipeline(MakeKey(perInstance)), nullptr);

    std::lock_guard<std::mutex> guard(g_driver.lock);
    EXPECT_EQ(g_driver.pipelineCaches,
              (std::vector<VkPipelineCache>{VK_NULL_HANDLE, Manager().GetPipelineCache()->GetHandle()}));
}

TEST_F(PipelineManagerTest, APipelineTheDriverRefusesIsNotKeptAndIsTriedAgainNextTime)
{
    // Makes the next graphics pipeline creation fail with VK_ERROR_OUT_OF_HOST_MEMORY.
    g_driver.failingPipelines = 1;
    LogRecorder log;

    EXPECT_EQ(Manager().CreateGraphicsPipeline(MakeKey()), nullptr);

    EXPECT_EQ(LinesOfLevel(log, "ERRR"),
              std::vector<std::string>{"Graphics pipeline creation failed, error: ErrorOutOfHostMemory"});
    // The failed creation is not counted.
    EXPECT_EQ(Manager().GetStatisticsText(),
              "Graphic Pipeline Count: 0\nCompute Pipeline Count: 0\nRTX Pipeline Count: 0");
    // The same key reaches the driver again, since the failure was not kept.
    EXPECT_NE(Manager().CreateGraphicsPipeline(MakeKey()), nullptr);
    EXPECT_EQ(Manager().GetStatistics().graphics.count, 1u);
}

// ---- Preload configuration ----

TEST_F(PipelineManagerTest, AManagerWithoutPipelinesDescribesOnlyTheGpuAndTheVersions)
{
    // A published application record, so the file records the application's version.
    const PublishedApplication application(Version{3, 1, 4, Version::BETA});
    const std::string path = Folder() / "Preload.xml";
    Manager().SetPreloadConfigurationFile(File(path));
    LogRecorder log;

    DestroyManager();

    // The device's UUIDs are swapped for the golden ones so the comparison does not depend on the
    // GPU.
    EXPECT_EQ(WithGoldenUUIDs(TemporaryFolder::ReadFile(path), Device()),
              framegraph_test::ReadGoldenFile("EmptyConfigurationWithApplication.xml"));
    EXPECT_EQ(log.GetLines(),
              (std::vector<LoggedLine>{{"INFO", "Saving 0 graphics pipeline preload configurations."}}));
}

TEST_F(PipelineManagerTest, ADefaultStatePipelineIsDescribedByItsProgramAndItsOneStream)
{
    const std::string path = Folder() / "Preload.xml";
    Manager().SetPreloadConfigurationFile(File(path));
    FillDraw draw;
    // An empty layout, with no attachments, as the golden file expects.
    draw.layout = RenderPassLayout();
    ASSERT_NE(Manager().CreateGraphicsPipeline(MakeKey(draw)), nullptr);

    DestroyManager();

    EXPECT_EQ(WithGoldenUUIDs(TemporaryFolder::ReadFile(path), Device()),
              framegraph_test::ReadGoldenFile("DefaultStatePipeline.xml"));
}

TEST_F(PipelineManagerTest, WithoutAPreloadFileTheManagerWritesAndLogsNothingAboutPreloading)
{
    ASSERT_NE(Manager().CreateGraphicsPipeline(MakeKey()), nullptr);
    LogRecorder log;

    DestroyManager();

    // No lines at all, and no file in the folder.
    EXPECT_EQ(log.GetLines(), std::vector<LoggedLine>());
    EXPECT_TRUE(std::filesystem::is_empty(Folder().GetPath()));
}

TEST_F(PipelineManagerTest, APipelineWhoseProgramAReloadSupersededIsLeftOutOfThePreloadFile)
{
    // A shader manager of the test's own holds the editable bin, keeping the suite's shared
    // manager unchanged.
    ShaderManager shaders(Device(), Engine(), *Engine().GetImageManager());
    auto* bin = static_cast<EditableShaderBin*>(shaders.AddShaderBin(std::make_unique<EditableShaderBin>()));
    const std::string path = Folder() / "Preload.xml";
    const auto makeKey = [](const ProgramHandle& program)
    {
        // A key with no attachments and no vertex streams, since the bin's shaders read no inputs
        // and write no outputs.
        return GraphicsPipelineKey(RenderPassLayout(), program, SpecializationConstants(), {}, RenderState());
    };
    LogRecorder log;
    {
        PipelineManager manager(Device(), shaders);
        manager.SetPreloadConfigurationFile(File(path));
        const ProgramHandle original = shaders.GetProgram("Tinted");
        ASSERT_NE(manager.CreateGraphicsPipeline(makeKey(original)), nullptr);
        bin->EditFragment();
        // Picks up the edited fragment module and gives "Tinted" a new program ID.
        shaders.ReloadChangedModules();
        const ProgramHandle edited = shaders.GetProgram("Tinted");
        ASSERT_NE(edited.GetID(), original.GetID());
        ASSERT_NE(manager.CreateGraphicsPipeline(makeKey(edited)), nullptr);
    }

    // Both pipelines are counted, but only one is written below: the one made with the superseded
    // program is left out.
    EXPECT_TRUE(HasLine(log, {"INFO", "Saving 2 graphics pipeline preload configurations."}));
    const std::string text = TemporaryFolder::ReadFile(path);
    size_t pipelines = 0;
    for(size_t at = text.find("<GraphicsPipeline"); at != std::string::npos;
        at = text.find("<GraphicsPipeline", at + 1))
    {
        ++pipelines;
    }
    EXPECT_EQ(pipelines, 1u) << text;
    EXPECT_NE(text.find("<GraphicsPipeline programID=\"Tinted\"/>"), std::string::npos) << text;
}

// ---- The engine's factory ----

TEST_F(PipelineManagerTest, TheEngineMadeWithTheFactoryReportsThePipelineManagersStatistics)
{
    // The engine's pipeline manager came from PipelineManager::CreateForEngine.
    ASSERT_NE(dynamic_cast<PipelineManager*>(Engine().GetPipelineManager()), nullptr);
    String engineText;
    String deviceText;
    String memoryTypesText;

    Engine().GetStatistics(&engineText, &deviceText, &memoryTypesText);

    // The engine's statistics text includes the pipeline manager's own text.
    EXPECT_NE(engineText.find("Graphic Pipeline Count: 0\nCompute Pipeline Count: 0\nRTX Pipeline Count: 0"),
              std::string::npos)
        << engineText;
}

TEST_F(PipelineManagerTest, TheFactoryRefusesAShaderManagerThatIsNotTheShaderLayers)
{
    // An engine shader manager that is not a ShaderManager, which the factory must refuse.
    class OtherShaderManager final : public EngineShaderManager
    {
    public:
        String GetStatisticsText() override { return String(); }
    };
    OtherShaderManager shaders;
    InlineGfxTaskProcessor tasks;
    LogRecorder log;

    // Refused with a null result and the error line below.
    EXPECT_EQ(PipelineManager::CreateForEngine(Device(), shaders, tasks), nullptr);

    EXPECT_EQ(log.GetLines(), (std::vector<LoggedLine>{{"ERRR", "orle::PipelineManager::CreateForEngine: The shader "
                                                                "manager is not a ShaderManager, pipelines could not "
                                                                "find their programs."}}));
}

} // namespace
} // namespace orle
